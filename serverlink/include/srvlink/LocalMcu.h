#pragma once
// The local media-relay manager that the server link starts once per link. The relay
// library provides it; until one is registered no relay is started and the session
// information reports UDP port 0.
#include <cstdint>

class ILocalMcuMgr {
public:
    // Stops the relay's thread, releases its sockets and deletes it; invalid afterwards.
    virtual void Release() = 0;
    // Local port of the relay's UDP endpoint, 0 when it has none.
    virtual uint16_t GetUdpPort() = 0;

protected:
    virtual ~ILocalMcuMgr() = default;
};

// CreateLocalMcuMgr's form: the port is only logged; null when the relay cannot start.
using CreateLocalMcuMgrFn = ILocalMcuMgr* (*)(uint16_t port);

namespace srvlink {
// Read when a link first needs its relay; null (the default) starts none.
void SetLocalMcuFactory(CreateLocalMcuMgrFn factory);
CreateLocalMcuMgrFn GetLocalMcuFactory();
}  // namespace srvlink
