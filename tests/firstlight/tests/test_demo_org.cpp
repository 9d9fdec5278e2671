// The demo organisation file: the shipped one loads whole, malformed ones are refused with
// the line that is wrong.
#include <gtest/gtest.h>

#include <set>

#include "msgserver/DemoOrg.h"

namespace {

// The loaded values are the ones other tests lean on: the sign-in tests use demo01 and demo02, and
// the server test expects user and department counts taken from the same file. A failed load ends
// the test at once, because the checks after it index into the user list.
TEST(DemoOrg, TheShippedFileHasTheOrganisationTheDemoNeeds) {
    msgserver::DemoOrg demo;
    std::string error;
    ASSERT_TRUE(msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, demo, error)) << error;
    const orgfixture::Org& org = demo.org;
    EXPECT_GE(org.users.size(), 40u);
    EXPECT_EQ(org.users.front().info.account, "demo01");
    EXPECT_EQ(org.users[1].info.account, "demo02");
    // The accounts a person signs in with start off-line; others are on-line, away, busy...
    EXPECT_EQ(org.users[0].info.status, 4);
    EXPECT_EQ(org.users[1].info.status, 4);
    std::set<int> presences, sexes;
    for (const auto& u : org.users) {
        presences.insert(u.info.status);
        sexes.insert(u.info.sex);
        EXPECT_FALSE(u.info.realname.empty());
        EXPECT_FALSE(u.info.depart.empty()) << u.info.account;
        // Passwords are kept by user id, not by account. at() throws for a user without an entry,
        // which also fails the test, and the server tests build the same "pw-" plus account when
        // they sign in.
        EXPECT_EQ(demo.passwords.at(u.info.userid), "pw-" + u.info.account);
    }
    EXPECT_EQ(presences.size(), 5u);
    EXPECT_EQ(sexes.size(), 2u);
    int mirrors = 0, inactive = 0;
    for (const auto& d : org.departs) {
        mirrors += d.virtualflag == 1;
        inactive += d.state == 0;
    }
    EXPECT_EQ(mirrors, 1);
    EXPECT_EQ(inactive, 1);
    EXPECT_EQ(org.roots.size(), 1u);
    EXPECT_EQ(org.groups.size(), 2u);
    // The server's download test expects these two stamps as updatetime and usertime, so a new
    // stamp in the file means changing both tests.
    EXPECT_EQ(org.structTime, 1000u);
    EXPECT_EQ(org.userTime, 2000u);
}

TEST(DemoOrg, MalformedFilesAreRefusedWithTheLine) {
    const std::string good = "depart|1|0|1|Top\nuser|10|a|pw|0|4|1|1|A A|Dev|1\n";
    // Each text breaks one rule of the parser. Account A clashes with the a of the good part, so
    // account names are compared without regard to case.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {good + "depart|1|0|1|Again\n", "line 3: department 1 is named twice"},
        {good + "user|11|A|pw|0|4|1|1|B|Dev|1\n", "line 3: account A is named twice"},
        {good + "user|12|b|pw|2|4|1|1|B|Dev|1\n", "line 3: user needs"},
        {good + "user|12|b|pw|0|9|1|1|B|Dev|1\n", "line 3: user needs"},
        {good + "user|12|b|pw|0|4|7|1|B|Dev|1\n", "line 3: department 7 is not in the file"},
        {good + "member|5|10|\n", "line 3: group 5 is not in the file"},
        {good + "group|5|99|G\n", "line 3: user 99 is not in the file"},
        {good + "group|5|10|G\nmember|5|10|boss\n", "line 4: member needs"},
        {good + "mirror|2|0|1|1|M\n", "line 3: mirror needs"},
        {good + "depart|x|0|1|Bad\n", "line 3: depart needs"},
        {good + "depart|99999999999|0|1|Big\n", "line 3: depart needs"},
        {good + "stamps|1\n", "line 3: stamps needs"},
        {good + "room|1\n", "line 3: unknown record \"room\""},
        {"# nothing but a comment\n\n", "line 2: the file has no users"},
    };
    for (const Case& c : cases) {
        msgserver::DemoOrg demo;
        std::string error;
        EXPECT_FALSE(msgserver::ParseDemoOrg(c.text, demo, error)) << c.text;
        // rfind from position 0 can match only at the start, so the expected text is a prefix and
        // may leave out the rest of the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    msgserver::DemoOrg demo;
    std::string error;
    // Windows line ends, comments and blank lines must not upset the parser.
    EXPECT_TRUE(msgserver::ParseDemoOrg("# c\r\n" + good + "\r\n", demo, error)) << error;
    EXPECT_FALSE(msgserver::LoadDemoOrg("/nonexistent/demo.txt", demo, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

}  // namespace
