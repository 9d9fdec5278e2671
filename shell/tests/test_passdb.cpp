/*
 * Exercises the password store against a real database file. Passwords and verifiers go in and out
 * through CQZDBManager, while a second, raw connection to the same file reads the columns as
 * stored or plants rows that the store did not write. The fixture starts a test secret service
 * before it opens the store, since without one nothing is saved. Verifiers are also derived on a
 * worker, whose answers come back through the Qt event loop, so those tests wait for the worker
 * and then pump events. The last test needs a process without a secret service and runs in a
 * child.
 */
#include <thread>

#include "ShellFixture.h"
#include "qzbase/DBBase.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/QZDBManager.h"
#include "secretsvc/SecretService.h"

using namespace shelltest;

namespace {
// Gives each test its own folders and one open store. Members are destroyed in reverse order of
// declaration, so db goes before the folders that hold its file.
class PassDb : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(qztest::SecretService::Start());
        path = U16(folders.user / "Account/pass.db");
        std::filesystem::create_directories(folders.user / "Account");
        ASSERT_TRUE(db.Open(path));
    }
    // A column of the account's row as stored: "<none>" without a row, "<null>" for NULL.
    std::string Raw(const std::string& account, const char* column) {
        // Uses a connection of its own, so that a test sees what is in the file and not what db
        // makes of it.
        CDBBase raw;
        EXPECT_TRUE(raw.Connect(path.c_str()));
        CDBQuery q;
        // A placeholder can stand only for a value, so the column name is pasted into the SQL and
        // just the account is bound.
        raw.SelectSql((std::string("SELECT ifnull(") + column + ", '<null>') FROM pass WHERE account = ?").c_str(),
                      {account}, q);
        return q.Eof() ? std::string("<none>") : q.GetStringField(0);
    }
    std::string RawVerifier(const std::string& account) { return Raw(account, "verifier"); }
    std::string RawPassword(const std::string& account) { return Raw(account, "password"); }
    Folders folders;
    std::u16string path;
    CQZDBManager db;
};
}  // namespace

