/*
 * Brokers file offers between a sender and its recipients without handling the file bytes. An
 * upload request gets a fresh id and leaves a pending offer; UploadFinished later takes that offer
 * out and sends it to one user or to the members of a group. Recipients that cannot be reached
 * have it kept per user until the relay's bind hook reports their next connection. The lists share
 * m_lock, which is released before a packet is pushed.
 */
#include "msgserver/FileOffers.h"

namespace msgserver {

FileOffers::FileOffers(Server& server, ChatRelay& relay, std::string fileHost, uint16_t filePort, uint32_t firstFileId)
    : m_server(server), m_relay(relay), m_host(std::move(fileHost)), m_port(filePort), m_nextId(firstFileId) {
    m_server.On("XNS_FILE", "UPLOAD_REQ", [this](Session& s, const CCmdPacket& p) { OnUploadReq(s, p); });
    m_server.On("XNS_FILE", "DOWNLOAD_OVER", [this](Session& s, const CCmdPacket& p) { OnDownloadOver(s, p); });
    m_relay.SetBindHook([this](uint32_t userid, size_t conn) { OnBind(userid, conn); });
}

// The hook's lambda holds this object's address, so it is cleared before the members go away.
FileOffers::~FileOffers() { m_relay.SetBindHook(nullptr); }

void FileOffers::OnBind(uint32_t userid, size_t conn) {
    std::vector<CCmdPacket> later;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_later.find(userid);
        if (it == m_later.end()) return;
        later = std::move(it->second);
        m_later.erase(it);
    }
    // The list was moved out under the lock, so each kept offer goes out once, in the order it was
    // stored.
    for (const CCmdPacket& offer : later) m_server.Push(conn, offer);
}

void FileOffers::OnUploadReq(Session& s, const CCmdPacket& p) {
    uint32_t fileId = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(p);
        fileId = m_nextId++;
        // From the sender and, below, to the asker from itself: the chat manager drops a
        // one-to-one packet without a sender.
        CCmdPacket offer("XNS_FILE", "DOWNLOAD_OFFLINE_FILE", p.GetFromUID(), p.GetAttribUL("recipient"));
        for (const char* k : {"filename", "filetype", "sendtype", "size", "recipient", "sender", "lasttime"})
            offer.PutAttrib(k, p.GetAttrib(k));
        offer.PutAttribUL("fileid", fileId);
        offer.PutAttrib("serverfilepath", "up_" + std::to_string(fileId));
        offer.PutAttrib("serverip", m_host);
        offer.PutAttribUL("serverport", m_port);
        offer.PutAttribUL("sendtime", p.GetAttribUL("lasttime"));
        // Stored before the reply goes out, so a caller that learns the id from the reply can
        // already finish the upload.
        m_pending[fileId] = offer;
    }
    CCmdPacket reply("XNS_FILE", "UPLOAD_REQ", p.GetFromUID(), p.GetFromUID());
    reply.PutAttribUL("fileid", fileId);
    reply.PutAttrib("severip", m_host);
    reply.PutAttribUL("serverport", m_port);
    reply.PutAttribUL("localfileid", p.GetAttribUL("localfileid"));
    reply.PutAttribUC("sendtype", p.GetAttribUC("sendtype"));
    reply.PutAttribUL("recipient", p.GetAttribUL("recipient"));  // the window it goes to
    m_server.Push(s.Id(), reply);
}

void FileOffers::OnDownloadOver(Session&, const CCmdPacket& p) {
    std::lock_guard<std::mutex> g(m_lock);
    m_over.push_back(p.GetAttribUL("fileid"));
}

// Returns false for an unknown id and for a second call with the same id, because the first call
// removes the pending entry.
bool FileOffers::UploadFinished(uint32_t fileId) {
    CCmdPacket offer;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_pending.find(fileId);
        if (it == m_pending.end()) return false;
        offer = it->second;
        m_pending.erase(it);
    }
    const uint8_t sendType = offer.GetAttribUC("sendtype");
    if (sendType == 2 || sendType == 3) {
        offer.SetCmd("DOWNLOAD_FILE");
        const uint32_t sender = offer.GetAttribUL("sender");
        // The stored offer is addressed to the group, so each member gets a copy with its own user
        // id. The sender is skipped.
        for (uint32_t member : m_relay.GroupMembers(sendType, offer.GetAttribUL("recipient"))) {
            if (member == sender) continue;
            CCmdPacket copy = offer;
            copy.SetToUID(member);
            PushOrKeep(member, copy);
        }
        return true;
    }
    PushOrKeep(offer.GetToUID(), offer);
    return true;
}

// Takes m_lock itself to store the offer, so callers must have released it.
void FileOffers::PushOrKeep(uint32_t userid, const CCmdPacket& offer) {
    size_t conn = 0;
    // A recipient whose link is gone, or who is not signed in, gets the offer at its next sign-in.
    if (m_relay.ConnOf(userid, conn) && !m_server.WaitClosed(conn, std::chrono::milliseconds(0))) {
        m_server.Push(conn, offer);
        return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_later[userid].push_back(offer);
}

std::vector<uint32_t> FileOffers::DownloadsOver() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_over;
}

std::vector<CCmdPacket> FileOffers::Requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

}  // namespace msgserver
