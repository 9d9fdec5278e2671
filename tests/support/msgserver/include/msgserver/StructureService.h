#pragma once
// The messaging server's organisation service: answers "XNS_DEPART" / "UPDATE_STRUCTURE"
// with the burst of a generated organisation. A request with "updatetime" 0 or older than
// the organisation's stamp gets every item between ROOT_DEPART_ITEM_BEGIN and
// ROOT_DEPART_ITEM_END (with "updatetime" and "usertime"); a current one gets an empty
// UPDATE_STRUCTURE_BEGIN / UPDATE_STRUCTURE_END. Both end with the user status batch.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "OrgFixture.h"
#include "msgserver/MsgServer.h"

namespace msgserver {

class StructureService {
public:
    // Registers the handler on the server; the server must be stopped before this goes.
    StructureService(Server& server, orgfixture::Org org);

    // The next bursts stop after this many items and close the connection (0: never).
    void DropAfter(size_t items);
    // The next bursts send their items but never the closing packet nor the status batch.
    void NeverClose(bool on);
    std::vector<CCmdPacket> Requests();
    // The status batch gives the users these presences (by user id) instead of the
    // organisation's.
    void SetPresenceOf(std::function<std::map<uint32_t, uint8_t>()> presences);
    // Called on the server thread after each answer with the user and the number of packets.
    void OnAnswered(std::function<void(uint32_t userid, size_t packets)> observer);

    // The packets of one answer.
    std::vector<CCmdPacket> Burst(uint32_t userid, uint32_t updatetime) const;

private:
    void OnUpdate(Session& s, const CCmdPacket& p);

    orgfixture::Org m_org;
    std::mutex m_lock;
    size_t m_dropAfter = 0;
    bool m_neverClose = false;
    std::function<std::map<uint32_t, uint8_t>()> m_presence;
    std::function<void(uint32_t, size_t)> m_answered;
    std::vector<CCmdPacket> m_requests;
};

// The packets of the answer to a user's request with that "updatetime".
std::vector<CCmdPacket> StructureBurst(const orgfixture::Org& org, uint32_t userid, uint32_t updatetime);
// A user item as the server sends it.
CCmdPacket UserItemPacket(const tagUserInfo& user);

}  // namespace msgserver
