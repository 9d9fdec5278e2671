#pragma once
// A user-data folder in a temporary directory, a recording window and sleeper, packages
// built with libzip, and a loopback server that publishes them with their manifests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <zip.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "httppeers/HttpPeers.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"
#include "qzdownload/Downloader.h"
#include "qzdownload/Manifest.h"
#include "shellmenu/StartCheck.h"

namespace dltest {

namespace fs = std::filesystem;
using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;

// A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
// that it exists.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// The entries fed to MakeZip; a name ending in '/' makes a directory and its data is then ignored.
struct ZipEntry {
    std::string name;
    std::string data;
    unsigned mode = 0100644;  // full st_mode; S_IFLNK for a link
    zip_uint64_t declaredSize = 0;  // unused here
};

// A package with the given entries; a mode with S_IFLNK stores a symbolic link.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
    // mkstemp is used to obtain an unused name; the file is removed again because ZIP_EXCL insists
    // on creating the archive itself.
    char tmpl[] = "/tmp/qzdl-zip-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    ::unlink(tmpl);
    int err = 0;
    zip_t* z = zip_open(tmpl, ZIP_CREATE | ZIP_EXCL, &err);
    for (const ZipEntry& e : entries) {
        // The final 0 leaves the buffer with the caller: libzip reads it during zip_close, so the
        // entries must stay alive until then.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        zip_int64_t i = e.name.back() == '/' ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                             : zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes over the source, zip_dir_add has no use for it, so the directory case
        // frees it here.
        if (e.name.back() == '/') zip_source_free(src);
        // The upper 16 bits carry the Unix mode, which is where UnpackPackage looks for type and
        // permissions when it shifts right by 16.
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(e.mode) << 16);
    }
    // The archive is written out here, so the bytes can be read back only afterwards.
    zip_close(z);
    std::string bytes = ReadFile(tmpl);
    ::unlink(tmpl);
    return bytes;
}

// Goes through the program's own FileSha256, so fixture manifests and the job compute digests by
// the same code.
inline std::string Sha256Of(const std::string& data) {
    char tmpl[] = "/tmp/qzdl-sha-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    WriteFile(tmpl, data);
    std::string d = qzdl::FileSha256(tmpl);
    ::unlink(tmpl);
    return d;
}

// An Ed25519 key made for the run: its public half in hex, and signatures by it.
class SigningKey {
public:
    SigningKey() : m_key(nullptr, &EVP_PKEY_free) {
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        // If generation fails, the expectation reports it and m_key stays null.
        EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1);
        m_key.reset(key);
    }
    std::string PublicHex() const {
        unsigned char raw[32];
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &n);
        return Hex(raw, n);
    }
    // Signs in one call with a null digest, the counterpart of VerifyManifest. The 64-byte
    // signature becomes the 128 hex digits that ParseManifest requires.
    std::string SignHex(const std::string& text) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char sig[64];
        size_t n = sizeof sig;
        EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()), 1);
        EXPECT_EQ(EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 1);
        return Hex(sig, n);
    }
    // The keys of the whole test program: the one the client trusts and another.
    static const SigningKey& Trusted() {
        // Created on first use and kept until the program ends, so the key written by SetUp and
        // the key that signs are the same in each test.
        static const SigningKey key;
        return key;
    }
    static const SigningKey& Other() {
        static const SigningKey key;
        return key;
    }

private:
    static std::string Hex(const unsigned char* p, size_t n) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        // Appends the high and then the low half of the byte, matching the order FromHex reads.
        for (size_t i = 0; i < n; ++i) out += {kHex[p[i] >> 4], kHex[p[i] & 15]};
        return out;
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> m_key;
};

// The manifest of a package without a signature.
inline std::string UnsignedManifestFor(const std::string& data, const std::string& version = "2.1") {
    // Leaves out just the signature line, so the text still parses and is turned down later, by
    // VerifyManifest.
    return "size=" + std::to_string(data.size()) + "\nsha256=" + Sha256Of(data) + "\nversion=" + version + "\n";
}

