// The public header stands on its own: this file includes nothing before it.
#include "chatmsg/CHATMSGManager.h"

#include <gtest/gtest.h>

#include <type_traits>

// The static_asserts stop the build when a number, an abstract class or the type alias changes.
// Only the two checks at the end need a run, and the last one goes through std::string to compare
// characters instead of pointers.
TEST(ChatmsgHeader, EventsAndRequestsKeepTheirNumbers) {
    static_assert(CHATMSG_USER_CMDPACKET == 1 && CHATMSG_ONLOST_USERMSG == 17 && CHATMSG_LOGINSUCCESS == 21);
    static_assert(CHATMSG_REQ_MOBILEMSG == 3025 && CHATMSG_REQ_SENDPACKET == 4025 && CHATMSG_REQ_TOPWINDOW == 4138 &&
                  CHATMSG_REQ_GETUSERITEM == 4140);
    static_assert(std::is_abstract_v<CHATMSGManagerNotify> && std::is_abstract_v<CHATMSGManager>);
    static_assert(std::is_same_v<tagLostMsgInfo, tagSendCmdPacket>);
    tagInviteItem item;
    EXPECT_EQ(item.type, kInviteUser);
    EXPECT_EQ(std::string(kChatmsgRecMsg), "_ChatmsgRecMsg");
}
