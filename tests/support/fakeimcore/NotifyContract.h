/*
 * Each test gets a fresh core, built by the traits over its own temporary folder. The tests set
 * the core's items and relay lists through the traits, then read the answers back through the
 * CHATMSGManagerNotify interface, so the same checks run on any core that has traits. Return
 * values and out parameters are checked separately, because a call can succeed and still answer
 * "not allowed" or 0.
 */
#pragma once
// What every IM core answers the chat library (CHATMSGManagerNotify), as a typed suite. A test
// program specialises notifycontract::NotifyTraits<Core> (Make, Notify, SetItem, SetRelays,
// FacePath, LastRequestCarriedOut) and instantiates the suite:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, NotifyContract, ::testing::Types<Core>);
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ImStoreFixture.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/QZText.h"

namespace notifycontract {

namespace fs = std::filesystem;

// Declared without a definition, so a core that has no specialisation fails to compile instead of
// running with defaults.
template <class Core>
struct NotifyTraits;

// One request of a chat window ("ulMsgID" = id) with its two values.
inline int ChatRequest(CHATMSGManagerNotify& notify, uint32_t id, uintptr_t first, uintptr_t second) {
    // The id travels inside the packet, while the two values go beside it as plain integers that
    // may hold a pointer.
    CCmdPacket r;
    r.PutAttribUL(kChatmsgRequestId, id);
    return notify.OnChatMsgRequest(r, first, second);
}

template <class Core>
class NotifyContract : public ::testing::Test {
protected:
    using Traits = NotifyTraits<Core>;
    // The fatal assertion matters: googletest skips the test body when SetUp fails fatally, so N()
    // never dereferences a null core.
    void SetUp() override {
        self.userid = 100;
        self.realname = "Self";
        core = Traits::Make(self, folder.Path());
        ASSERT_TRUE(core);
    }
    CHATMSGManagerNotify& N() { return Traits::Notify(*core); }
    int Request(uint32_t id, uintptr_t first, uintptr_t second) { return ChatRequest(N(), id, first, second); }

    // Members are destroyed in reverse order, so the core goes before the folder it was built on.
    // Keep folder declared ahead of core.
    imstore::TempFolder folder;
    tagUserInfo self;
    std::unique_ptr<Core> core;
};

TYPED_TEST_SUITE_P(NotifyContract);

TYPED_TEST_P(NotifyContract, FileSizeLimitsFromTheirItems) {
    // Items 1 to 4 select 50, 100, 300 and 500 MB; 0 and the values outside that range, 5 and -1,
    // give 0. The outputs start at 7, which no case expects, so an answer that was never written
    // fails.
    const std::pair<int, uint16_t> cases[] = {{0, 0}, {1, 50}, {2, 100}, {3, 300}, {4, 500}, {5, 0}, {-1, 0}};
    for (auto [value, mb] : cases) {
        TestFixture::Traits::SetItem(*this->core, 1079, value);
        TestFixture::Traits::SetItem(*this->core, 1080, value);
        uint16_t one = 7, two = 7;
        EXPECT_EQ(this->N().GetFileSizeLimit(one), 1);
        EXPECT_EQ(this->N().GetFileSizeLimit2(two), 1);
        EXPECT_EQ(one, mb) << value;
        EXPECT_EQ(two, mb) << value;
    }
}

// The value 2 tells the two rules apart: items 1084 and 1086 allow it, while the others allow
// exactly 1.
TYPED_TEST_P(NotifyContract, PermissionsAreTheValueOneOrWhereSaidNonZero) {
    using Op = int (CHATMSGManagerNotify::*)(bool&);
    struct Case {
        Op op;
        int item;
        bool nonZero;
    } cases[] = {
        {&CHATMSGManagerNotify::CanSendFile, 1056, false},
        {&CHATMSGManagerNotify::CanSendOnlineFile, 1057, false},
        {&CHATMSGManagerNotify::CanSendGroupFile, 1078, false},
        {&CHATMSGManagerNotify::CanCreateTempGroup, 1063, false},
        {&CHATMSGManagerNotify::CanUseRemoteHelp, 1066, false},
        {&CHATMSGManagerNotify::CanUseVideo, 1088, false},
        {&CHATMSGManagerNotify::CanSendMobileMsg, 1058, false},
        {&CHATMSGManagerNotify::CanUseWebHistory, 1084, true},
        {&CHATMSGManagerNotify::CanUseRvsAsk, 1086, true},
    };
    for (const Case& c : cases) {
        for (int value : {0, 1, 2}) {
            TestFixture::Traits::SetItem(*this->core, c.item, value);
            // Starts as the opposite of the right answer for 0 and 1: with value 1 it begins false
            // and must become true.
            bool allowed = !(value == 1);
            EXPECT_EQ((this->N().*c.op)(allowed), 1);
            EXPECT_EQ(allowed, c.nonZero ? value != 0 : value == 1) << c.item << " " << value;
        }
    }
    // This one gives its answer as the return value and has no out parameter, so it can't join the
    // table above.
    for (int value : {0, 1, 2}) {
        TestFixture::Traits::SetItem(*this->core, 1089, value);
        EXPECT_EQ(this->N().CanUsePhoneMeeting(), value == 1 ? 1 : 0);
    }
    // The member limit: 0 means none.
    for (int value : {0, 3, 500}) {
        TestFixture::Traits::SetItem(*this->core, 1064, value);
        uint32_t limit = 99;
        EXPECT_EQ(this->N().GetTempGroupMemberLimit(limit), 1);
        EXPECT_EQ(limit, static_cast<uint32_t>(value));
    }
}

// The picture counts as ready only when its file exists and no ".tmp" file stands beside it. Until
// then the call returns 0 and must leave the caller's path as it was.
TYPED_TEST_P(NotifyContract, AFacePictureStillDownloadingIsNotGiven) {
    const std::string face = TestFixture::Traits::FacePath(*this->core, 7);
    std::u16string path = u"untouched";
    EXPECT_EQ(this->N().GetUserFacePath(7, path), 0);
    EXPECT_EQ(path, u"untouched");
    fs::create_directories(fs::path(face).parent_path());
    std::ofstream(face) << "png";
    std::ofstream(face + ".tmp") << "partial";
    EXPECT_EQ(this->N().GetUserFacePath(7, path), 0);
    EXPECT_EQ(path, u"untouched");
    // Removing the ".tmp" file is the only change before the answer turns to 1.
    fs::remove(face + ".tmp");
    EXPECT_EQ(this->N().GetUserFacePath(7, path), 1);
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(path), face);
}