// The manifest of a package, signed by `key` (the trusted one unless said otherwise).
inline std::string ManifestFor(const std::string& data, const std::string& version = "2.1",
                               const SigningKey& key = SigningKey::Trusted()) {
    // SignedText gets the same three values as the text below; a difference between them would
    // make even a trusted signature fail.
    qzdl::Manifest m;
    m.size = data.size();
    m.sha256 = Sha256Of(data);
    m.version = version;
    return UnsignedManifestFor(data, version) + "signature=" + key.SignHex(qzdl::SignedText(m)) + "\n";
}

// Returns at once and notes the requested milliseconds, so a test can check hours of waiting
// without spending them. The list grows across runs until a test clears it.
class RecordingSleeper : public qzdl::ISleeper {
public:
    void Sleep(unsigned ms) override { waits.push_back(ms); }
    std::vector<unsigned> waits;
};

// Answers free-space questions from the queue first and with room once the queue is empty, so {10,
// 10} means two small answers and then plenty.
class SetSpace : public qzdl::IFreeSpace {
public:
    uint64_t Available(const std::string&) override {
        if (values.empty()) return room;
        const uint64_t v = values.front();
        values.pop_front();
        return v;
    }
    // 2 to the 40th bytes, enough for any package built here.
    uint64_t room = 1ull << 40;
    std::deque<uint64_t> values;  // taken first, one per question
};

// Records each message and answers questions from preset values. Tests replace the whole object to
// forget earlier calls.
class RecordingUi : public qzdl::IJobUi {
public:
    void Status(const std::string& text) override { statuses.push_back(text); }
    void Progress(int p) override { progress.push_back(p); }
    bool AskRetry(const std::string& text) override {
        retryTexts.push_back(text);
        // With no answer queued the user is taken to decline, so an unexpected question cannot
        // loop for ever.
        const bool r = !retryAnswers.empty() && retryAnswers.front();
        if (!retryAnswers.empty()) retryAnswers.pop_front();
        return r;
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    bool AskProxyLogin(std::string& account, std::string& password) override {
        ++loginAsked;
        // A cancelled dialog leaves both arguments as they were, and is still counted.
        if (!loginGiven) return false;
        account = loginAccount;
        password = loginPassword;
        return true;
    }
    void Close() override { ++closed; }

    std::vector<std::string> statuses, retryTexts, warnings;
    std::vector<int> progress;
    std::deque<bool> retryAnswers;
    int loginAsked = 0;
    bool loginGiven = false;
    std::string loginAccount, loginPassword;
    int closed = 0;
};

// Reports that qz is not running, so jobs have no process to deal with.
class NoQz : public shellmenu::IProcessTable {
public:
    bool IsQzRunning() override { return false; }
    std::vector<pid_t> QzProcessIds() override { return {}; }
};

// Serves path → reply; anything else 404.
class Site {
public:
    Site() {
        server.SetHandler([this](const HttpMessage& m) {
            // The handler and the test's own calls share replies and hits, so each access takes
            // this lock.
            std::lock_guard<std::mutex> lock(m_lock);
            std::string path = m.target;
            // Requests sent through a proxy carry the absolute address; cutting at the first '/'
            // after the 7-character scheme gives the same key as a direct request.
            if (path.rfind("http://", 0) == 0) path = path.substr(path.find('/', 7));
            // Noted before the lookup, so requests answered with 404 count as hits too.
            hits.push_back(path);
            auto it = replies.find(path);
            if (it == replies.end()) return HttpReply{404, {}, "missing"};
            return it->second;
        });
        EXPECT_TRUE(server.Start());
    }
    // Puts a trusted manifest for 2.1 beside the package under the added suffix .sha256. With
    // manifest false, a manifest published earlier at that path stays.
    void Publish(const std::string& path, const std::string& data, bool manifest = true) {
        std::lock_guard<std::mutex> lock(m_lock);
        replies[path] = HttpReply{200, {}, data};
        if (manifest) replies[path + ".sha256"] = HttpReply{200, {}, ManifestFor(data)};
    }
    void Set(const std::string& path, HttpReply reply) {
        std::lock_guard<std::mutex> lock(m_lock);
        replies[path] = std::move(reply);
    }
    std::string Url(const std::string& path) const { return server.Url(path); }
    int Hits(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count(hits.begin(), hits.end(), path));
    }

