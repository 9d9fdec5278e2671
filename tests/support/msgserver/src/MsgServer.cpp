#include "msgserver/MsgServer.h"

#include <ctime>

#include <zlib.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include <boost/asio.hpp>

namespace msgserver {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr uint32_t kMaxFrame = 66560;
// 64 MiB for one inflated packet. Decode tests it after each 16 KiB chunk, so a body can pass it
// by at most one chunk before it is refused.
constexpr size_t kMaxInflated = 64u << 20;
}  // namespace

std::string Be32(uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    return std::string(b, 4);
}

uint32_t ReadBe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

std::string ValidationHeader(uint32_t type, const std::string& data) {
    return Be32(type) + Be32(static_cast<uint32_t>(data.size())) + data;
}

std::string Frame(const std::string& payload) { return Be32(static_cast<uint32_t>(payload.size())) + payload; }

std::string PacketBytes(const CCmdPacket& packet) {
    const std::vector<char> b = packet.GetData();
    return std::string(b.data(), b.size());
}

namespace {
// A plain frame of one packet: the length, the flag byte on a messaging link, the packet.
std::string PlainFrame(const CCmdPacket& packet, bool messaging) {
    const std::vector<char> b = packet.GetData();
    // The flag byte counts as payload: a 10-byte packet on a messaging link is announced as 11 and
    // takes 15 bytes with the length.
    const size_t payload = b.size() + (messaging ? 1 : 0);
    std::string f;
    f.reserve(4 + payload);
    f = Be32(static_cast<uint32_t>(payload));
    if (messaging) f.push_back('\0');
    f.append(b.data(), b.size());
    return f;
}
}  // namespace

CCmdPacket C2NReply(const std::string& ip, const std::string& port, const std::string& time,
                    const std::string& errcode) {
    CCmdPacket p("XNS_C2N", "CONNECT", 0, 0);
    // Put in even when empty, while an empty ip, port or time leaves its attribute out.
    p.PutAttrib("errcode", errcode);
    if (!ip.empty()) p.PutAttrib("ip", ip);
    if (!port.empty()) p.PutAttrib("port", port);
    if (!time.empty()) p.PutAttrib("time", time);
    return p;
}

// What the server keeps of one connection; the stream parts belong to the server thread,
// the record to the lock.
struct Conn {
    explicit Conn(asio::io_context& io, size_t n) : socket(io), id(n) {}
    ~Conn() {
        if (deflating) deflateEnd(&deflater);
        if (inflating) inflateEnd(&inflater);
    }
    tcp::socket socket;
    size_t id;
    std::vector<char> readBuf = std::vector<char>(256 * 1024);  // more than a block frame: one read takes it whole
    // Received bytes that did not yet make a whole unit, kept until a later read completes them.
    std::string held;
    size_t heldPos = 0;  // bytes of `held` already taken
    bool gotHeader = false;
    // The front string is the buffer of the write under way, so it must stay in place until the
    // completion handler pops it; new frames join at the back.
    std::deque<std::string> out;
    bool writing = false;
    bool open = true;
    // One stream for the whole connection: a later packet may refer back to earlier ones, so
    // packets must be written in the order they were deflated.
    z_stream deflater{};
    bool deflating = false;
    z_stream inflater{};
    bool inflating = false;
    // Record, under the core's lock.
    std::optional<std::pair<uint32_t, std::string>> header;
    std::vector<std::string> frames;
    std::vector<CCmdPacket> packets;
    std::string received;
    bool closed = false;
    bool malformed = false;
};

