#pragma once
// A loopback file server over a folder: the messaging server's framing (validation type
// 100, the flag byte, its own deflate stream per connection) and the "XNS_FILE" transfer
// commands. Uploads land in <folder>/up_<fileid>; downloads read <folder>/<serverfilepath>.
// The script spoils the exchange on purpose.
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "msgserver/MsgServer.h"

namespace fileserver {

enum class Fault {
    kNone,
    kWrongPosition,   // the block's position is one past the asked one
    kLongLength,      // one byte more than asked, data included
    kLengthMismatch,  // the header's length is one more than the data
    kShortBlob,       // a blob of 5 bytes
    kAttribMismatch,  // "reqpos" differs from the block's header
};

struct Script {
    uint32_t uploadError = 0;    // "error" in the answer to "UPLOAD_REQ"
    uint32_t downloadError = 0;  // "error" in the answer to "DOWNLOAD_REQ"
    bool compress = false;       // every answer deflated on the connection's stream
    uint32_t requestLength = 65536;  // what the server asks of an uploader
    int requestsAhead = 1;           // requests it keeps in flight with an uploader
    int64_t firstUploadRequest = -1;  // position of the first request to an uploader (else 0)
    bool overAfterFirstBlock = false;  // "UPLOAD_OVER" right after the first block
    int dropAfterBlocks = -1;    // closes the connection once it has carried this many blocks
    int silentAfterBlocks = -1;  // answers nothing more once the connection carried this many
    int faultAtBlock = -1;       // the block (counted from 0 per connection) sent spoiled
    Fault fault = Fault::kNone;
    bool bomb = false;           // the first answer: a deflated frame of 1 MiB of zeros
    bool answerOver = true;      // answers the client's "DOWNLOAD_OVER"
    bool resumeUploads = false;  // an upload of a file id whose earlier upload broke off is
                                 // asked again from the end of the bytes that arrived
};

class FileServer {
public:
    explicit FileServer(std::string folder, Script script = {}, bool keepTraffic = true);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    uint16_t Port() const { return m_server.Port(); }
    msgserver::Server& Server() { return m_server; }
    void SetScript(const Script& script);
    std::string UploadPath(uint32_t fileId) const;
    // Called on the server's thread when an upload has all its bytes (file id, its path).
    void OnUploadDone(std::function<void(uint32_t, const std::string&)> hook);
    // Blocks moved, in both directions, over all connections.
    int Blocks() const { return m_blocks.load(); }
    // Bytes of an upload received in one run from its start (0 when none).
    uint64_t Received(uint32_t fileId);

private:
    struct Conn;
    Conn& ConnOf(size_t id);
    Script CurrentScript();
    void Answer(msgserver::Session& s, Conn& c, const CCmdPacket& p);
    void OnUploadReq(msgserver::Session& s, const CCmdPacket& p);
    void OnUploadData(msgserver::Session& s, const CCmdPacket& p);
    void AskUpload(msgserver::Session& s, Conn& c, const Script& sc);
    void OnDownload(msgserver::Session& s, const CCmdPacket& p, bool first);
    void OnDownloadOver(msgserver::Session& s, const CCmdPacket& p);
    void CountBlock(msgserver::Session& s, Conn& c);

    std::string m_folder;
    std::mutex m_lock;
    Script m_script;
    std::atomic<int> m_blocks{0};
    std::function<void(uint32_t, const std::string&)> m_uploadDone;
    std::vector<std::unique_ptr<Conn>> m_conns;
    std::map<uint32_t, uint64_t> m_received;  // file id -> end of the bytes in one run
    msgserver::Server m_server;
};

}  // namespace fileserver
