// The keys of the user-data folder and of each account: made once, kept sealed in the folder,
// different for every account, read before the stores open; a key that cannot be had leaves
// the stores locked, and the sign-in says so.
#include <sys/stat.h>
#include <unistd.h>

#include "ImStoreFixture.h"
#include "LogonFixture.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/DBBase.h"
#include "qzbase/StoreKeys.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/StoreKeys.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// Gives just the nine permission bits, ready to compare with 0700 or 0600. A path that stat cannot
// read gives 0, which matches neither, so a missing file fails the check.
unsigned Mode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

// The key a folder's key file holds, opened as the program opens it.
std::string KeyOf(const fs::path& folder) {
    QByteArray plain;
    std::string text = ReadFile(folder / CStoreKeys::kKeyFile);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Text that cannot be unsealed gives an empty key, so a size check against kStoreKeySize also
    // catches a damaged or foreign key file.
    if (!qzplat::CDataProtection::Unprotect(QString::fromStdString(text), plain)) return {};
    return plain.toStdString();
}

// Opens a copy of the file in a folder of its own that has only this key.
bool OpensWithRawKey(const fs::path& file, const std::string& key) {
    // The counter and the process id together give each call a new folder name, so a key
    // registered by an earlier call cannot apply to this copy.
    static int copies = 0;
    const fs::path folder = fs::temp_directory_path() / ("qzshell-key-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(++copies));
    fs::create_directories(folder);
    fs::copy_file(file, folder / "copy.db");
    // The connection below gets no SetKey call: it has to find its key through the folder of the
    // file, so the key must be registered before Connect.
    QZ_Base::SetFolderStoreKey(U16(folder), key);
    bool ok;
    {
        // The inner block closes the connection and ends the log capture before the folder with
        // the copy is deleted.
        imstore::LogCapture quiet;
        CDBBase db;
        ok = db.Connect((folder / "copy.db").c_str());
    }
    fs::remove_all(folder);
    return ok;
}

// Hands the key to the connection itself instead of registering it for a folder, and opens the
// file in place, not a copy of it.
bool OpensWithFormerKey(const fs::path& file) {
    CDBBase db;
    db.SetKey(QZ_Base::GetDatabaseKey());
    return db.Connect(file.c_str());
}

// The file's folder needs its key beforehand, or Connect fails and nothing is made. The table t is
// what later checks look for. A second call on the same file keeps the table and adds another row.
bool MakeStore(const fs::path& file) {
    CDBBase db;
    return db.Connect(file.c_str()) && db.ExecuteSql("CREATE TABLE IF NOT EXISTS t (v); INSERT INTO t VALUES (1);");
}

// A sealed form made under some other user's key.
std::string ForeignSealedKey() {
    // The 4 bytes of the prefix and 12 + 32 + 16 filler bytes make 64, which base64 turns into 88
    // characters. Every call returns the same text, so a test can write it to a key file and later
    // compare the file with a fresh call.
    QByteArray foreign("QZP1");
    foreign += QByteArray(12, '\x01') + QByteArray(32, '\x03') + QByteArray(16, '\x02');
    return foreign.toBase64().toStdString() + "\n";
}

class StoreKeys : public ::testing::Test {
protected:
    // Keys are sealed with the help of the Secret Service, so one must be running before a test
    // opens its folders; without it OpenUserData answers kNoKeyStore.
    void SetUp() override { ASSERT_TRUE(qztest::SecretService::Start()); }
    // Registered keys belong to the process, not to the fixture, and would otherwise still be
    // there for the next test.
    void TearDown() override { QZ_Base::ForgetStoreKeys(); }
    Folders folders;
};

}  // namespace

