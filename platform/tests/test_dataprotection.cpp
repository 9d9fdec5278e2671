#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "PlatformTestApp.h"
#include "qzplatform/DataProtection.h"
#include "secretsvc/SecretService.h"

using qzplat::CDataProtection;

namespace {
using platformtest::App;

class DataProtection : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(qztest::SecretService::Start()) << "no private Secret Service";
    }
};
}  // namespace

TEST_F(DataProtection, RoundTripsAndSealsEachTimeAfresh) {
    for (QByteArray plain : {QByteArray("secret"), QByteArray(), QByteArray("pa'ss\"wo;rd \xe5\xaf\x86", 16),
                             QByteArray(5000, 'x')}) {
        QString a, b;
        ASSERT_TRUE(CDataProtection::Protect(plain, a));
        ASSERT_TRUE(CDataProtection::Protect(plain, b));
        EXPECT_NE(a, b) << "a fresh nonce each time";
        EXPECT_FALSE(a.toUtf8().contains(plain.isEmpty() ? QByteArray("\x01") : plain));
        QByteArray back;
        ASSERT_TRUE(CDataProtection::Unprotect(a, back));
        EXPECT_EQ(back, plain);
    }
}

TEST_F(DataProtection, TheKeyLastsAcrossForgettingAndChangedTextFails) {
    QString sealed;
    ASSERT_TRUE(CDataProtection::Protect("kept", sealed));
    CDataProtection::ForgetKey();  // the next call reads the stored key back
    QByteArray back;
    ASSERT_TRUE(CDataProtection::Unprotect(sealed, back));
    EXPECT_EQ(back, "kept");

    QByteArray raw = QByteArray::fromBase64(sealed.toLatin1());
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    EXPECT_FALSE(CDataProtection::Unprotect(QString::fromLatin1(raw.toBase64()), back));
    EXPECT_FALSE(CDataProtection::Unprotect("plain text", back));
    EXPECT_FALSE(CDataProtection::Unprotect("", back));
}

// The key fetched on a thread of its own is the stored key: what was sealed before opens, and
// calls made while the fetch runs wait for it. A prefetch with a key kept does nothing.
TEST_F(DataProtection, APrefetchedKeyIsTheStoredOne) {
    QString sealed;
    ASSERT_TRUE(CDataProtection::Protect("before", sealed));
    for (int round = 0; round < 3; ++round) {
        CDataProtection::ForgetKey();
        CDataProtection::Prefetch();
        CDataProtection::Prefetch();  // one fetch at a time
        QByteArray back;
        ASSERT_TRUE(CDataProtection::Unprotect(sealed, back)) << round;
        EXPECT_EQ(back, "before");
        CDataProtection::Prefetch();  // a key is kept
        EXPECT_TRUE(CDataProtection::IsAvailable());
    }
}

TEST_F(DataProtection, SettingValuesReadEarlierPlainValues) {
    QString sealed = qzplat::ProtectSettingValue("proxy-pw");
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_EQ(qzplat::ReadSettingValue(sealed), "proxy-pw");
    EXPECT_EQ(qzplat::ReadSettingValue("written-in-clear"), "written-in-clear");
    EXPECT_EQ(qzplat::ProtectSettingValue(""), "");
}

// Without a Secret Service nothing is sealed and nothing is opened; runs in a process of
// its own, since the session connection of a process lasts as long as the process.
TEST(DataProtectionNoStore, FailsWithoutASecretService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qztest::SecretService::UseNoBus();
            App();
            QString sealed;
            QByteArray back;
            bool sealedOk = CDataProtection::Protect("pw", sealed);
            bool available = CDataProtection::IsAvailable();
            bool setting = qzplat::ProtectSettingValue("pw").isEmpty();
            // A failed prefetch is told to the call that waits for it, and later calls ask again.
            CDataProtection::Prefetch();
            bool prefetched = CDataProtection::IsAvailable();
            bool again = CDataProtection::Protect("pw", sealed);
            std::exit(!sealedOk && sealed.isEmpty() && !available && setting && !prefetched && !again ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
