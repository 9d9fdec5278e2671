// The writer against qz's own shared-memory reader.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "ShellTestSupport.h"
#include "shellmenu/CommandChannel.h"
#include "qzbase/ShareMemName.h"

using namespace shellmenu;
using namespace shelltest;

namespace {

class ChannelTest : public AreaTest {};

TEST_F(ChannelTest, TextsReadBackWhole) {
    CCommandChannel channel;
    const std::u16string cases[] = {
        u"QZ:/home/用户/文档/报告.doc",
        u"QZ:/tmp/\U0001F600\U00020BB7 emoji and ext-B",  // surrogate pairs
        u"QZ:",
        std::u16string(u"QZ:/") + std::u16string(30000, u'长'),  // past the reader's 10,000 bytes
        u"QZ:/short",                                            // after a long one
    };
    for (const auto& text : cases) {
        ASSERT_TRUE(channel.WriteArea("QZATTRIB", text));
        EXPECT_EQ(ReadArea("QZATTRIB"), text);
    }
    // Grown for the long text, not shrunk for the short one after it.
    EXPECT_EQ(AreaSize("QZATTRIB"), static_cast<off_t>(30004 * 2 + 2));
}

TEST_F(ChannelTest, NewAreaIsPrivateAndAtLeastTheReadersSize) {
    CCommandChannel channel;
    ASSERT_TRUE(channel.WriteArea("SMARTTAG", u"QZ:/a"));
    struct stat st {};
    int fd = ::shm_open(QZ_Base::ShareMemObjectName("SMARTTAG").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kMinAreaSize));
}

TEST_F(ChannelTest, SmallerAreaMadeElsewhereGrowsAndNothingGoesPastIt) {
    // 512 bytes, as an older writer made it, holding a text that must be replaced.
    int fd = ::shm_open(QZ_Base::ShareMemObjectName("GETTAG").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 512), 0);
    ::close(fd);
    CCommandChannel channel;
    const std::u16string text = u"QZ:" + std::u16string(2000, u'x');
    ASSERT_TRUE(channel.WriteArea("GETTAG", text));
    EXPECT_EQ(AreaSize("GETTAG"), static_cast<off_t>(kMinAreaSize));
    EXPECT_EQ(ReadArea("GETTAG"), text);
}

TEST_F(ChannelTest, AreasOthersCanWriteOrOwnAreLeftUntouched) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    } cases[] = {
        {"mode 0666", 0666, false},
        {"group-writable", 0620, false},
        {"another owner", 0600, true},
    };
    for (const auto& c : cases) {
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give an area away
        SCOPED_TRACE(c.what);
        ::shm_unlink(QZ_Base::ShareMemObjectName("QZATTRIB").c_str());
        int fd = ::shm_open(QZ_Base::ShareMemObjectName("QZATTRIB").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4096), 0);
        ASSERT_EQ(::write(fd, "o\0l\0d\0\0\0", 8), 8);
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        }
        ::close(fd);

        CCommandChannel channel;
        EXPECT_FALSE(channel.WriteArea("QZATTRIB", u"QZ:/home/x"));
        EXPECT_FALSE(channel.WriteCommand("QZATTRIB", u"QZ:/home/x"));
        // Left as it was (qz's reader refuses such an area too).
        EXPECT_EQ(ReadArea("QZATTRIB"), u"");
        char old[8] = {};
        fd = ::shm_open(QZ_Base::ShareMemObjectName("QZATTRIB").c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::read(fd, old, sizeof old), 8);
        ::close(fd);
        EXPECT_EQ(std::string(old, 8), std::string("o\0l\0d\0\0\0", 8));
        EXPECT_EQ(AreaSize("QZATTRIB"), 4096);
        EXPECT_FALSE(AreaExists("GETTAG"));  // no trigger for a command that was not written
    }
}

TEST_F(ChannelTest, NamesAnAreaCannotHave) {
    CCommandChannel channel;
    EXPECT_FALSE(channel.WriteArea("", u"QZ:"));
    EXPECT_FALSE(channel.WriteArea("a/b", u"QZ:"));
    EXPECT_FALSE(channel.WriteArea(std::string(251, 'A'), u"QZ:"));
    EXPECT_FALSE(channel.WriteCommand("GETTAG", u"QZ:"));
}

// qz's poll: the trigger first, the command areas only when it was set.
std::u16string Poll(const std::string& word) {
    if (ReadArea("GETTAG", true).empty()) return std::u16string();
    return ReadArea(word, true);
}

// Polls between the command's two writes, as qz's watch may.
class PollingChannel : public CCommandChannel {
public:
    bool WriteArea(std::string_view name, std::u16string_view text) override {
        const bool ok = CCommandChannel::WriteArea(name, text);
        if (name != kTriggerArea) polledBetween = Poll(std::string(name));
        return ok;
    }
    std::u16string polledBetween = u"unset";
};

TEST_F(ChannelTest, PollBetweenTheTwoWritesStillTakesTheCommand) {
    PollingChannel channel;
    ASSERT_TRUE(channel.WriteCommand("SMARTASS", u"QZ:/srv/a.txt"));
    EXPECT_EQ(channel.polledBetween, u"");    // the trigger was not set yet
    EXPECT_EQ(Poll("SMARTASS"), u"QZ:/srv/a.txt");  // the next poll takes it
    EXPECT_EQ(Poll("SMARTASS"), u"");
}

TEST_F(ChannelTest, TextOutlivesTheWriter) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CCommandChannel channel;
        ::_exit(channel.WriteCommand("ADDMONITOR", u"QZ:/home/共享") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadArea("GETTAG"), u"QZ:/home/共享");
    EXPECT_EQ(ReadArea("ADDMONITOR"), u"QZ:/home/共享");
}

}  // namespace
