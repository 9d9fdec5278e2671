// No secret reaches a log file: a sign-in-shaped run of the server link (through a SOCKS5
// proxy with a login, a sign-in packet with the password and a token in the answer) and of
// the IM store (keyed databases, a user record with a password, a wrong key tried; a store
// rekeyed to its folder's key and opened with another) at debug
// level, with the logs rolled after a few lines and then archived. Every file under the
// log folder, and every file inside the archives, is searched for the secrets as they are,
// URL-encoded and in UTF-16.
#include <string>
#include <vector>

#include "ImStoreFixture.h"
#include "LinkFixture.h"
#include "LogSecrets.h"
#include "netpeers/NetPeers.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"
#include "srvlink/DBManager.h"

using namespace linktest;

namespace {

constexpr const char* kPassword = "Pw7!sec ret&q=x";
constexpr const char* kToken = "Tk9+sec/ret=z";
constexpr const char* kDbKey = "Kd3#sec%ret y";
// Store keys, 32 bytes each.
constexpr const char kStoreKey[] = "Sk1-store-key-of-32-bytes--\x01\x02\x03\xfe\xff";
constexpr const char kOtherStoreKey[] = "Sk2-another-key-of-32-bytes\x11\x12\x13\xee\xef";
static_assert(sizeof kStoreKey - 1 == 32 && sizeof kOtherStoreKey - 1 == 32);

}  // namespace

TEST_F(LinkTest, NoSecretOfASignInReachesAnyLogFile) {
    imstore::LogCapture capture;  // debug level for the base library and the link
    logsecrets::RollEarly({"srvlink", "qzbase"});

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

    // A store under the former key rekeyed to its folder's key, then that folder given
    // another key that does not open it.
    imstore::TempFolder keyedFolder;
    {
        const std::string path = keyedFolder.File("noteinfo.db");
        CDBBase old;
        old.SetKey(previousKey);
        ASSERT_TRUE(old.Connect(path.c_str()));
        ASSERT_TRUE(old.ExecuteSql("CREATE TABLE t (v); INSERT INTO t VALUES (1);"));
        old.Close();
        QZ_Base::SetFolderStoreKey(QZ_Base::Utf8ToUnicode(keyedFolder.Path()), kStoreKey);
        CDBBase rekeyed;
        ASSERT_TRUE(rekeyed.Connect(path.c_str()));
        rekeyed.Close();
        QZ_Base::SetFolderStoreKey(QZ_Base::Utf8ToUnicode(keyedFolder.Path()), kOtherStoreKey);
        CDBBase wrong;
        EXPECT_FALSE(wrong.Connect(path.c_str()));
        QZ_Base::ForgetStoreKeys();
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

    logsecrets::ArchiveLogs();

    const std::vector<logsecrets::LogFile> logs = logsecrets::ReadLogFolder(logsecrets::LogFolder());
    size_t rolled = 0, archived = 0;
    bool sawRun = false;
    for (const auto& file : logs) {
        if (file.name.find(".log.") != std::string::npos) ++rolled;
        if (file.name.find('!') != std::string::npos) ++archived;
        if (file.bytes.find("ConnectStructDb") != std::string::npos) sawRun = true;
    }
    // The search covers what it should: the run's debug lines, rolled files and an archive.
    EXPECT_TRUE(sawRun);
    EXPECT_GT(rolled, 0u);
    EXPECT_GT(archived, 0u);

    std::vector<std::string> secrets = {kPassword, kToken, kDbKey};
    for (const std::string& key : {std::string(kStoreKey), std::string(kOtherStoreKey)}) {
        secrets.push_back(key);
        const QByteArray hex = QByteArray::fromStdString(key).toHex();
        secrets.push_back(hex.toStdString());
        secrets.push_back(hex.toUpper().toStdString());
    }
    for (const std::string& found : logsecrets::Findings(logs, secrets)) ADD_FAILURE() << "a secret in " << found;
    std::vector<logsecrets::LogFile> lines;
    for (const auto& line : capture.Lines()) lines.push_back({"a log line", line.text});
    for (const std::string& found : logsecrets::Findings(lines, secrets)) ADD_FAILURE() << "a secret in " << found;
}