TEST_F(StoreKeys, TheDataFolderAndEachAccountHaveKeysOfTheirOwn) {
    // With the mask cleared, the system takes no permission bits away, so the modes 0700 and 0600
    // checked below must come from the code that creates the folders and key files.
    const mode_t saved = ::umask(0);
    ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);
    const fs::path accounts = folders.user / "Account", alice = accounts / "alice", bob = accounts / "bob";
    // The folder is given with a trailing slash here and without one after the restart further
    // down; both spellings must lead to the same key.
    ASSERT_EQ(CStoreKeys::OpenAccount(U16(alice) + u"/"), CStoreKeys::kReady);
    ASSERT_EQ(CStoreKeys::OpenAccount(U16(bob) + u"/"), CStoreKeys::kReady);
    ::umask(saved);
    for (const fs::path& folder : {folders.user, accounts, folders.user / "db", folders.user / "conf", alice, bob})
        EXPECT_EQ(Mode(folder), 0700u) << folder;
    // The data folder's own key file lies in Account, not at the top of the user folder. The same
    // key serves db/qz.db and Account/pass.db, as the cases below show.
    const std::string machine = KeyOf(accounts), aliceKey = KeyOf(alice), bobKey = KeyOf(bob);
    ASSERT_EQ(machine.size(), QZ_Base::kStoreKeySize);
    ASSERT_EQ(aliceKey.size(), QZ_Base::kStoreKeySize);
    ASSERT_EQ(bobKey.size(), QZ_Base::kStoreKeySize);
    EXPECT_NE(aliceKey, bobKey);
    EXPECT_NE(aliceKey, machine);
    for (const fs::path& folder : {accounts, alice, bob}) {
        EXPECT_EQ(Mode(folder / CStoreKeys::kKeyFile), 0600u);
        const std::string file = ReadFile(folder / CStoreKeys::kKeyFile);
        EXPECT_TRUE(qzplat::CDataProtection::IsSealedForm(QString::fromStdString(file).trimmed()));
    }
    EXPECT_EQ(ReadFile(accounts / CStoreKeys::kKeyFile).find(QByteArray::fromStdString(machine).toHex().toStdString()),
              std::string::npos);

    // Each store opens with its folder's key only.
    const fs::path library = folders.user / "db/qz.db", pass = accounts / "pass.db", im = alice / "im_msg.db",
                   contact = bob / "contact.db";
    for (const fs::path& file : {library, pass, im, contact}) ASSERT_TRUE(MakeStore(file)) << file;
    // The first four cases pair each store with its own folder's key. The last four cross them:
    // bob's key opens contact.db in his folder but must fail on alice's im_msg.db, and the data
    // folder's key must not open an account's store.
    struct Case {
        fs::path file;
        std::string key;
        bool opens;
    } cases[] = {{library, machine, true}, {pass, machine, true},  {im, aliceKey, true}, {contact, bobKey, true},
                 {im, bobKey, false},      {im, machine, false},   {contact, aliceKey, false},
                 {library, aliceKey, false}};
    for (const Case& c : cases) EXPECT_EQ(OpensWithRawKey(c.file, c.key), c.opens) << c.file;
    for (const fs::path& file : {library, pass, im, contact}) {
        EXPECT_FALSE(OpensWithFormerKey(file)) << file;
        EXPECT_EQ(Mode(file), 0600u) << file;
    }

    // Later starts and sign-ins read the same keys.
    const std::string before = ReadFile(alice / CStoreKeys::kKeyFile);
    // Dropping both the registered store keys and the key that unseals them imitates a new
    // process: the calls below have to go back to the key files and the Secret Service.
    QZ_Base::ForgetStoreKeys();
    qzplat::CDataProtection::ForgetKey();
    ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);
    ASSERT_EQ(CStoreKeys::OpenAccount(U16(alice)), CStoreKeys::kReady);
    // The comparison is of the file's bytes, not just of the key inside, so opening an account
    // again must neither make a new key nor write the old one anew.
    EXPECT_EQ(ReadFile(alice / CStoreKeys::kKeyFile), before);
    CDBBase db;
    EXPECT_TRUE(db.Connect(im.c_str()));
    EXPECT_TRUE(db.IsExistsTable("t"));
}

