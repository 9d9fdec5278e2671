/*
 * Answers XNS_FILE upload and download commands from files in one folder, and misbehaves where its
 * Script says so. UPLOAD_REQ opens the target and asks for a first range; each accepted
 * UPLOAD_DATA block is written at its position and leads to another request or to UPLOAD_OVER.
 * DOWNLOAD_REQ opens the file that later DOWNLOAD_DATA requests on the same connection read from,
 * so it has to come first. Per-connection state sits in a Conn found by session id. Every reply
 * goes through Answer, which may withhold or replace it, and CountBlock advances the counter that
 * the script's limits are compared with.
 */
#include "fileserver/FileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fileserver {

namespace {

void PutLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetLE32(const char* p) {
    // The unsigned view keeps bytes of 0x80 and above from sign-extending into the higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

// The same eight bytes head every data block: position, then length, both little-endian. Position
// 256 with length 16 gives 00 01 00 00 10 00 00 00.
std::string Request(uint32_t pos, uint32_t len) {
    std::string r(8, '\0');
    PutLE32(&r[0], pos);
    PutLE32(&r[4], len);
    return r;
}

// A deflated frame (flag 1, a fresh stream) that inflates to n zero bytes.
std::string BombFrame(size_t n) {
    std::vector<unsigned char> zeros(n, 0);
    z_stream z{};
    deflateInit(&z, 9);
    // deflateBound is meant for a finishing call, so the extra bytes leave room for the sync flush
    // marker.
    std::vector<unsigned char> out(deflateBound(&z, n) + 64);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A sync flush ends the output on a byte boundary without closing the stream, so the receiver
    // can inflate the whole frame at once.
    deflate(&z, Z_SYNC_FLUSH);
    std::string frame(1, '\1');
    frame.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    deflateEnd(&z);
    return frame;
}

// The name is appended to the folder path, so separators and dot names are refused to keep the
// lookup among the folder's direct entries. An embedded NUL would cut the path short at c_str().
bool PlainName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos && n.find('\0') == std::string::npos;
}

}  // namespace

// What one session has done so far. The descriptor is owned here and shared by uploads and
// downloads, with -1 meaning none, so starting either one closes what the other left open.
struct FileServer::Conn {
    int blocks = 0;
    bool answered = false;
    bool dropped = false;
    // Upload in progress.
    int fd = -1;
    uint32_t fileId = 0;
    uint64_t size = 0;
    uint64_t asked = 0;  // end of what has been asked of the uploader
    std::string block;
    ~Conn() {
        if (fd >= 0) ::close(fd);
    }
};

FileServer::FileServer(std::string folder, Script script, bool keepTraffic)
    : m_folder(std::move(folder)), m_script(script), m_server([&] {
          msgserver::Server::Options o;
          o.keepTraffic = keepTraffic;
          return o;
      }()) {
    m_server.On("XNS_FILE", "UPLOAD_REQ", [this](msgserver::Session& s, const CCmdPacket& p) { OnUploadReq(s, p); });
    m_server.On("XNS_FILE", "UPLOAD_DATA", [this](msgserver::Session& s, const CCmdPacket& p) { OnUploadData(s, p); });
    m_server.On("XNS_FILE", "DOWNLOAD_REQ", [this](msgserver::Session& s, const CCmdPacket& p) { OnDownload(s, p, true); });
    m_server.On("XNS_FILE", "DOWNLOAD_DATA", [this](msgserver::Session& s, const CCmdPacket& p) { OnDownload(s, p, false); });
    m_server.On("XNS_FILE", "DOWNLOAD_OVER", [this](msgserver::Session& s, const CCmdPacket& p) { OnDownloadOver(s, p); });
    // A connection that ends leaves no file open behind it.
    m_server.OnClosed([this](size_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        // A session that sent no file command may have no Conn, so its id can lie past the end of
        // the list.
        if (id >= m_conns.size()) return;
        Conn& c = *m_conns[id];
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
        // The Conn stays in the list after its session ends; swapping with an empty string gives
        // back the buffer's capacity, which clear() would keep.
        std::string().swap(c.block);
    });
}

FileServer::~FileServer() = default;

void FileServer::SetScript(const Script& script) {
    std::lock_guard<std::mutex> g(m_lock);
    m_script = script;
}

// Returns a copy, so a handler keeps one consistent script even if SetScript runs meanwhile.
// Answer and CountBlock take a fresh copy of their own.
Script FileServer::CurrentScript() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_script;
}

uint64_t FileServer::Received(uint32_t fileId) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_received.find(fileId);
    return it == m_received.end() ? 0 : it->second;
}

std::string FileServer::UploadPath(uint32_t fileId) const { return m_folder + "/up_" + std::to_string(fileId); }

// Session ids index the list directly, and gaps are filled on the way. The Conn objects are
// allocated separately, so the returned reference stays valid when the list grows after the lock
// is released.
FileServer::Conn& FileServer::ConnOf(size_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    while (m_conns.size() <= id) m_conns.push_back(std::make_unique<Conn>());
    return *m_conns[id];
}

