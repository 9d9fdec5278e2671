#pragma once
// The host of the network-disk tests: the signed-in user 42 ("Me"), the user-data folder and
// every packet handed to "talkhub" for sending kept in a list.
#include <string>
#include <vector>

#include "ImKit.h"
#include "qzbase/CmdPacket.h"

namespace cloudtest {

inline void SetUpRecordingHost(imkit::FakeHost& host, const std::u16string& folder, std::vector<CCmdPacket>& sent) {
    tagUserInfo user;
    user.userid = 42;
    user.realname = "Me";
    host.SetUser(user);
    host.SetText(1033, folder);
    host.OnModuleMsg([&sent](tagModuleMsg* m) {
        if (m->msgId == 3028 && m->param2) sent.push_back(*reinterpret_cast<const CCmdPacket*>(m->param2));
        return 1;
    });
}

}  // namespace cloudtest