// Holds the io_context, its thread and the connections behind both Server and Session. Connections
// are appended and never removed, so an id is an index that stays valid, and a record can be read
// after its connection has ended.
class ServerCore {
public:
    explicit ServerCore(Server::Options o) : m_options(std::move(o)), m_acceptor(m_io) {
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(ep.protocol());
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(ep);
        m_acceptor.listen();
        m_port = m_acceptor.local_endpoint().port();
        // Queued before the thread starts, since run() returns at once when it finds no work.
        Accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~ServerCore() { Stop(); }

    // Closes everything and joins the server thread; no handler runs once it returns.
    void Stop() {
        // A second caller waits here until the first has joined, then finds nothing to join. A
        // handler must not call Stop: the server thread would be joining itself.
        std::lock_guard<std::mutex> once(m_stopLock);
        if (!m_thread.joinable()) return;
        asio::post(m_io, [this] {
            boost::system::error_code ec;
            m_acceptor.close(ec);
            // The list grows on this thread alone, so it is walked without the lock. The reads
            // cancelled here never run their handlers because the io_context stops next, so
            // connections still open are not marked closed and their closing hooks do not run.
            for (auto& c : m_conns) c->socket.close(ec);
            m_io.stop();
        });
        // A run that ran out of work (a failed accept) has ended already and takes no post.
        m_thread.join();
    }

    uint16_t Port() const { return m_port; }
    const Server::Options& Options() const { return m_options; }

    // A second call for the same pair replaces the first handler. An empty cmd serves the commands
    // of xns that have no handler of their own.
    void On(const std::string& xns, const std::string& cmd, Handler h) {
        std::lock_guard<std::mutex> g(m_lock);
        m_handlers[{xns, cmd}] = std::move(h);
    }

    // Runs on the server thread with the connection, or does nothing when there is none.
    template <class Fn>
    void WithConn(size_t n, Fn fn) {
        // The number is looked up when the post runs, not when it is made. The lock is released
        // before fn, because fn may reach MarkClosed, which takes it again.
        asio::post(m_io, [this, n, fn] {
            std::shared_ptr<Conn> c;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (n < m_conns.size()) c = m_conns[n];
            }
            if (c) fn(c);
        });
    }
    template <class Fn>
    void OnThread(std::shared_ptr<Conn> c, Fn fn) {
        // Posted even when called on the server thread, so what a handler sends starts after that
        // handler has returned. The lambda is mutable so that fn can move its frame out.
        asio::post(m_io, [c = std::move(c), fn = std::move(fn)]() mutable { fn(c); });
    }

    void Write(const std::shared_ptr<Conn>& c, std::string bytes) {
        if (!c->open) return;
        c->out.push_back(std::move(bytes));
        if (!c->writing) WriteNext(c);
    }

    // The payload of one packet on this link.
    std::string Encode(const std::shared_ptr<Conn>& c, const CCmdPacket& packet, bool compress) {
        const std::string body = PacketBytes(packet);
        if (!m_options.messaging) return body;
        if (!compress) return std::string(1, '\0') + body;
        if (!c->deflating) {
            deflateInit(&c->deflater, 6);
            c->deflating = true;
        }
        std::string out(1, '\1');
        std::array<unsigned char, 16384> chunk;
        c->deflater.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(body.data()));
        c->deflater.avail_in = static_cast<uInt>(body.size());
        // Z_SYNC_FLUSH brings out all of this packet on a byte boundary while the stream keeps its
        // history. A full chunk means more may be waiting: 40000 bytes of output take three passes
        // of 16384, 16384 and 7232.
        do {
            c->deflater.next_out = chunk.data();
            c->deflater.avail_out = chunk.size();
            deflate(&c->deflater, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - c->deflater.avail_out);
        } while (c->deflater.avail_out == 0);
        return out;
    }

    void Reply(const std::shared_ptr<Conn>& c, const CCmdPacket& p, bool compress) {
        Write(c, Frame(Encode(c, p, compress)));
    }
    bool Messaging() const { return m_options.messaging; }

    // Frames still queued are not sent, as WriteNext stops once open is false. A read still
    // pending then fails and reaches MarkClosed again, which runs the hooks only once.
    void CloseConn(const std::shared_ptr<Conn>& c) {
        if (!c->open) return;
        c->open = false;
        boost::system::error_code ec;
        c->socket.shutdown(tcp::socket::shutdown_both, ec);
        c->socket.close(ec);
        MarkClosed(c);
    }

    std::mutex& Lock() { return m_lock; }
    std::condition_variable& Cond() { return m_cond; }
    std::vector<std::shared_ptr<Conn>>& Conns() { return m_conns; }

    // Tests pred under the lock, at first and after each wake-up, so false means the time ran out.
    // Called on the server thread, it would block the very thread that brings the change about.
    template <class Pred>
    bool Wait(std::chrono::milliseconds timeout, Pred pred) {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cond.wait_for(l, timeout, pred);
    }
    std::shared_ptr<Conn> Get(size_t n) {
        return n < m_conns.size() ? m_conns[n] : nullptr;
    }

