#pragma once
// The messaging server's side of "XNS_FILE" for the loopback tests: an "UPLOAD_REQ" is
// answered with a new "fileid", the file server's "severip" and "serverport", the client's
// "localfileid", "sendtype" and "recipient"; once the file server reports that upload complete
// (UploadFinished), its recipient gets "DOWNLOAD_OFFLINE_FILE", at once when bound to a
// connection, else when it signs in.
// An upload for a work group ("sendtype" 2) or a temporary group (3) is offered as
// "DOWNLOAD_FILE" to every other member of the group ("recipient" the group id, file type 2
// for pictures); members not bound then, or whose link has closed, get it when they sign in.
// "DOWNLOAD_OVER" is recorded.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"

namespace msgserver {

class FileOffers {
public:
    FileOffers(Server& server, ChatRelay& relay, std::string fileHost, uint16_t filePort, uint32_t firstFileId = 9000);
    ~FileOffers();
    FileOffers(const FileOffers&) = delete;
    FileOffers& operator=(const FileOffers&) = delete;

    // From the file server's thread or the test's; false for an unknown file id.
    bool UploadFinished(uint32_t fileId);
    std::vector<uint32_t> DownloadsOver();
    std::vector<CCmdPacket> Requests();

private:
    void OnUploadReq(Session& s, const CCmdPacket& p);
    void OnDownloadOver(Session& s, const CCmdPacket& p);
    void OnBind(uint32_t userid, size_t conn);
    // To the user's live link, else kept for its next sign-in.
    void PushOrKeep(uint32_t userid, const CCmdPacket& offer);

    Server& m_server;
    ChatRelay& m_relay;
    std::string m_host;
    uint16_t m_port;
    std::mutex m_lock;
    uint32_t m_nextId;
    std::map<uint32_t, CCmdPacket> m_pending;  // file id -> offer for the recipient
    std::map<uint32_t, std::vector<CCmdPacket>> m_later;  // offers for users not bound
    std::vector<uint32_t> m_over;
    std::vector<CCmdPacket> m_requests;
};

}  // namespace msgserver