// The caller passes the index it is at and gets back the index it moved to: in a list of three, 0
// leads to 1 and 2 leads back to 0. A list of one leads from 0 to 0, and an empty list gives -1.
TYPED_TEST_P(NotifyContract, RelayListsWrapAround) {
    tagMcuServerAddr r1, r2, r3;
    r1.sip0 = "10.0.0.1";
    r2.sip0 = "10.0.0.2";
    r3.sip0 = "10.0.0.3";
    tagMcuServerAddr out;
    TestFixture::Traits::SetRelays(*this->core, {}, {});
    EXPECT_EQ(this->N().GetFirstJoinMcu(out), -1);
    EXPECT_EQ(this->N().GetFirstCreateMcu(out), -1);
    TestFixture::Traits::SetRelays(*this->core, {r1, r2, r3}, {r3});
    EXPECT_EQ(this->N().GetFirstJoinMcu(out), 0);
    EXPECT_EQ(out.sip0, "10.0.0.1");
    EXPECT_EQ(this->N().GetNextJoinMcu(out, 0), 1);
    EXPECT_EQ(out.sip0, "10.0.0.2");
    EXPECT_EQ(this->N().GetNextJoinMcu(out, 2), 0);
    EXPECT_EQ(out.sip0, "10.0.0.1");
    EXPECT_EQ(this->N().GetFirstCreateMcu(out), 0);
    EXPECT_EQ(out.sip0, "10.0.0.3");
    EXPECT_EQ(this->N().GetNextCreateMcu(out, 0), 0);
    EXPECT_EQ(out.sip0, "10.0.0.3");
}

TYPED_TEST_P(NotifyContract, FoldersExistAndEndWithASeparator) {
    using Op = int (CHATMSGManagerNotify::*)(std::u16string&);
    for (Op op : {&CHATMSGManagerNotify::GetFileCacheDir, &CHATMSGManagerNotify::GetMainDir,
                  &CHATMSGManagerNotify::GetImageCacheDir, &CHATMSGManagerNotify::GetUserDir,
                  &CHATMSGManagerNotify::GetUserDirAlias}) {
        std::u16string dir;
        EXPECT_EQ((this->N().*op)(dir), 1);
        // Fatal, because back() on an empty string is undefined.
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(dir.back(), u'/');
        EXPECT_TRUE(fs::is_directory(QZ_Base::UnicodeToUtf8(dir)));
    }
    std::u16string a, b;
    this->N().GetUserDir(a);
    this->N().GetUserDirAlias(b);
    EXPECT_EQ(a, b);
    tagUserInfo me;
    EXPECT_EQ(this->N().GetLocalUserInfo(me), 1);
    EXPECT_EQ(me.userid, 100u);
}

// The return value is 0 whether or not the request was carried out, so the gate shows only through
// LastRequestCarriedOut. Setting item 1089 to 1 opens the phone meeting request but leaves the
// mobile message request closed.
TYPED_TEST_P(NotifyContract, RequestsAnswerZeroAndGatedOnesNeedTheirItem) {
    EXPECT_EQ(this->Request(CHATMSG_REQ_PHONEMEETING, 3, 7), 0);
    EXPECT_FALSE(TestFixture::Traits::LastRequestCarriedOut(*this->core));
    TestFixture::Traits::SetItem(*this->core, 1089, 1);
    EXPECT_EQ(this->Request(CHATMSG_REQ_PHONEMEETING, 3, 7), 0);
    EXPECT_TRUE(TestFixture::Traits::LastRequestCarriedOut(*this->core));
    EXPECT_EQ(this->Request(CHATMSG_REQ_MOBILEMSG, 3, 7), 0);
    EXPECT_FALSE(TestFixture::Traits::LastRequestCarriedOut(*this->core));
    // A packet to send without a link is dropped quietly.
    CCmdPacket p("XNS_IM", "MESSAGE", 100, 7);
    // The packet goes as a pointer in the second value and stays owned by the test.
    EXPECT_EQ(this->Request(CHATMSG_REQ_SENDPACKET, 0, reinterpret_cast<uintptr_t>(&p)), 0);
}

// A new test must be named here as well; googletest aborts with an error when a defined test is
// missing from the list.
REGISTER_TYPED_TEST_SUITE_P(NotifyContract, FileSizeLimitsFromTheirItems, PermissionsAreTheValueOneOrWhereSaidNonZero,
                            AFacePictureStillDownloadingIsNotGiven, RelayListsWrapAround,
                            FoldersExistAndEndWithASeparator, RequestsAnswerZeroAndGatedOnesNeedTheirItem);

}  // namespace notifycontract