TEST_F(StoreKeys, ACopiedTemplateGetsTheAccountsKeyAtItsFirstOpen) {
    ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);
    const fs::path alice = folders.user / "Account/alice";
    ASSERT_EQ(CStoreKeys::OpenAccount(U16(alice)), CStoreKeys::kReady);
    const fs::path store = alice / "im_msg.db";
    // The account has its key before the template arrives, yet the copied file is still under the
    // former key. The next check proves that starting point, without which the later ones would
    // show nothing.
    fs::copy_file(fs::path(QZ_TEST_BIN) / "db/im_msg.db", store);
    ASSERT_TRUE(OpensWithFormerKey(store)) << "the template is under the former key";
    {
        // A plain Connect without SetKey is what moves the file to the account's key. Finding
        // res_msg shows that the template's content came through, and the block closes the store
        // before the keys are tried again.
        CDBBase db;
        ASSERT_TRUE(db.Connect(store.c_str()));
        EXPECT_TRUE(db.IsExistsTable("res_msg"));
    }
    EXPECT_FALSE(OpensWithFormerKey(store));
    EXPECT_TRUE(OpensWithRawKey(store, KeyOf(alice)));
}

TEST_F(StoreKeys, AKeyFileThatCannotBeOpenedIsKeptAndItsStoresStayLocked) {
    const fs::path accounts = folders.user / "Account", carol = accounts / "carol";
    // This makes Account as well as carol, the two folders that the key files below are written
    // to.
    fs::create_directories(carol);
    WriteFile(accounts / CStoreKeys::kKeyFile, ForeignSealedKey());
    WriteFile(carol / CStoreKeys::kKeyFile, "not a sealed key\n");
    imstore::LogCapture log;
    // The two files fail in different ways, one well formed but sealed under another key, the
    // other no sealed form at all, and both must give kUnreadable.
    EXPECT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kUnreadable);
    EXPECT_EQ(CStoreKeys::OpenAccount(U16(carol)), CStoreKeys::kUnreadable);
    EXPECT_EQ(ReadFile(accounts / CStoreKeys::kKeyFile), ForeignSealedKey()) << "never replaced";
    EXPECT_EQ(ReadFile(carol / CStoreKeys::kKeyFile), "not a sealed key\n");
    // A locked store must refuse to open and also leave no new file behind, whether its key is the
    // data folder's or the account's.
    for (const fs::path& file : {folders.user / "db/qz.db", accounts / "pass.db", carol / "im_msg.db"}) {
        CDBBase db;
        EXPECT_FALSE(db.Connect(file.c_str())) << file;
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_FALSE(CStoreKeys::Message(CStoreKeys::kUnreadable).isEmpty());
}