private:
    void Accept() {
        auto c = std::make_shared<Conn>(m_io, 0);
        m_acceptor.async_accept(c->socket, [this, c](const boost::system::error_code& ec) {
            if (ec) return;
            {
                std::lock_guard<std::mutex> g(m_lock);
                c->id = m_conns.size();
                m_conns.push_back(c);
            }
            m_cond.notify_all();
            boost::system::error_code nec;
            c->socket.set_option(tcp::no_delay(true), nec);
            // Room for a whole block frame and more at once: a frame cut by a full buffer
            // reaches the client in two pieces, each a wake-up of its own.
            c->socket.set_option(asio::socket_base::send_buffer_size(1 << 20), nec);
            // Queued within this handler, so it goes out before anything that others post for the
            // connection.
            if (m_options.sendHeader) Write(c, ValidationHeader(m_options.headerType, m_options.headerData));
            Read(c);
            Accept();
        });
    }

    void Read(const std::shared_ptr<Conn>& c) {
        c->socket.async_read_some(asio::buffer(c->readBuf), [this, c](const boost::system::error_code& ec, size_t n) {
            if (ec) {
                c->open = false;
                // Ended by the client: its socket and buffer go now (what it sent stays
                // recorded), so a server that sees many connections holds none it no longer uses.
                boost::system::error_code cec;
                c->socket.close(cec);
                std::vector<char>().swap(c->readBuf);
                std::string().swap(c->held);
                c->heldPos = 0;
                MarkClosed(c);
                return;
            }
            if (m_options.keepTraffic) {
                std::lock_guard<std::mutex> g(m_lock);
                c->received.append(c->readBuf.data(), n);
            }
            if (c->held.size() == c->heldPos) {
                c->held.clear();
                c->heldPos = 0;
            }
            bool parsed;
            if (c->held.empty()) {
                // Whole frames straight from the read; only a partial one at its end is held.
                size_t pos = 0;
                // Say a read of 100 bytes holds a frame of 60 and the first 40 of an 80-byte
                // frame: pos ends at 60 and 40 bytes are held. When the other 40 arrive they are
                // appended, heldPos goes to 80, and the read after that is parsed in place again.
                parsed = Parse(c, c->readBuf.data(), n, pos);
                if (parsed) c->held.assign(c->readBuf.data() + pos, n - pos);
            } else {
                c->held.append(c->readBuf.data(), n);
                // Payload views point into this buffer, so held must not change during Parse.
                // Handlers do not disturb it, as their sends are posted.
                parsed = Parse(c, c->held.data(), c->held.size(), c->heldPos);
                // A long tail moves to the front before it grows further.
                if (parsed && c->heldPos > (1u << 20)) {
                    c->held.erase(0, c->heldPos);
                    c->heldPos = 0;
                }
            }
            if (!parsed) {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    // Set before CloseConn wakes the waiters, so whoever sees the connection
                    // closed also sees why.
                    c->malformed = true;
                }
                CloseConn(c);
                return;
            }
            if (c->open) Read(c);
        });
    }

    void WriteNext(const std::shared_ptr<Conn>& c) {
        if (c->out.empty() || !c->open) {
            c->writing = false;
            return;
        }
        c->writing = true;
        // The frames queued meanwhile go out together (a burst of small packets is one
        // system call, not one each), up to a bound; a larger frame goes alone.
        constexpr size_t kCoalesce = 256 * 1024;
        // Of three 100 KiB frames the first two go together; the third would pass 256 KiB and
        // waits for the next write.
        if (c->out.size() > 1 && c->out.front().size() < kCoalesce) {
            std::string joined = std::move(c->out.front());
            c->out.pop_front();
            while (!c->out.empty() && joined.size() + c->out.front().size() <= kCoalesce) {
                joined += c->out.front();
                c->out.pop_front();
            }
            c->out.push_front(std::move(joined));
        }
        // Each write may take what is left: the default condition hands the system at most
        // 64 KiB at a time, which cuts every block frame in two.
        const size_t total = c->out.front().size();
        // Returns how much the next step may write, and 0 ends the operation. With 100000 bytes in
        // all and 65536 done it asks for the remaining 34464.
        const auto rest = [total](const boost::system::error_code& ec, size_t done) -> size_t {
            return ec ? 0 : total - done;
        };
        asio::async_write(c->socket, asio::buffer(c->out.front()), rest, [this, c](const boost::system::error_code& ec, size_t) {
            if (ec) {
                c->writing = false;
                return;
            }
            c->out.pop_front();
            WriteNext(c);
        });
    }

    // Runs the hooks once, however often it is reached. They are copied under the lock and called
    // on the server thread after its release, so a hook may use server methods that take the lock.
    void MarkClosed(const std::shared_ptr<Conn>& c) {
        std::vector<std::function<void(size_t)>> closed;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!c->closed) closed = m_closed;
            c->closed = true;
        }
        m_cond.notify_all();
        for (const auto& fn : closed) fn(c->id);
    }

    // The header and the whole frames of `data` from `pos` on, taken where they lie; `pos`
    // ends at the first byte of a unit not complete yet.
    bool Parse(const std::shared_ptr<Conn>& c, const char* data, size_t size, size_t& pos) {
        if (!c->gotHeader) {
            if (size - pos < 8) return true;
            const uint32_t type = ReadBe32(data + pos);
            const uint32_t len = ReadBe32(data + pos + 4);
            // Checked before the bytes are waited for, so too large a length ends the connection
            // at once instead of growing the held buffer.
            if (len > kMaxFrame) return false;
            if (size - pos < 8 + size_t(len)) return true;
            {
                std::lock_guard<std::mutex> g(m_lock);
                c->header = std::make_pair(type, std::string(data + pos + 8, len));
            }
            m_cond.notify_all();
            c->gotHeader = true;
            pos += 8 + len;
        }
        while (size - pos >= 4) {
            const uint32_t len = ReadBe32(data + pos);
            if (len > kMaxFrame) return false;
            if (size - pos - 4 < len) break;
            const std::string_view payload(data + pos + 4, len);
            pos += 4 + len;
            if (!OnFrame(c, payload)) return false;
        }
        return true;
    }

    // The packet bytes of a payload: a view into it when plain, else inflated into `body`.
    bool Decode(const std::shared_ptr<Conn>& c, std::string_view payload, std::string& body, std::string_view& out) {
        if (!m_options.messaging) {
            out = payload;
            return true;
        }
        if (payload.empty()) return false;
        if (payload[0] == 0) {
            out = payload.substr(1);
            return true;
        }
        if (payload[0] != 1) return false;
        // One stream serves all compressed frames of the connection, matching a sender that does
        // not reset its own; plain frames in between do not touch it.
        if (!c->inflating) {
            inflateInit(&c->inflater);
            c->inflating = true;
        }
        std::array<unsigned char, 16384> chunk;
        c->inflater.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(payload.data() + 1));
        c->inflater.avail_in = static_cast<uInt>(payload.size() - 1);
        do {
            c->inflater.next_out = chunk.data();
            c->inflater.avail_out = chunk.size();
            int r = inflate(&c->inflater, Z_SYNC_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, as when the previous pass used
            // up the input and exactly filled the chunk.
            if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) return false;
            body.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - c->inflater.avail_out);
            if (body.size() > kMaxInflated) return false;
        } while (c->inflater.avail_out == 0);
        out = body;
        return true;
    }

    // A frame and its packet are recorded together.
    bool OnFrame(const std::shared_ptr<Conn>& c, std::string_view payload) {
        if (payload.size() <= 1) {  // keep-alive
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_options.keepTraffic) c->frames.emplace_back(payload);
            }
            m_cond.notify_all();
            return true;
        }
        std::string body;
        std::string_view bytes;
        const bool decoded = Decode(c, payload, body, bytes);
        CCmdPacket packet(bytes.data(), static_cast<int>(bytes.size()));
        Handler handler;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_options.keepTraffic) c->frames.emplace_back(payload);
            if (!decoded) return false;
            if (m_options.keepTraffic) c->packets.push_back(packet);
            auto it = m_handlers.find({packet.GetXns(), packet.GetCmd()});
            // From the most specific on: the exact pair, then the namespace with an empty cmd,
            // then the handler for all others, which may be unset.
            if (it == m_handlers.end()) it = m_handlers.find({packet.GetXns(), std::string()});
            if (it != m_handlers.end())
                handler = it->second;
            else
                handler = m_other;
        }
        // Waiters wake before the handler runs, so a packet seen in the record may not have been
        // answered yet.
        m_cond.notify_all();
        if (handler) {
            // The handler is a copy and runs without the lock, so it may register or replace
            // handlers, itself included.
            Session s(this, c);
            handler(s, packet);
        }
        return true;
    }

    const Server::Options m_options;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_stopLock;
    // Guards m_conns, the handlers, the hooks and the record part of each Conn. It is not
    // recursive, so no handler or hook is called while it is held.
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<std::shared_ptr<Conn>> m_conns;
    std::map<std::pair<std::string, std::string>, Handler> m_handlers;
    Handler m_other;
    std::vector<std::function<void(size_t)>> m_closed;