void FileServer::Answer(msgserver::Session& s, Conn& c, const CCmdPacket& p) {
    if (c.dropped) return;
    const Script sc = CurrentScript();
    // Uploads count a block before answering it and downloads after. With silentAfterBlocks at 1,
    // a download still gets its first block, while an uploader gets no reply to its first one. A
    // negative value turns the limit off.
    if (sc.silentAfterBlocks >= 0 && c.blocks >= sc.silentAfterBlocks) return;
    // The bomb takes the place of the connection's first answer only; it inflates to 1 MiB of
    // zeros.
    if (sc.bomb && !c.answered) {
        c.answered = true;
        s.SendFrame(BombFrame(1u << 20));
        return;
    }
    c.answered = true;
    s.Reply(p, sc.compress);
}

void FileServer::CountBlock(msgserver::Session& s, Conn& c) {
    ++m_blocks;
    ++c.blocks;
    const Script sc = CurrentScript();
    // The dropped flag makes Close run once and mutes later calls to Answer. An upload block that
    // reaches the limit is therefore stored but not answered.
    if (sc.dropAfterBlocks >= 0 && c.blocks >= sc.dropAfterBlocks && !c.dropped) {
        c.dropped = true;
        s.Close();
    }
}

void FileServer::OnUploadReq(msgserver::Session& s, const CCmdPacket& p) {
    Conn& c = ConnOf(s.Id());
    const Script sc = CurrentScript();
    CCmdPacket a("XNS_FILE", "UPLOAD_REQ", 0, 0);
    if (sc.uploadError) {
        a.PutAttribUL("error", sc.uploadError);
        Answer(s, c, a);
        return;
    }
    c.fileId = p.GetAttribUL("fileid");
    c.size = p.GetAttribUL("size");
    if (c.fd >= 0) ::close(c.fd);
    uint64_t resume = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_received.find(c.fileId);
        // Resuming needs a partial count: 300 of 1000 bytes continue at 300, while 0 or 1000
        // starts over with a truncated file and a count of 0.
        if (sc.resumeUploads && it != m_received.end() && it->second < c.size) resume = it->second;
        if (!resume) m_received[c.fileId] = 0;
    }
    c.fd = ::open(UploadPath(c.fileId).c_str(), O_RDWR | O_CREAT | (resume ? 0 : O_TRUNC) | O_CLOEXEC, 0600);
    // The file gets its full announced size at once, so blocks can be written at any position. If
    // that fails, the descriptor goes back to -1 and OnUploadData ignores the blocks.
    if (c.fd >= 0 && ftruncate(c.fd, static_cast<off_t>(c.size)) != 0) {
        ::close(c.fd);
        c.fd = -1;
    }
    const uint32_t pos = resume ? static_cast<uint32_t>(resume)
                                : sc.firstUploadRequest >= 0 ? static_cast<uint32_t>(sc.firstUploadRequest) : 0;
    const uint32_t len = sc.requestLength;
    a.PutAttribUL("reqpos", pos);
    a.PutAttribUL("reqlength", len);
    const std::string req = Request(pos, len);
    a.PutAttribDT(req.data(), static_cast<int>(req.size()));
    Answer(s, c, a);
    // With a start of 0, a length of 100 and requestsAhead at 3, the answer above asks for 0 and
    // the loop for 100 and 200, leaving asked at 300. AskUpload stops once asked reaches the file
    // size.
    c.asked = uint64_t(pos) + len;
    for (int i = 1; i < sc.requestsAhead; ++i) AskUpload(s, c, sc);
}

// One more request of an upload, after what was asked so far, while the file has more.
void FileServer::AskUpload(msgserver::Session& s, Conn& c, const Script& sc) {
    if (c.asked >= c.size) return;
    CCmdPacket a("XNS_FILE", "UPLOAD_DATA", 0, 0);
    const uint32_t npos = static_cast<uint32_t>(c.asked);
    a.PutAttribUL("reqpos", npos);
    a.PutAttribUL("reqlength", sc.requestLength);
    const std::string req = Request(npos, sc.requestLength);
    a.PutAttribDT(req.data(), static_cast<int>(req.size()));
    Answer(s, c, a);
    c.asked += sc.requestLength;
}

