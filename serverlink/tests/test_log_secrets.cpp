// No secret reaches a log file: a sign-in-shaped run of the server link (through a SOCKS5
// proxy with a login, a sign-in packet with the password and a token in the answer) and of
// the IM store (keyed databases, a user record with a password, a wrong key tried) at debug
// level, with the logs rolled after a few lines and then archived. Every file under the
// log folder, and every file inside the archives, is searched for the secrets as they are,
// URL-encoded and in UTF-16.
#include <zip.h>

#include <log4cpp/Category.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImStoreFixture.h"
#include "LinkFixture.h"
#include "netpeers/NetPeers.h"
#include "qzbase/AppLog.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace fs = std::filesystem;
using namespace linktest;

namespace {

constexpr const char* kPassword = "Pw7!sec ret&q=x";
constexpr const char* kToken = "Tk9+sec/ret=z";
constexpr const char* kDbKey = "Kd3#sec%ret y";

std::string UrlEncoded(const std::string& text, bool plusForSpace, const char* digits) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ' && plusForSpace) {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string Utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (char16_t c : QZ_Base::Utf8ToUnicode(text)) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Every form a secret may take in a file.
std::vector<std::string> Forms(const std::string& secret) {
    return {secret,
            UrlEncoded(secret, false, "0123456789ABCDEF"),
            UrlEncoded(secret, true, "0123456789ABCDEF"),
            UrlEncoded(secret, false, "0123456789abcdef"),
            Utf16(secret, false),
            Utf16(secret, true)};
}

struct LogFile {
    std::string name;
    std::string bytes;
};

// The files under the folder, and the entries of every zip archive among them.
std::vector<LogFile> ReadLogFolder(const fs::path& folder) {
    std::vector<LogFile> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        LogFile file{it->path().string(), std::string(std::istreambuf_iterator<char>(in), {})};
        if (file.bytes.rfind("PK\x03\x04", 0) == 0) {
            int error = 0;
            if (zip_t* archive = zip_open(file.name.c_str(), ZIP_RDONLY, &error)) {
                for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
                    zip_stat_t st;
                    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
                    if (!entry || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
                    std::string bytes(static_cast<size_t>(st.size), '\0');
                    const zip_int64_t n = zip_fread(entry, bytes.data(), st.size);
                    zip_fclose(entry);
                    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
                    out.push_back({file.name + "!" + st.name, std::move(bytes)});
                }
                zip_close(archive);
            }
        }
        out.push_back(std::move(file));
    }
    return out;
}

// Makes every file appender of the categories roll after a few lines.
void RollEarly() {
    for (const char* name : {"srvlink", "qzbase"}) {
        for (log4cpp::Appender* appender : log4cpp::Category::getInstance(name).getAllAppenders()) {
            if (auto* rolling = dynamic_cast<log4cpp::RollingFileAppender*>(appender)) {
                rolling->setMaximumFileSize(256);
                rolling->setMaxBackupIndex(20);
            }
        }
    }
}

}  // namespace

TEST_F(LinkTest, NoSecretOfASignInReachesAnyLogFile) {
    const fs::path logFolder = QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()) + "/log";
    imstore::LogCapture capture;  // debug level for the base library and the link
    RollEarly();

    // The store, keyed, with a user record that carries a password, and a wrong key tried.
    imstore::TempFolder folder;
    const std::string previousKey = QZ_Base::GetDatabaseKey();
    QZ_Base::SetDatabaseKey(kDbKey);
    imstore::StoreFiles files;
    ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    ASSERT_TRUE(store->ConnectStructDb(files.structure));
    tagUserInfo me;
    me.userid = 5;
    me.account = "ALICE";
    me.password = kPassword;
    store->SetLocalUserInfo(me);
    EXPECT_TRUE(store->UpdateUserItem(me));
    EXPECT_NE(store->InsertMsgItem(tagCmdPacketKey(5u), tagCmdPacketKey(6u), "2026-12-19 08:00:00", "hello", 1, "",
                                   10, 0, 0, true),
              0u);
    {
        CDBBase wrong;
        wrong.SetKey(std::string(kDbKey) + "?");
        wrong.Connect(files.structure.c_str());
        CDBQuery q;
        EXPECT_FALSE(wrong.SelectSql("SELECT COUNT(*) FROM user_info;", q));
    }

    // The link, through a proxy that wants a login, and a sign-in answered with a token.
    netpeers::Socks5Proxy proxy;
    im.On("XNS_LOGIN", "LOGIN", [](msgserver::Session& session, const CCmdPacket& packet) {
        CCmdPacket answer("XNS_LOGIN", "LOGIN", 0, packet.GetFromUID());
        answer.PutAttrib("errcode", "ok");
        answer.PutAttrib("token", kToken);
        session.Reply(answer);
    });
    link = CreateSRVLINKManager(consumer);
    tagServerRecord r = Record(c2n.Port());
    r.proxyType = 2;
    r.proxyHost = u"127.0.0.1";
    r.proxyPort = QString::number(proxy.Port()).toStdU16String();
    r.proxyUser = u"proxyuser";
    r.proxyPassword = QZ_Base::Utf8ToUnicode(kPassword);
    ASSERT_TRUE(link->Connect(r));
    ASSERT_TRUE(PumpUntil([&] { return !consumer.Status(kSrvlinkConnected).empty(); }));
    EXPECT_NE(proxy.Auth(0).find(kPassword), std::string::npos);  // the proxy did get it
    CCmdPacket login("XNS_LOGIN", "LOGIN", 5, 0);
    login.PutAttrib("account", "ALICE");
    login.PutAttrib("password", kPassword);
    login.PutAttrib("token", kToken);
    ASSERT_TRUE(link->SendData(login));
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& p : consumer.Packets())
            if (p.packet.GetAttrib("token") == kToken) return true;
        return false;
    }));
    link->Release();
    link = nullptr;
    PumpFor(20);
    CDBManager::ReleaseInstance();
    QZ_Base::SetDatabaseKey(previousKey);

    // Archive the logs as a start after a crash does: a dump makes the archive.
    { std::ofstream(logFolder / "crash.dmp") << "dump"; }
    CLogInit::BackupLog();
    CLogInit::WaitForBackup();

    const std::vector<LogFile> logs = ReadLogFolder(logFolder);
    size_t rolled = 0, archived = 0;
    bool sawRun = false;
    for (const LogFile& file : logs) {
        if (file.name.find(".log.") != std::string::npos) ++rolled;
        if (file.name.find('!') != std::string::npos) ++archived;
        if (file.bytes.find("ConnectStructDb") != std::string::npos) sawRun = true;
    }
    // The search covers what it should: the run's debug lines, rolled files and an archive.
    EXPECT_TRUE(sawRun);
    EXPECT_GT(rolled, 0u);
    EXPECT_GT(archived, 0u);
    EXPECT_TRUE(capture.Contains("ConnectStructDb"));

    for (const char* secret : {kPassword, kToken, kDbKey}) {
        for (const std::string& form : Forms(secret)) {
            for (const LogFile& file : logs)
                EXPECT_EQ(file.bytes.find(form), std::string::npos) << "a secret in " << file.name << ": " << form;
            for (const auto& line : capture.Lines())
                EXPECT_EQ(line.text.find(form), std::string::npos) << "a secret in a log line: " << line.text;
        }
    }
}
