#pragma once
// The messaging server's organisation service: answers "XNS_DEPART" / "UPDATE_STRUCTURE"
// with the burst of a generated organisation. A request with "updatetime" 0 or older than
// the organisation's stamp gets every item between ROOT_DEPART_ITEM_BEGIN and
// ROOT_DEPART_ITEM_END (with "updatetime" and "usertime"); a current one gets
// UPDATE_STRUCTURE_BEGIN, the items changed since its stamps, UPDATE_STRUCTURE_END. Both
// end with the user status batch. A full request ("requestfile" 1) may instead be told to
// fetch the organisation store as a file: UPDATE_STRUCTURE with "rec" = "download", which
// the service then answers on "XNS_FILE" / "DOWNLOAD_REQ" with the file server's address.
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
    // One item (a packet named as the server sends it: DEPART_ITEM, USER_ITEM,
    // ENTERPRISE_NOTICE, ENTERPRISE_INDEX, DEPARTMENT_INDEX, ...) changed at the stamp, which
    // becomes the organisation's ("usertime" for USER_ITEM, else "updatetime").
    void Change(CCmdPacket item, uint32_t stamp);
    // Full requests are answered with "rec" = "download"; DOWNLOAD_REQ of "structural.db"
    // with the file server's port and the name of the file there (empty: off).
    void AnswerWithFile(uint16_t fileServerPort, const std::string& serverFile, uint32_t size);
    // The status batch gives the users these presences (by user id) instead of the
    // organisation's.
    void SetPresenceOf(std::function<std::map<uint32_t, uint8_t>()> presences);
    // Called on the server thread after each answer with the user and the number of packets.
    void OnAnswered(std::function<void(uint32_t userid, size_t packets)> observer);

    // The packets of one answer.
    std::vector<CCmdPacket> Burst(uint32_t userid, uint32_t updatetime, uint32_t usertime = 0);

private:
    struct Changed {
        CCmdPacket item;
        uint32_t stamp;
    };
    void OnUpdate(Session& s, const CCmdPacket& p);
    void OnDownloadReq(Session& s, const CCmdPacket& p);

    orgfixture::Org m_org;
    std::mutex m_lock;
    std::vector<Changed> m_changes;
    uint32_t m_structTime = 0, m_userTime = 0;  // the newest changes' stamps
    uint16_t m_filePort = 0;
    std::string m_serverFile;
    uint32_t m_fileSize = 0;
    size_t m_dropAfter = 0;
    bool m_neverClose = false;
    std::function<std::map<uint32_t, uint8_t>()> m_presence;
    std::function<void(uint32_t, size_t)> m_answered;
    std::vector<CCmdPacket> m_requests;
};

// The packets of the answer to a user's request with that "updatetime" (no changes); the
// status batch gives the users named in `presence` those presences.
std::vector<CCmdPacket> StructureBurst(const orgfixture::Org& org, uint32_t userid, uint32_t updatetime,
                                       const std::map<uint32_t, uint8_t>* presence = nullptr);
// A user item as the server sends it.
CCmdPacket UserItemPacket(const tagUserInfo& user);

}  // namespace msgserver