public:
    void OnOther(Handler h) {
        std::lock_guard<std::mutex> g(m_lock);
        m_other = std::move(h);
    }
    void OnClosed(std::function<void(size_t)> h) {
        std::lock_guard<std::mutex> g(m_lock);
        m_closed.push_back(std::move(h));
    }
};

size_t Session::Id() const { return m_conn->id; }
void Session::Reply(const CCmdPacket& packet, bool compress) {
    if (!compress) {
        // Framed at once (a plain frame needs no stream state); queued like every other write.
        m_core->OnThread(m_conn, [core = m_core, f = PlainFrame(packet, m_core->Messaging())](
                                     const std::shared_ptr<Conn>& c) mutable { core->Write(c, std::move(f)); });
        return;
    }
    // The deflate stream belongs to the server thread, so the packet is copied over and encoded
    // there.
    m_core->OnThread(m_conn, [core = m_core, packet, compress](const std::shared_ptr<Conn>& c) {
        core->Reply(c, packet, compress);
    });
}
// The payload goes as given: on a messaging link the caller supplies the flag byte.
void Session::SendFrame(const std::string& payload) {
    m_core->OnThread(m_conn, [core = m_core, f = Frame(payload)](const std::shared_ptr<Conn>& c) mutable {
        core->Write(c, std::move(f));
    });
}
void Session::SendRaw(const std::string& bytes) {
    m_core->OnThread(m_conn, [core = m_core, bytes](const std::shared_ptr<Conn>& c) { core->Write(c, bytes); });
}
void Session::Close() {
    m_core->OnThread(m_conn, [core = m_core](const std::shared_ptr<Conn>& c) { core->CloseConn(c); });
}
void Session::Later(std::function<void()> fn) {
    m_core->OnThread(m_conn, [fn = std::move(fn)](const std::shared_ptr<Conn>&) { fn(); });
}