TEST(StoreKeysNoKeyStore, NothingOpensAndNoKeyIsMade) {
    // In this style the child process starts the test program afresh, so the missing bus and the
    // call to exit stay out of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child folds its four findings into the exit code: 0 means that the open was refused, the
    // store stayed shut, neither a store nor a key file appeared, and the message names the Secret
    // Service.
    EXPECT_EXIT(
        {
            qztest::SecretService::UseNoBus();
            Folders folders;
            const bool refused = CStoreKeys::OpenUserData() == CStoreKeys::kNoKeyStore;
            const fs::path library = folders.user / "db/qz.db";
            CDBBase db;
            const bool opened = db.Connect(library.c_str());
            const bool quiet = !fs::exists(library) && !fs::exists(folders.user / "Account" / CStoreKeys::kKeyFile);
            const bool told = CStoreKeys::Message(CStoreKeys::kNoKeyStore).contains(QStringLiteral("Secret Service"));
            std::exit(refused && !opened && quiet && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The sign-in gives the account's folder its key before the IM module is told to sign in.
class LogonKeys : public LogonFixture {
protected:
    void TearDown() override {
        LogonFixture::TearDown();
        QZ_Base::ForgetStoreKeys();
    }
};

TEST_F(LogonKeys, ASignInGivesTheAccountItsKeyFirstOrSaysWhyNot) {
    ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);
    Open();
    Type("alice", "pw");
    dlg->OnBnClickedBlogon();
    ASSERT_TRUE(Ended());
    // This count is the baseline for the second half: it must still be 1 after bob's refused
    // sign-in.
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 1);
    const fs::path alice = QZ_Base::UnicodeToUtf8(dlg->Setting().AccountFolder(u"alice"));
    EXPECT_EQ(KeyOf(alice).size(), QZ_Base::kStoreKeySize);
    ASSERT_TRUE(MakeStore(alice / "im_msg.db"));
    // Kept in a variable because the folder it is read from is about to change its name.
    const std::string aliceKey = KeyOf(alice);
    EXPECT_TRUE(OpensWithRawKey(alice / "im_msg.db", aliceKey));
    // Once the server's domain is known the account's folder takes its name: the key goes too.
    CIniFile(U16(folders.user / "conf/config.ini")).SetStringKey(u"corp", u"im.example.test", u"Login");
    std::u16string folder;
    // This query is more than a read: with corp now set for the server's address, it moves
    // Account/alice to Account/alice@corp and returns the new path.
    app->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &folder);
    ASSERT_EQ(folder, U16(folders.user / "Account/alice@corp/"));
    ASSERT_TRUE(MakeStore(folders.user / "Account/alice@corp/contact.db"));
    // contact.db was made after the move and im_msg.db before it; one key must open both.
    EXPECT_TRUE(OpensWithRawKey(folders.user / "Account/alice@corp/contact.db", aliceKey));
    EXPECT_TRUE(OpensWithRawKey(folders.user / "Account/alice@corp/im_msg.db", aliceKey));
    CIniFile(U16(folders.user / "conf/config.ini")).SetStringKey(u"", u"im.example.test", u"Login");
    // The suffix is also remembered outside the config file, so clearing the entry alone would not
    // be enough to give bob a folder without corp.
    CQZParamter::ResetDomainSuffix();

    Open();
    const fs::path bob = QZ_Base::UnicodeToUtf8(dlg->Setting().AccountFolder(u"bob"));
    fs::create_directories(bob);
    WriteFile(bob / CStoreKeys::kKeyFile, ForeignSealedKey());
    Type("bob", "pw");
    dlg->OnBnClickedBlogon();
    EXPECT_EQ(dlg->StatusText(), CStoreKeys::Message(CStoreKeys::kUnreadable));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsSigningIn());
    // Lets queued work run first, so that a login sent late would still be counted.
    Pump(50);
    EXPECT_EQ(IMCalls(QZ_IM_LOGIN), 1) << "no sign-in without the account's key";
}

// The account's folder takes the name of the server's domain once the server has named it;
// the stores there open under the key of that folder whatever was made before.
class DomainFolderKeys : public StoreKeys {
protected:
    void SetUp() override {
        StoreKeys::SetUp();
        // The remembered domain is shared by the whole process. It is reset before and after each
        // test so that corp cannot leak in or out.
        CQZParamter::ResetDomainSuffix();
        ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);
    }
    void TearDown() override {
        CQZParamter::ResetDomainSuffix();
        StoreKeys::TearDown();
    }
    // A start of the program: the sign-in of the account against a server whose domain is not
    // known yet gives the folder of the account's name its key.
    fs::path SignIn(CQZParamter& param, const std::u16string& account) {
        std::u16string a = account;
        param.Set(QZ_PARAM_ACCOUNT, nullptr, &a);
        tagServerInfo server;
        // Must be the address under which ServerNamesDomain writes its entry, since the domain is
        // looked up by it.
        server.address = u"im.example.test";
        param.Set(QZ_PARAM_SERVER, nullptr, &server);
        const fs::path folder = QZ_Base::UnicodeToUtf8(UserFolder(param));
        EXPECT_EQ(CStoreKeys::OpenAccount(U16(folder)), CStoreKeys::kReady);
        return folder;
    }
    void ServerNamesDomain(const std::u16string& domain) {
        CIniFile(U16(folders.user / "conf/config.ini")).SetStringKey(domain, u"im.example.test", u"Login");
    }
    static std::u16string UserFolder(CQZParamter& param) {
        std::u16string folder;
        param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
        return folder;
    }
    // True when the store opens under its folder's key and has the table t from MakeStore; the
    // rows themselves are not read.
    static bool HasRow(const fs::path& file) {
        CDBBase db;
        return db.Connect(file.c_str()) && db.IsExistsTable("t");
    }
    // The CQZParamter objects in the tests keep a pointer to this record, so it lives in the
    // fixture and outlasts them.
    tagSettingsRecord settings;
};