void FileServer::OnUploadData(msgserver::Session& s, const CCmdPacket& p) {
    Conn& c = ConnOf(s.Id());
    const Script sc = CurrentScript();
    int len = 0;
    const char* blob = p.GetAttribDT(len);
    if (!blob || len < 8 || c.fd < 0) return;
    const uint32_t pos = GetLE32(blob);
    const uint32_t n = GetLE32(blob + 4);
    // The sums are done in 64 bits, because a length near 4 GiB would wrap in 32 bits and pass
    // both checks.
    if (uint64_t(n) + 8 != uint64_t(len) || uint64_t(pos) + n > c.size) return;
    if (pwrite(c.fd, blob + 8, n, static_cast<off_t>(pos)) != static_cast<ssize_t>(n)) return;
    const uint64_t next = uint64_t(pos) + n;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto& end = m_received[c.fileId];
        // The count covers only an unbroken run from the start: a block beyond its end is written
        // to the file but does not move it.
        if (pos == end) end = next;
    }
    CountBlock(s, c);
    if (next >= c.size || sc.overAfterFirstBlock) {
        ::close(c.fd);
        c.fd = -1;
        std::function<void(uint32_t, const std::string&)> hook;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The hook is copied under the lock and called outside it, so it may itself call
            // methods that lock, such as Received.
            hook = m_uploadDone;
        }
        // The hook runs before UPLOAD_OVER is sent, so its work is done when the uploader learns
        // of the end. An upload cut short by overAfterFirstBlock does not trigger it.
        if (hook && next >= c.size) hook(c.fileId, UploadPath(c.fileId));
        Answer(s, c, CCmdPacket("XNS_FILE", "UPLOAD_OVER", 0, 0));
        return;
    }
    if (sc.requestsAhead > 1) {
        AskUpload(s, c, sc);  // the one that keeps as many in flight
        return;
    }
    CCmdPacket a("XNS_FILE", "UPLOAD_DATA", 0, 0);
    const uint32_t npos = static_cast<uint32_t>(next);
    a.PutAttribUL("reqpos", npos);
    a.PutAttribUL("reqlength", sc.requestLength);
    const std::string req = Request(npos, sc.requestLength);
    a.PutAttribDT(req.data(), static_cast<int>(req.size()));
    Answer(s, c, a);
}

void FileServer::OnDownload(msgserver::Session& s, const CCmdPacket& p, bool first) {
    Conn& c = ConnOf(s.Id());
    const Script sc = CurrentScript();
    const char* cmd = first ? "DOWNLOAD_REQ" : "DOWNLOAD_DATA";
    CCmdPacket a("XNS_FILE", cmd, 0, 0);
    if (first && sc.downloadError) {
        a.PutAttribUL("error", sc.downloadError);
        Answer(s, c, a);
        return;
    }
    uint32_t pos = p.GetAttribUL("reqpos");
    uint32_t want = p.GetAttribUL("reqlength");
    int blen = 0;
    const char* blob = p.GetAttribDT(blen);
    // The attributes take precedence; the blob is read only when both of them are 0.
    if (pos == 0 && want == 0 && blob && blen >= 8) {
        pos = GetLE32(blob);
        want = GetLE32(blob + 4);
    }
    const std::string name = p.GetAttrib("serverfilepath");
    if (first) {
        if (!PlainName(name)) {
            a.PutAttribUL("error", 404);
            Answer(s, c, a);
            return;
        }
        std::lock_guard<std::mutex> g(m_lock);
        if (c.fd >= 0) ::close(c.fd);
        c.fd = ::open((m_folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    }
    // DOWNLOAD_DATA with no file open on the connection also ends here.
    if (c.fd < 0) {
        a.PutAttribUL("error", 404);
        Answer(s, c, a);
        return;
    }
    struct stat st {};
    fstat(c.fd, &st);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The range is clipped to the file: at size 1000, a request for 200 bytes at 900 gives 100,
    // and one at or past the end gives 0, which is answered with a bare header.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(want, pos < size ? size - pos : 0));
    // The connection's block buffer: sized once, read into at every request.
    std::string& block = c.block;
    block.resize(8 + size_t(n));
    if (n && pread(c.fd, &block[8], n, static_cast<off_t>(pos)) != static_cast<ssize_t>(n)) return;
    uint32_t hpos = pos, hlen = n;
    // Blocks are numbered from 0 here, because CountBlock runs after the reply. For 100 bytes at
    // position 0, kLongLength claims 101 and sends 101, while kLengthMismatch claims 101 but sends
    // 100.
    if (c.blocks == sc.faultAtBlock) {
        switch (sc.fault) {
        case Fault::kWrongPosition: hpos = pos + 1; break;
        case Fault::kLongLength: hlen = n + 1; block.push_back('x'); break;
        case Fault::kLengthMismatch: hlen = n + 1; break;
        case Fault::kShortBlob: block.resize(5); break;
        case Fault::kAttribMismatch: break;
        case Fault::kNone: break;
        }
    }
    // kShortBlob leaves five bytes, too few to hold the header.
    if (block.size() >= 8) {
        PutLE32(&block[0], hpos);
        PutLE32(&block[4], hlen);
    }
    a.PutAttribUL("reqpos", sc.fault == Fault::kAttribMismatch && c.blocks == sc.faultAtBlock ? hpos + 7 : hpos);
    a.PutAttribUL("reqlength", hlen);
    a.PutAttribDT(block.data(), static_cast<int>(block.size()));
    Answer(s, c, a);
    CountBlock(s, c);
}

void FileServer::OnUploadDone(std::function<void(uint32_t, const std::string&)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_uploadDone = std::move(hook);
}

void FileServer::OnDownloadOver(msgserver::Session& s, const CCmdPacket&) {
    Conn& c = ConnOf(s.Id());
    // The descriptor stays open here; the next transfer or the end of the connection closes it.
    if (!CurrentScript().answerOver) return;
    Answer(s, c, CCmdPacket("XNS_FILE", "DOWNLOAD_OVER", 0, 0));
}

}  // namespace fileserver