Server::Server() : Server(Options{}) {}
Server::Server(Options options) : m_core(std::make_unique<ServerCore>(std::move(options))) {}
Server::~Server() = default;
void Server::Stop() { m_core->Stop(); }

uint16_t Server::Port() const { return m_core->Port(); }
void Server::On(const std::string& xns, const std::string& cmd, Handler handler) {
    m_core->On(xns, cmd, std::move(handler));
}

void Server::OnOther(Handler handler) { m_core->OnOther(std::move(handler)); }
void Server::OnClosed(std::function<void(size_t conn)> handler) { m_core->OnClosed(std::move(handler)); }

// Does nothing when the number has no connection. The plain core pointer holds, since posted work
// runs only on the thread that Stop joins before the core is gone.
void Server::Push(size_t conn, const CCmdPacket& packet, bool compress) {
    m_core->WithConn(conn, [core = m_core.get(), packet, compress](const std::shared_ptr<Conn>& c) {
        core->Reply(c, packet, compress);
    });
}
void Server::SendFrame(size_t conn, const std::string& payload) {
    m_core->WithConn(conn, [core = m_core.get(), payload](const std::shared_ptr<Conn>& c) { core->Write(c, Frame(payload)); });
}
void Server::SendRaw(size_t conn, const std::string& bytes) {
    m_core->WithConn(conn, [core = m_core.get(), bytes](const std::shared_ptr<Conn>& c) { core->Write(c, bytes); });
}
void Server::Close(size_t conn) {
    m_core->WithConn(conn, [core = m_core.get()](const std::shared_ptr<Conn>& c) { core->CloseConn(c); });
}

