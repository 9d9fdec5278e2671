#include "ShellFixture.h"
#include "qzbase/DBBase.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/QZDBManager.h"
#include "secretsvc/SecretService.h"

using namespace shelltest;

namespace {
class PassDb : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(qztest::SecretService::Start());
        path = U16(folders.user / "Account/pass.db");
        std::filesystem::create_directories(folders.user / "Account");
        ASSERT_TRUE(db.Open(path));
    }
    std::string RawPassword(const std::string& account) {
        CDBBase raw;
        EXPECT_TRUE(raw.Connect(path.c_str()));
        CDBQuery q;
        raw.SelectSql("SELECT password FROM pass WHERE account = ?", {account}, q);
        return q.Eof() ? std::string("<none>") : q.GetStringField(0);
    }
    Folders folders;
    std::u16string path;
    CQZDBManager db;
};
}  // namespace

TEST_F(PassDb, RoundTripsSealedPasswords) {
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
    EXPECT_TRUE(again.Open(path));
    std::u16string back;
    EXPECT_TRUE(again.LoadPassword(u"alice", u"im.example.test", back));
    EXPECT_EQ(back, u"s3cret");
}

TEST_F(PassDb, AnotherDomainReplacesTheRowAndEmptyChangesNothing) {
    ASSERT_TRUE(db.SavePassword(u"bob", u"one", u"old.test"));
    ASSERT_TRUE(db.SavePassword(u"bob", u"two", u"new.test"));
    std::u16string back = u"untouched";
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
    foreign += QByteArray(12, '\x01') + QByteArray("abc") + QByteArray(16, '\x02');
    CDBBase raw;
    ASSERT_TRUE(raw.Connect(path.c_str()));
    ASSERT_TRUE(raw.ExecuteSql("INSERT INTO pass (account, password, domain) VALUES (?, ?, ?)",
                               {"carol", foreign.toBase64().toStdString(), "d"}));
    ASSERT_TRUE(raw.ExecuteSql("INSERT INTO pass (account, password, domain) VALUES (?, ?, ?)",
                               {"dave", "plain-text", "d"}));
    raw.Close();
    for (const char16_t* account : {u"carol", u"dave", u"nobody"}) {
        std::u16string back;
        EXPECT_TRUE(db.LoadPassword(account, u"d", back));
        EXPECT_EQ(back, u"");
    }
}

TEST(PassDbNoStore, WithoutASecretServiceNothingIsSaved) {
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
