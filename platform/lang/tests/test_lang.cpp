/*
 * Checks lookup, cutting and table replacement through the public calls. The table is shared by
 * the whole process, so each test first loads the one it needs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lang/Lang.h"

namespace {

// mkstemp creates the file and fills in its name. The temporary stream closes at the end of its
// statement, so the text is written before the name is returned. The caller removes the file.
std::string WriteTable(const std::string& text) {
    char name[] = "/tmp/qzlang-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::ofstream(name, std::ios::binary) << text;
    return name;
}

}  // namespace

TEST(LangTable, TextsByKeyCutToTheBuffer) {
    const std::string path = WriteTable("# comment\r\nKEY=值一\r\nLINES=a\\nb\nNOEQ\n=x\nEMPTY=\n");
    ASSERT_TRUE(lang::LoadStrTable(path));
    char buf[64];
    // Two characters of three UTF-8 bytes each; the carriage return is not counted.
    EXPECT_EQ(GetStrByStr("KEY", buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "值一");
    EXPECT_EQ(GetStrByStr("LINES", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "a\nb");
    EXPECT_EQ(GetStrByStr("MISSING", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetStrByStr("EMPTY", buf, sizeof buf), 0);
    // Cut to size - 1 bytes, NUL-terminated.
    EXPECT_EQ(GetStrByStr("KEY", buf, 3), 2);
    EXPECT_EQ(std::string(buf), std::string("\xe5\x80"));
    // Bad arguments write nothing.
    buf[0] = 'z';
    EXPECT_EQ(GetStrByStr("KEY", buf, 0), 0);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(GetStrByStr(nullptr, buf, 8), 0);
    EXPECT_EQ(GetStrByStr("KEY", nullptr, 8), 0);
    std::remove(path.c_str());
}

TEST(LangTable, AMissingFileEmptiesTheTable) {
    EXPECT_FALSE(lang::LoadStrTable("/nonexistent/strtable.txt"));
    char buf[16];
    // The failed load also counts as loaded, so this lookup does not fall back to the default
    // table.
    EXPECT_EQ(GetStrByStr("IDS_PRODUCTNAME", buf, sizeof buf), 0);
}

TEST(LangTable, TheShippedTableNamesTheProduct) {
    ASSERT_TRUE(lang::LoadStrTable(lang::DefaultStrTablePath()));
    char buf[64];
    EXPECT_GT(GetStrByStr("IDS_PRODUCTNAME", buf, sizeof buf), 0);
}
