#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "TestDirs.h"
#include "qzbase/QZPath.h"

using namespace QZ_Base;
using qztest::TempDir;
using qztest::U16;
using qztest::WriteFile;

namespace {

TEST(MD5, Rfc1321Vectors) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetMD5(c.text), c.digest) << c.text;
}

TEST(MD5, FileFingerprintSamplesTheMiddle) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    EXPECT_EQ(GetFileMD5(U16(dir / "empty")), GetMD5(""));
    EXPECT_EQ(GetFileMD5(U16(dir / "missing")), "");
    EXPECT_EQ(GetFileMD5(dir.u16()), "");  // a folder is not a file

    // 4000 bytes: the sample is bytes 2000 to 2511.
    std::string content(4000, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    WriteFile(dir / "one", content);
    EXPECT_EQ(GetFileMD5(U16(dir / "one")), GetMD5(content.substr(2000, 512)));

    std::string other = content;
    other[0] = '#';
    other[1999] = '#';
    other[2512] = '#';
    other[3999] = '#';
    WriteFile(dir / "two", other);
    EXPECT_EQ(GetFileMD5(U16(dir / "two")), GetFileMD5(U16(dir / "one")));  // changes outside go unseen
    other[2511] = '#';
    WriteFile(dir / "two", other);
    EXPECT_NE(GetFileMD5(U16(dir / "two")), GetFileMD5(U16(dir / "one")));

    WriteFile(dir / "short", "abc");  // from byte 1 to the end
    EXPECT_EQ(GetFileMD5(U16(dir / "short")), GetMD5("bc"));
}

TEST(MD5, AttributeFingerprint) {
    TempDir dir;
    const auto file = dir / "报告.doc";
    WriteFile(file, std::string(1234, 'z'));
    const std::time_t when = 1700000000;
    utimbuf times{when, when};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    std::tm local {};
    localtime_r(&when, &local);
    const uint32_t localSeconds = static_cast<uint32_t>(when + local.tm_gmtoff);

    const std::string expected = GetMD5("报告.doc1234" + std::to_string(localSeconds));
    EXPECT_EQ(GetFileAttributeMD5(U16(file)), expected);
    EXPECT_EQ(GetFileAttributeMD5(U16(dir / "missing.doc")), "");
    // A wildcard finds the file; the name is the text given.
    EXPECT_EQ(GetFileAttributeMD5(dir.u16() + u"/*.doc"), GetMD5("*.doc1234" + std::to_string(localSeconds)));
}

}  // namespace