TEST_F(PassDb, RoundTripsSealedPasswords) {
    // The second case carries quotes and SQL text and the third is non-ASCII throughout, so a slip
    // in quoting or in the UTF-8 conversion would show as a wrong value.
    struct Case {
        std::u16string account, password, domain;
    } cases[] = {{u"alice", u"s3cret", u"im.example.test"},
                 {u"o'brien", u"it's \"quoted\"; DROP TABLE pass;--", u"im.example.test"},
                 {u"张三", u"密码", u"服务器"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(db.SavePassword(c.account, c.password, c.domain));
        std::u16string back;
        EXPECT_TRUE(db.LoadPassword(c.account, c.domain, back));
        EXPECT_EQ(back, c.password);
        std::string raw = RawPassword(QZ_Base::UnicodeToUtf8(c.account));
        EXPECT_EQ(raw.find(QZ_Base::UnicodeToUtf8(c.password)), std::string::npos);
        EXPECT_TRUE(qzplat::CDataProtection::IsSealedForm(QString::fromStdString(raw)));
    }
    // Opening the existing file answers the connection.
    CQZDBManager again;
    // db still has the file open, so this also covers two stores on one file, reading a row that
    // the other one saved.
    EXPECT_TRUE(again.Open(path));
    std::u16string back;
    EXPECT_TRUE(again.LoadPassword(u"alice", u"im.example.test", back));
    EXPECT_EQ(back, u"s3cret");
}

TEST_F(PassDb, AnotherDomainReplacesTheRowAndEmptyChangesNothing) {
    ASSERT_TRUE(db.SavePassword(u"bob", u"one", u"old.test"));
    ASSERT_TRUE(db.SavePassword(u"bob", u"two", u"new.test"));
    std::u16string back = u"untouched";
    // A domain that does not match still answers true and leaves the output alone, which the
    // preset text shows. True by itself does not mean that a password was found.
    EXPECT_TRUE(db.LoadPassword(u"bob", u"old.test", back));
    EXPECT_EQ(back, u"untouched");
    EXPECT_TRUE(db.LoadPassword(u"bob", u"new.test", back));
    EXPECT_EQ(back, u"two");
    EXPECT_FALSE(db.SavePassword(u"bob", u"", u"new.test"));
    EXPECT_FALSE(db.SavePassword(u"", u"x", u"new.test"));
    EXPECT_TRUE(db.LoadPassword(u"bob", u"new.test", back));
    EXPECT_EQ(back, u"two");
}

TEST_F(PassDb, ARowUnderAnotherKeyIsNotFound) {
    // A row sealed elsewhere: same shape, another key.
    QByteArray foreign("QZP1");
    // 4 + 12 + 3 + 16 = 35 bytes, which makes 48 characters of Base64.
    foreign += QByteArray(12, '\x01') + QByteArray("abc") + QByteArray(16, '\x02');
    CDBBase raw;
    ASSERT_TRUE(raw.Connect(path.c_str()));
    ASSERT_TRUE(raw.ExecuteSql("INSERT INTO pass (account, password, domain) VALUES (?, ?, ?)",
                               {"carol", foreign.toBase64().toStdString(), "d"}));
    ASSERT_TRUE(raw.ExecuteSql("INSERT INTO pass (account, password, domain) VALUES (?, ?, ?)",
                               {"dave", "plain-text", "d"}));
    raw.Close();
    // A value that does not unseal, a value that was never sealed and a missing row look alike to
    // the caller: true with an empty string. The plain text of dave's row is not handed out as a
    // password.
    for (const char16_t* account : {u"carol", u"dave", u"nobody"}) {
        std::u16string back;
        EXPECT_TRUE(db.LoadPassword(account, u"d", back));
        EXPECT_EQ(back, u"");
    }
}

TEST_F(PassDb, VerifiersHaveTheirRoundsAndAnOldOneVerifiesOnce) {
    // The dollar signs on both sides make the search match the whole rounds field and not some
    // digits inside a longer number.
    const std::string rounds = "$" + std::to_string(CQZDBManager::kVerifierRounds) + "$";
    ASSERT_GE(CQZDBManager::kVerifierRounds, 600000);
    ASSERT_TRUE(db.SaveVerifier(u"ann", u"pw", u"d"));
    EXPECT_NE(RawVerifier("ann").find(rounds), std::string::npos);
    EXPECT_EQ(RawVerifier("ann").find("pw"), std::string::npos);
    // 1 is a match, 0 a password that does not match, here by case alone, and -1 says that there
    // is no verifier to check against.
    EXPECT_EQ(db.CheckVerifier(u"ann", u"pw", u"d"), 1);
    EXPECT_EQ(db.CheckVerifier(u"ann", u"Pw", u"d"), 0);
    EXPECT_EQ(db.CheckVerifier(u"nobody", u"pw", u"d"), -1);

    // Verifiers saved before: of 20,000 rounds, for every account.
    const std::string old = CQZDBManager::MakeVerifier(u"pw", 20000);
    CDBBase raw;
    ASSERT_TRUE(raw.Connect(path.c_str()));
    for (const char* account : {"kept", "dropped"})
        ASSERT_TRUE(raw.ExecuteSql("INSERT INTO pass (account, password, domain, verifier) VALUES (?, '', 'd', ?)",
                                   {account, old}));
    EXPECT_EQ(db.CheckVerifier(u"kept", u"wrong", u"d"), 0);
    EXPECT_EQ(RawVerifier("kept"), old) << "a wrong password changes nothing";
    // The last argument decides what a match leaves behind when the verifier has old rounds: true
    // stores a new one, false clears the column, so that the next check answers -1 although the
    // row is still there.
    EXPECT_EQ(db.CheckVerifier(u"kept", u"pw", u"d", true), 1);
    EXPECT_NE(RawVerifier("kept").find(rounds), std::string::npos) << "replaced by one of the current rounds";
    EXPECT_EQ(db.CheckVerifier(u"kept", u"pw", u"d"), 1);
    EXPECT_EQ(db.CheckVerifier(u"dropped", u"pw", u"d", false), 1) << "verifies once";
    EXPECT_EQ(RawVerifier("dropped"), "<null>");
    EXPECT_EQ(db.CheckVerifier(u"dropped", u"pw", u"d"), -1);
    // Forgetting the password forgets its verifier too.
    ASSERT_TRUE(db.ForgetPassword(u"kept", u"d"));
    EXPECT_EQ(db.CheckVerifier(u"kept", u"pw", u"d"), -1);
    // A verifier of absurd rounds is refused at once, not derived.
    ASSERT_TRUE(raw.ExecuteSql("UPDATE pass SET verifier = ? WHERE account = 'ann'",
                               {"pbkdf2-sha256$2000000000$00$" + std::string(64, '0')}));
    // The answer is 0 and not -1, because the row does have a verifier.
    EXPECT_EQ(db.CheckVerifier(u"ann", u"pw", u"d"), 0);
}

TEST_F(PassDb, TheDerivationRunsOnTheWorkerAndAnswersOnTheUiThread) {
    db.SaveVerifierLater(u"bea", u"pw", u"d");
    // The save is only queued by the call above, so the row may be looked at once the worker is
    // done.
    db.WaitForWorker();
    EXPECT_NE(RawVerifier("bea"), "<none>");
    QObject context;
    std::vector<std::pair<int, bool>> answers;
    const auto ui = std::this_thread::get_id();
    for (const char16_t* typed : {u"pw", u"nope"})
        db.CheckVerifierLater(u"bea", typed, u"d", true, &context,
                              [&](int result) { answers.emplace_back(result, std::this_thread::get_id() == ui); });
    EXPECT_TRUE(answers.empty()) << "nothing answers before the UI thread runs its events";
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    // The answers come in the order of the questions, "pw" first with 1 and then "nope" with 0,
    // both on the thread that asked.
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, true}, {0, true}}));
}

TEST_F(PassDb, WorkGivenToTheWorkerOutlivesTheStoreAndItsAsker) {
    bool answered = false;
    {
        CQZDBManager leaving;
        ASSERT_TRUE(leaving.Open(path));
        leaving.SaveVerifierLater(u"cid", u"pw", u"d");
        auto asker = std::make_unique<QObject>();
        leaving.CheckVerifierLater(u"cid", u"pw", u"d", true, asker.get(), [&](int) { answered = true; });
        asker.reset();
    }  // the store and the asker go while the derivations run
    CQZDBManager::WaitForWorker();
    // An answer would arrive as an event on this thread, so events must run before its absence
    // means anything.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(answered) << "no answer to an asker that is gone";
    EXPECT_EQ(db.CheckVerifier(u"cid", u"pw", u"d"), 1) << "the verifier was saved all the same";
}

TEST(PassDbNoStore, WithoutASecretServiceNothingIsSaved) {
    // In this style the child starts the test program afresh and runs just this test, so it
    // inherits no secret service connection or worker thread from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qztest::SecretService::UseNoBus();
            App();
            Folders folders;
            std::filesystem::create_directories(folders.user / "Account");
            std::u16string path = U16(folders.user / "Account/pass.db");
            CQZDBManager db;
            bool opened = db.Open(path);
            bool saved = db.SavePassword(u"erin", u"pw", u"d");
            CDBBase raw;
            raw.Connect(path.c_str());
            bool empty = raw.IsTableEmpty("pass");
            std::exit(opened && !saved && empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