bool Server::WaitConnections(size_t n, std::chrono::milliseconds timeout) {
    return m_core->Wait(timeout, [&] { return m_core->Conns().size() >= n; });
}
bool Server::WaitHeader(size_t conn, std::chrono::milliseconds timeout) {
    return m_core->Wait(timeout, [&] { auto c = m_core->Get(conn); return c && c->header.has_value(); });
}
// Keep-alives count as frames but not as packets. With keepTraffic off neither is recorded, so
// waiting for one or more runs into the timeout.
bool Server::WaitFrames(size_t conn, size_t n, std::chrono::milliseconds timeout) {
    return m_core->Wait(timeout, [&] { auto c = m_core->Get(conn); return c && c->frames.size() >= n; });
}
bool Server::WaitPackets(size_t conn, size_t n, std::chrono::milliseconds timeout) {
    return m_core->Wait(timeout, [&] { auto c = m_core->Get(conn); return c && c->packets.size() >= n; });
}
bool Server::WaitClosed(size_t conn, std::chrono::milliseconds timeout) {
    return m_core->Wait(timeout, [&] { auto c = m_core->Get(conn); return c && c->closed; });
}

size_t Server::Connections() {
    std::lock_guard<std::mutex> g(m_core->Lock());
    return m_core->Conns().size();
}

// Expects a parameter named conn. The result is copied while the lock is still held, so the caller
// gets a snapshot that later traffic does not change.
#define MSGSERVER_RECORD(expr, empty)                       \
    std::lock_guard<std::mutex> g(m_core->Lock());          \
    auto c = m_core->Get(conn);                             \
    return c ? (expr) : (empty)

std::optional<std::pair<uint32_t, std::string>> Server::Header(size_t conn) { MSGSERVER_RECORD(c->header, std::nullopt); }
std::vector<std::string> Server::Frames(size_t conn) { MSGSERVER_RECORD(c->frames, std::vector<std::string>{}); }
std::vector<CCmdPacket> Server::Packets(size_t conn) { MSGSERVER_RECORD(c->packets, std::vector<CCmdPacket>{}); }
std::string Server::Received(size_t conn) { MSGSERVER_RECORD(c->received, std::string{}); }
bool Server::Malformed(size_t conn) { MSGSERVER_RECORD(c->malformed, false); }

ConnectionServer::ConnectionServer() : ConnectionServer([] {
    Options o;
    o.messaging = false;
    return o;
}()) {}

// Turns messaging off whatever the caller passed, and does so before the base is built, because
// ServerCore keeps its options const.
ConnectionServer::ConnectionServer(Options options) : Server([&] {
    options.messaging = false;
    return options;
}()) {
    SetAnswer("127.0.0.1", 0, 0, "ok");
}

// Builds one reply and repeats it for each request. It replaces the answer set before, the
// constructor's default included, since On keeps one handler per pair.
void ConnectionServer::SetAnswer(const std::string& ip, uint16_t port, uint32_t time, const std::string& errcode) {
    const CCmdPacket reply = C2NReply(ip, std::to_string(port), std::to_string(time), errcode);
    On("XNS_C2N", "CONNECT", [reply](Session& s, const CCmdPacket&) { s.Reply(reply); });
}

void ConnectionServer::SetAnswerWithClock(const std::string& ip, uint16_t port) {
    // The reply is made per request, so its time is that of the request and not of this call.
    On("XNS_C2N", "CONNECT", [ip, port](Session& s, const CCmdPacket&) {
        s.Reply(C2NReply(ip, std::to_string(port), std::to_string(std::time(nullptr)), "ok"));
    });
}

}  // namespace msgserver
