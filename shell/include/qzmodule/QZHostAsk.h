#pragma once
// The host's questions every module asks ("QZ" 1032, 1033, 1042), each safe with a null host.
#include <cstdint>
#include <string>

#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"

namespace qzhost {

// The signed-in user's id, 0 when the host does not answer.
inline uint32_t MyUserId(IQZApp* host) {
    tagUserInfo user;
    if (!host || !host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user)) return 0;
    return user.userid;
}

// The signed-in account's folder, ending with '/'; empty when the host does not answer.
inline std::u16string UserFolder(IQZApp* host) {
    std::u16string path;
    if (host) host->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &path);
    return path;
}

// True while the client is connected and signed in.
inline bool IsOnline(IQZApp* host) {
    int online = 0;
    if (host) host->Query(QZ_HOST_NAME, QZ_PARAM_ONLINE, nullptr, &online);
    return online != 0;
}

}  // namespace qzhost