    qz::testpeers::LoopbackHttpServer server;
    std::map<std::string, HttpReply> replies;
    std::vector<std::string> hits;
    std::mutex m_lock;
};

// Google Test builds a new object for each test, so records and settings never pass from one test
// to another, though they do persist between several Run calls inside one test.
class JobTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qzdl-user-XXXXXX";
        root = ::mkdtemp(tmpl);
        user = root + "/user";
        fs::create_directories(user + "/conf");
        settings.userDir = user;
        settings.programDir = "/opt/qz";
        settings.fetch.stallMs = 100;
        // The client trusts the run's key, runs 2.0 and may fetch from the loopback server
        // over http.
        SetIni("Config", "UpdatePublicKey", SigningKey::Trusted().PublicHex());
        SetIni("Config", "UpdateAllowHttp", "1");
        SetIni("Config", "Version", "2.0");
    }
    // Removes the whole temporary root, including what an installer script left there.
    void TearDown() override { fs::remove_all(root); }

    void SetIni(const char* section, const char* key, const std::string& value) {
        CIniFile ini(QZ_Base::Utf8ToUnicode(user + "/conf/config.ini"));
        ini.SetStringKey(QZ_Base::Utf8ToUnicode(value), QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section));
    }
    std::string Ini(const char* section, const char* key) {
        CIniFile ini(QZ_Base::Utf8ToUnicode(user + "/conf/config.ini"));
        return QZ_Base::UnicodeToUtf8(ini.GetStringKeyValue(QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section)));
    }
    std::string Config() { return ReadFile(user + "/conf/config.ini"); }
    std::string LogText() { return ReadFile(user + "/log/DownLoadlog.txt"); }

    // Only the three parameters are replaced on each call; other settings a test changed stay in
    // force for its next run.
    qzdl::JobOutcome Run(bool forced, const std::string& version, std::vector<std::string> urls) {
        settings.params.forced = forced;
        settings.params.version = version;
        settings.params.urls = std::move(urls);
        qzdl::CUpdateDownloader job(settings, sleeper, space, ui, processes, launcher);
        const qzdl::JobOutcome out = job.Run();
        // Waits for the started installers to exit, so tests can read the files they write as soon
        // as Run returns.
        for (pid_t pid : launcher.Started()) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        return out;
    }

    // A package with an installer script that leaves a marker in the user-data folder.
    std::string GoodPackage() {
        // Appends instead of overwriting, so an installer started twice would leave two lines.
        const std::string script = "#!/bin/sh\necho ran >> \"" + user + "/installer-ran\"\n";
        // Holds an executable, a plain file, an explicit directory and a file inside it, which
        // takes UnpackPackage through both entry kinds and its mode handling.
        return MakeZip({{"QZUpdate", script, 0100755},
                        {"UpdateInfo.xml", "<AllUpdate><UpdateVer>2.1</UpdateVer><IsRestart>1</IsRestart></AllUpdate>"},
                        {"lib/", "", 040755},
                        {"lib/data.txt", "payload"}});
    }

    std::string root, user;
    qzdl::JobSettings settings;
    RecordingSleeper sleeper;
    SetSpace space;
    RecordingUi ui;
    NoQz processes;
    shellmenu::CSpawnLauncher launcher;
};

}  // namespace dltest