TEST_F(DomainFolderKeys, AFirstSignInTakesItsFolderAndKeyToTheDomainsNameBeforeAnythingIsWrittenThere) {
    CQZParamter param{&settings};
    const fs::path plain = SignIn(param, u"dave");
    EXPECT_EQ(plain, folders.user / "Account/dave/");
    const std::string key = KeyOf(plain);
    ASSERT_EQ(key.size(), QZ_Base::kStoreKeySize);
    ServerNamesDomain(u"corp");
    // The sign-in's answer writes the account's settings before the IM module asks for its
    // folder.
    param.OnLoginReply(CCmdPacket());
    const fs::path domain = QZ_Base::UnicodeToUtf8(UserFolder(param));
    ASSERT_EQ(domain, folders.user / "Account/dave@corp/");
    // The folder must have been renamed, not copied. Settings written before the move, or to the
    // old path after it, would bring Account/dave back or leave it behind.
    EXPECT_FALSE(fs::exists(folders.user / "Account/dave"));
    EXPECT_TRUE(fs::exists(domain / "Config.ini"));
    EXPECT_EQ(KeyOf(domain), key);
    ASSERT_TRUE(MakeStore(domain / "im_msg.db"));
    EXPECT_TRUE(OpensWithRawKey(domain / "im_msg.db", key));
}

TEST_F(DomainFolderKeys, TheDomainsFolderOfAnEarlierSignInOpensWithItsOwnKey) {
    // An earlier start: the folder of the domain's name with its key and a store.
    const fs::path earlier = folders.user / "Account/erin@corp";
    ASSERT_EQ(CStoreKeys::OpenAccount(U16(earlier)), CStoreKeys::kReady);
    ASSERT_TRUE(MakeStore(earlier / "im_msg.db"));
    const std::string key = KeyOf(earlier);
    // Stands for the end of the earlier run: from here on, the key of the corp folder is found
    // only in its key file.
    QZ_Base::ForgetStoreKeys();
    ASSERT_EQ(CStoreKeys::OpenUserData(), CStoreKeys::kReady);

    // This start does not know the domain at the sign-in; the server names it.
    CQZParamter param{&settings};
    // Account/erin gets a fresh key here, while Account/erin@corp already holds another one. The
    // folder cannot simply take the new name as dave's did.
    const fs::path plain = SignIn(param, u"erin");
    ASSERT_EQ(plain, folders.user / "Account/erin/");
    ServerNamesDomain(u"corp");
    const fs::path domain = QZ_Base::UnicodeToUtf8(UserFolder(param));
    ASSERT_EQ(domain, earlier.string() + "/");
    EXPECT_TRUE(HasRow(domain / "im_msg.db")) << "the earlier store opens";
    // A store made after the switch must also use the earlier key, not the one just registered for
    // Account/erin.
    ASSERT_TRUE(MakeStore(domain / "structural.db"));
    EXPECT_TRUE(OpensWithRawKey(domain / "structural.db", key));
    EXPECT_EQ(KeyOf(domain), key) << "its key file is kept";
}
