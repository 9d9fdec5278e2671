// Boost 1.74's awaitable uses std::exchange without including <utility>.
#include <utility>

#include "netpeers/NetPeers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <sstream>

#include <boost/asio.hpp>
#include <boost/asio/redirect_error.hpp>

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace netpeers {

// Most significant byte first, whatever the host's byte order; the casts to char keep the low
// eight bits of each shift. 66560 is 0x00010400 and becomes the bytes 00 01 04 00.
std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = char(v >> 24);
    s[1] = char(v >> 16);
    s[2] = char(v >> 8);
    s[3] = char(v);
    return s;
}

// The unsigned view matters: with a signed char, a byte such as 0xFF would widen to a negative
// number and set all the higher bits. The caller must make sure that four bytes are readable at p.
uint32_t ReadBe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// Eight bytes of prefix, the type and then the data length, which is the layout FrameReader::Feed
// expects first on a stream. Type 1 with the data "ab" gives 00 00 00 01 00 00 00 02 61 62.
std::string ValidationHeader(uint32_t type, const std::string& data) {
    return Be32(type) + Be32(uint32_t(data.size())) + data;
}

// The length does not count its own four bytes. An empty payload gives four zero bytes, which Feed
// turns into an empty frame.
std::string Frame(const std::string& payload) { return Be32(uint32_t(payload.size())) + payload; }

// Takes the stream in chunks cut anywhere: whatever does not complete a header or a frame stays in
// m_held for the next call. False means that a frame announced too large a length. That return
// skips the erase below, so the bytes already parsed are still held and the reader must not be fed
// again.
bool FrameReader::Feed(const std::string& bytes) {
    m_held += bytes;
    size_t pos = 0;
    if (!m_header) {
        if (m_held.size() < 8) return true;
        const uint32_t n = ReadBe32(m_held.data() + 4);
        // Subtracting from the held size, known here to be at least 8, cannot wrap around. Nothing
        // is consumed until the whole header is in, so the next call simply parses it again from
        // the start.
        if (m_held.size() - 8 < n) return true;
        m_header.emplace(ReadBe32(m_held.data()), m_held.substr(8, n));
        pos = 8 + n;
    }
    // pos does not pass the held size, so the unsigned subtractions hold. With 17 bytes held after
    // a 10-byte header, 7 remain; a length of 3 needs 4 + 3 of them, so one frame is taken and pos
    // ends at 17.
    while (m_held.size() - pos >= 4) {
        const uint32_t l = ReadBe32(m_held.data() + pos);
        // Tested before the body is waited for, so an oversized length is refused as soon as its
        // four bytes arrive. Exactly 66560 still passes.
        if (l > 66560) return false;
        if (m_held.size() - pos - 4 < l) break;
        m_frames.push_back(m_held.substr(pos + 4, l));
        pos += 4 + l;
    }
    m_held.erase(0, pos);
    return true;
}

const std::string& FrameReader::HeaderData() const {
    // Static, so that the returned reference stays valid when there is no header yet. A header
    // that carried no data gives an empty string too.
    static const std::string empty;
    return m_header ? m_header->second : empty;
}

// The predicate runs with m_lock held, so it may read the guarded state but must not lock that
// mutex again. On timeout the result is the predicate's last value.
bool Monitor::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, timeout, pred);
}

// Taking and releasing the lock first waits out a thread that has tested its predicate but is not
// asleep yet; without it that thread could miss the wake-up. Callers must have released the lock
// themselves, as the mutex is not recursive.
void Monitor::Notify() {
    { std::lock_guard<std::mutex> lock(m_lock); }
    m_cond.notify_all();
}

namespace {
// Makes a co_await store its error in ec instead of throwing, so each caller tests ec afterwards.
// ec is held by reference and must live until the operation completes.
auto Await(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }
}  // namespace

// The listening half shared by the servers and proxies below: one io_context, run by one thread,
// accepts on loopback and starts a handler coroutine per connection. Those coroutines take turns
// on that thread, so state used only by them needs no lock. State that other threads read too is
// changed under the monitor's lock, followed by Notify.
class PeerCore {
public:
    using Handler = std::function<awaitable<void>(tcp::socket)>;

    ~PeerCore() { Stop(); }

    // The handler and the port are set before the thread exists, so both can be read later without
    // a lock. Failures to open, bind or listen are thrown to the caller.
    void Start(Handler handler) {
        m_handler = std::move(handler);
        m_acceptor.open(tcp::v4());
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        // Port 0 lets the system pick a free port, which is read back once the socket is bound.
        m_acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        m_acceptor.listen();
        m_port = m_acceptor.local_endpoint().port();
        // Spawned before run() starts, because run() returns at once when the context has no work.
        asio::co_spawn(m_io, AcceptLoop(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }

    // stop() makes run() return without finishing pending operations, and after the join no
    // handler runs any more. The joinable test allows a second call: the owners' destructors call
    // this, and then ~PeerCore does.
    void Stop() {
        m_io.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    uint16_t Port() const { return m_port; }
    asio::io_context& Io() { return m_io; }
    Monitor& Mon() { return m_monitor; }

private:
    awaitable<void> AcceptLoop() {
        for (;;) {
            error_code ec;
            tcp::socket s = co_await m_acceptor.async_accept(Await(ec));
            // An accept error ends the loop for good; connections already being served carry on.
            if (ec) co_return;
            // Each connection gets a coroutine of its own, so a handler that waits does not hold
            // up the next accept.
            asio::co_spawn(m_io, m_handler(std::move(s)), asio::detached);
        }
    }

    // Declared before the acceptor, which is built on it, and so destroyed after it.
    asio::io_context m_io;
    tcp::acceptor m_acceptor{m_io};
    std::thread m_thread;
    Handler m_handler;
    Monitor m_monitor;
    uint16_t m_port = 0;
};

namespace {

// One accepted connection with an ordered write queue; used on the peer thread only.
struct Conn : std::enable_shared_from_this<Conn> {
    explicit Conn(tcp::socket s) : sock(std::move(s)) {}
    tcp::socket sock;
    // The front element is the one being written and stays here until its write completes.
    std::deque<std::string> out;
    // True while a write is under way. Two async_write operations on one socket must not overlap,
    // or their bytes could mix.
    bool writing = false;

    void Write(std::string bytes) {
        out.push_back(std::move(bytes));
        if (!writing) Pump();
    }
    void Pump() {
        if (out.empty()) {
            writing = false;
            return;
        }
        writing = true;
        // The buffer only points into out.front(), so the string is popped in the completion
        // handler and not before. push_back on a deque leaves references to its elements valid, so
        // Write may queue more meanwhile. The captured self keeps the connection alive until then.
        asio::async_write(sock, asio::buffer(out.front()), [self = shared_from_this()](error_code ec, size_t) {
            self->out.pop_front();
            if (ec) {
                // After a failed write the strings behind it are dropped too, since sending them
                // would leave a gap in the stream.
                self->out.clear();
                self->writing = false;
                return;
            }
            self->Pump();
        });
    }
};

// Copies one direction until it ends, then half-closes the other side.
awaitable<void> Pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    std::vector<char> buf(16384);
    for (;;) {
        error_code ec;
        const size_t n = co_await from->async_read_some(asio::buffer(buf), Await(ec));
        if (ec) break;
        // The next read waits for this write, which keeps the bytes in order and slows the sender
        // down to the receiver's pace.
        co_await asio::async_write(*to, asio::buffer(buf.data(), n), Await(ec));
        if (ec) {
            // With the receiver gone nothing more can be delivered. Closing the source also makes
            // the opposite Pipe fail when it next writes there.
            from->close(ec);
            break;
        }
    }
    error_code ignored;
    // Only the sending side is shut, so the end of the stream is passed on while the opposite
    // direction can still deliver its data.
    to->shutdown(tcp::socket::shutdown_send, ignored);
}

// Both pipes share both sockets, so the sockets are closed when the later pipe ends. early holds
// bytes that the client sent right behind its request and that were read along with it.
void Relay(asio::io_context& io, tcp::socket client, tcp::socket target, std::string early) {
    auto a = std::make_shared<tcp::socket>(std::move(client));
    auto b = std::make_shared<tcp::socket>(std::move(target));
    if (!early.empty()) {
        error_code ec;
        // A synchronous write, so these bytes reach the target ahead of anything that Pipe copies.
        asio::write(*b, asio::buffer(early), ec);
    }
    asio::co_spawn(io, Pipe(a, b), asio::detached);
    asio::co_spawn(io, Pipe(b, a), asio::detached);
}

// Holds a connection open, discarding what arrives, until the peer closes.
awaitable<void> Drain(tcp::socket& s) {
    char buf[4096];
    for (;;) {
        error_code ec;
        co_await s.async_read_some(asio::buffer(buf), Await(ec));
        if (ec) co_return;
    }
}

}  // namespace

// Keeps one Record per accepted connection, in the order of acceptance. Records are not removed on
// close, so a connection's index stays valid and its data can still be read afterwards.
struct FrameServer::Impl {
    struct Record {
        // Used on the peer thread; the reader, the bytes and the flags below are changed under the
        // monitor's lock for the waiting threads.
        std::shared_ptr<Conn> conn;
        FrameReader reader;
        // Every byte as it arrived, header and length prefixes included.
        std::string received;
        bool malformed = false;
        bool closed = false;
    };
    // Filled in before the core starts and only read after that, so it needs no lock.
    Options opt;
    PeerCore core;
    // Set and called on the peer thread alone, which is why SetFrameHandler posts the change.
    std::function<void(size_t, const std::string&)> handler;
    std::vector<std::shared_ptr<Record>> records;  // guarded by the monitor's lock

    // Hands out a shared pointer, so the record stays usable after the lock is released even if
    // the vector grows. An index not yet accepted gives null.
    std::shared_ptr<Record> Get(size_t conn) {
        std::lock_guard<std::mutex> lock(core.Mon().Lock());
        return conn < records.size() ? records[conn] : nullptr;
    }

    // Lives as long as its connection: registers the record, sends the optional header, then feeds
    // each chunk to the reader and passes on the frames it completes. A read error, a malformed
    // frame or closeAfterHeader ends the loop.
    awaitable<void> Serve(tcp::socket s) {
        auto rec = std::make_shared<Record>();
        rec->conn = std::make_shared<Conn>(std::move(s));
        size_t id;
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            // The index is taken and the record added under one lock, so id is its position in the
            // vector.
            id = records.size();
            records.push_back(rec);
        }
        core.Mon().Notify();
        // There is no co_await since the record became visible, so a Send posted meanwhile runs
        // later and its bytes queue up behind the header.
        if (opt.sendHeader) rec->conn->Write(ValidationHeader(opt.headerType, opt.headerData));
        std::vector<char> buf(65536);
        for (;;) {
            error_code ec;
            const size_t n = co_await rec->conn->sock.async_read_some(asio::buffer(buf), Await(ec));
            if (ec) break;
            std::vector<std::string> fresh;
            bool headerDone = false;
            {
                std::lock_guard<std::mutex> lock(core.Mon().Lock());
                rec->received.append(buf.data(), n);
                // Frames from this position on are new. With two before the call and three after
                // it, fresh gets just the third. They are copied so that the handler can run
                // without the lock.
                const size_t before = rec->reader.Frames().size();
                if (!rec->reader.Feed(std::string(buf.data(), n))) rec->malformed = true;
                fresh.assign(rec->reader.Frames().begin() + std::ptrdiff_t(before), rec->reader.Frames().end());
                headerDone = rec->reader.HasHeader();
            }
            core.Mon().Notify();
            for (const std::string& f : fresh) {
                // Called without the lock, so the handler may use methods such as Frames or Send.
                // It runs on the peer thread, so waiting in it for more data would block the very
                // reads that bring the data.
                if (handler) handler(id, f);
                if (opt.echo) rec->conn->Write(Frame(f));
            }
            // malformed is written by this coroutine alone, so reading it without the lock is
            // fine. Frames completed ahead of the bad one have been handled by now.
            if (rec->malformed || (opt.closeAfterHeader && headerDone)) break;
        }
        error_code ignored;
        rec->conn->sock.close(ignored);
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            // Set after the socket is closed, so a successful WaitClosed means that the close has
            // been done.
            rec->closed = true;
        }
        core.Mon().Notify();
    }
};

FrameServer::FrameServer() : FrameServer(Options{}) {}

FrameServer::FrameServer(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->opt = std::move(options);
    // The lambda merely calls Serve and returns its awaitable, so the coroutine depends on the
    // Impl and not on the lambda. The raw pointer holds because the destructor stops the thread
    // before the Impl goes.
    m_impl->core.Start([impl = m_impl.get()](tcp::socket s) { return impl->Serve(std::move(s)); });
}

// Impl declares handler and records after core, so they are destroyed before it; the thread must
// have ended by then.
FrameServer::~FrameServer() { m_impl->core.Stop(); }

uint16_t FrameServer::Port() const { return m_impl->core.Port(); }

// Takes effect when the peer thread reaches the posted call; frames handled before that still go
// to the previous handler.
void FrameServer::SetFrameHandler(std::function<void(size_t, const std::string&)> handler) {
    asio::post(m_impl->core.Io(), [impl = m_impl.get(), handler = std::move(handler)] { impl->handler = handler; });
}

// Sends the bytes as they are, with no length prefix added, so a test can also send partial or
// broken frames. It returns before the write happens and ignores an unknown connection.
void FrameServer::Send(size_t conn, const std::string& bytes) {
    auto rec = m_impl->Get(conn);
    if (rec) asio::post(m_impl->core.Io(), [rec, bytes] { rec->conn->Write(bytes); });
}

// Ends the pending read in Serve with an error, and Serve then marks the record closed. It does
// not wait for queued writes. Errors are dropped, so closing twice does no harm.
void FrameServer::Close(size_t conn) {
    auto rec = m_impl->Get(conn);
    if (rec)
        asio::post(m_impl->core.Io(), [rec] {
            error_code ec;
            rec->conn->sock.shutdown(tcp::socket::shutdown_both, ec);
            rec->conn->sock.close(ec);
        });
}

// Counts the connections accepted so far, including those closed since.
bool FrameServer::WaitConnections(size_t n, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor([&] { return m_impl->records.size() >= n; }, timeout);
}

// The index is checked again at each test of the predicate, so the wait may begin before the
// connection exists.
bool FrameServer::WaitFrames(size_t conn, size_t n, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor(
        [&] { return conn < m_impl->records.size() && m_impl->records[conn]->reader.Frames().size() >= n; }, timeout);
}

bool FrameServer::WaitHeader(size_t conn, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor(
        [&] { return conn < m_impl->records.size() && m_impl->records[conn]->reader.HasHeader(); }, timeout);
}

bool FrameServer::WaitClosed(size_t conn, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor(
        [&] { return conn < m_impl->records.size() && m_impl->records[conn]->closed; }, timeout);
}

size_t FrameServer::Connections() {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return m_impl->records.size();
}

// Returns a copy, because the peer thread may add frames as soon as the lock is released.
std::vector<std::string> FrameServer::Frames(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() ? m_impl->records[conn]->reader.Frames() : std::vector<std::string>{};
}

// An unknown connection and an incomplete header both give nullopt.
std::optional<std::pair<uint32_t, std::string>> FrameServer::Header(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    if (conn >= m_impl->records.size() || !m_impl->records[conn]->reader.HasHeader()) return std::nullopt;
    const FrameReader& r = m_impl->records[conn]->reader;
    return std::make_pair(r.HeaderType(), r.HeaderData());
}

std::string FrameServer::Received(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() ? m_impl->records[conn]->received : std::string{};
}

bool FrameServer::Malformed(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() && m_impl->records[conn]->malformed;
}

namespace {
// Leaves the socket bound but not listening. sin_port is zero, so the system picks the port. When
// a call fails, port is left unchanged and fd, possibly -1, is returned for the caller to close.
int LoopbackSocket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fd;
    port = ntohs(addr.sin_port);
    return fd;
}
}  // namespace

// Nothing listens on the bound socket, so connection attempts are refused, while holding it open
// keeps the port from being given to another program.
RefusedPort::RefusedPort() { m_fd = LoopbackSocket(m_port); }
RefusedPort::~RefusedPort() {
    if (m_fd >= 0) ::close(m_fd);
}

HangingPort::HangingPort() {
    // Nothing calls accept on this socket, so the connection made below stays in its queue.
    m_listen = LoopbackSocket(m_port);
    ::listen(m_listen, 0);
    // One connection fills the queue of a backlog of 0; later attempts get no answer.
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_port);
    ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    m_fillers.push_back(filler);
}

HangingPort::~HangingPort() {
    for (int fd : m_fillers) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
}

struct SilentServer::Impl {
    PeerCore core;
    // Goes up on each accept and does not drop when a connection closes.
    size_t connections = 0;
    awaitable<void> Serve(tcp::socket s) {
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            ++connections;
        }
        core.Mon().Notify();
        // s lives in this coroutine's frame, which stays suspended here, so the reference passed
        // to Drain holds.
        co_await Drain(s);
    }
};

SilentServer::SilentServer() : m_impl(std::make_unique<Impl>()) {
    m_impl->core.Start([impl = m_impl.get()](tcp::socket s) { return impl->Serve(std::move(s)); });
}
SilentServer::~SilentServer() { m_impl->core.Stop(); }
uint16_t SilentServer::Port() const { return m_impl->core.Port(); }
bool SilentServer::WaitConnections(size_t n, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor([&] { return m_impl->connections >= n; }, timeout);
}

struct ByteSink::Impl {
    PeerCore core;
    // The sum over all connections, guarded by the monitor's lock.
    uint64_t bytes = 0;
    awaitable<void> Serve(tcp::socket s) {
        std::vector<char> buf(1 << 18);
        for (;;) {
            error_code ec;
            const size_t n = co_await s.async_read_some(asio::buffer(buf), Await(ec));
            if (ec) co_return;
            {
                std::lock_guard<std::mutex> lock(core.Mon().Lock());
                bytes += n;
            }
            core.Mon().Notify();
        }
    }
};

ByteSink::ByteSink() : m_impl(std::make_unique<Impl>()) {
    m_impl->core.Start([impl = m_impl.get()](tcp::socket s) { return impl->Serve(std::move(s)); });
}
ByteSink::~ByteSink() { m_impl->core.Stop(); }
uint16_t ByteSink::Port() const { return m_impl->core.Port(); }
uint64_t ByteSink::Bytes() {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return m_impl->bytes;
}
bool ByteSink::WaitBytes(uint64_t n, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor([&] { return m_impl->bytes >= n; }, timeout);
}

namespace {
// False when either the name lookup or the connection fails. The strings are taken by reference,
// so the caller must await this in the expression that creates them; temporaries then live until
// it is done.
awaitable<bool> ConnectTo(tcp::socket& s, const std::string& host, const std::string& port) {
    error_code ec;
    tcp::resolver resolver(s.get_executor());
    auto results = co_await resolver.async_resolve(host, port, Await(ec));
    if (ec) co_return false;
    co_await asio::async_connect(s, results, Await(ec));
    co_return !ec;
}
}  // namespace

// Records one request per connection, then stays silent, relays to the requested target, or sends
// its fixed reply and holds the connection open.
struct HttpProxy::Impl {
    Options opt;
    PeerCore core;
    std::vector<std::string> requests;  // guarded by the monitor's lock

    awaitable<void> Serve(tcp::socket s) {
        error_code ec;
        asio::streambuf buf;
        // n counts up to and including the blank line, but the buffer may hold more. If "abc" came
        // along with the request, all.substr(n) is "abc" and goes to Relay as early data. A client
        // that leaves before the blank line is not recorded.
        const size_t n = co_await asio::async_read_until(s, buf, "\r\n\r\n", Await(ec));
        if (ec) co_return;
        const std::string all(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
        const std::string request = all.substr(0, n);
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            requests.push_back(request);
        }
        core.Mon().Notify();
        if (opt.silent) {
            co_await Drain(s);
            co_return;
        }
        // "CONNECT example.com:443 HTTP/1.1" gives the verb CONNECT and the target
        // example.com:443. The configured reply is parsed in the same way, so "HTTP/1.1 200 OK"
        // gives 200 and other codes rule out relaying.
        std::istringstream line(request);
        std::string verb, target, version;
        line >> verb >> target;
        std::istringstream status(opt.reply);
        unsigned code = 0;
        status >> version >> code;
        tcp::socket upstream(s.get_executor());
        // The last colon separates the port: in example.com:443 it is at 11, giving the host
        // example.com and the port 443.
        const size_t colon = target.rfind(':');
        bool relay = false;
        if (opt.relay && code == 200 && verb == "CONNECT" && colon != std::string::npos)
            relay = co_await ConnectTo(upstream, target.substr(0, colon), target.substr(colon + 1));
        // Sent after the connection attempt, whatever its outcome, so a client that sees the reply
        // can count on a relay target that was reached being ready. The trailing bytes go out in
        // the same write, right behind the reply.
        co_await asio::async_write(s, asio::buffer(opt.reply + opt.trailing), Await(ec));
        if (ec) co_return;
        if (relay)
            Relay(core.Io(), std::move(s), std::move(upstream), all.substr(n));
        else
            co_await Drain(s);
    }
};

HttpProxy::HttpProxy() : HttpProxy(Options{}) {}
HttpProxy::HttpProxy(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->opt = std::move(options);
    m_impl->core.Start([impl = m_impl.get()](tcp::socket s) { return impl->Serve(std::move(s)); });
}
HttpProxy::~HttpProxy() { m_impl->core.Stop(); }
uint16_t HttpProxy::Port() const { return m_impl->core.Port(); }
bool HttpProxy::WaitRequest(std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor([&] { return !m_impl->requests.empty(); }, timeout);
}
// Indexed by the order in which requests were completed, which can differ from the order of
// acceptance.
std::string HttpProxy::Request(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->requests.size() ? m_impl->requests[conn] : std::string{};
}

struct Socks5Proxy::Impl {
    struct Record {
        // The raw bytes of each stage, lengths and version bytes included.
        std::string greeting, auth, request;
        bool requested = false;
        bool closed = false;
    };
    Options opt;
    PeerCore core;
    std::vector<std::shared_ptr<Record>> records;  // guarded by the monitor's lock

    // Appends exactly n bytes or, on failure, none. Only the append takes the lock; the wait for
    // data is done without it.
    awaitable<bool> Read(tcp::socket& s, std::string& into, size_t n) {
        std::string part(n, '\0');
        error_code ec;
        co_await asio::async_read(s, asio::buffer(part), Await(ec));
        if (ec) co_return false;
        std::lock_guard<std::mutex> lock(core.Mon().Lock());
        into += part;
        co_return true;
    }

    awaitable<void> Serve(tcp::socket s) {
        auto rec = std::make_shared<Record>();
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            records.push_back(rec);
        }
        co_await Handshake(s, *rec);
        error_code ec;
        // After a relay the socket has been moved from, so this closes nothing, and closed then
        // means that the connection was handed over.
        s.close(ec);
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            rec->closed = true;
        }
        core.Mon().Notify();
    }

    // Returns when the connection is to be closed; a relayed connection moves away.
    awaitable<void> Handshake(tcp::socket& s, Record& rec) {
        error_code ec;
        // One co_await per statement: g++ 12 mis-compiles several in one condition.
        if (!co_await Read(s, rec.greeting, 2)) co_return;
        // The cast keeps counts above 127 from turning negative and then into a huge size.
        const size_t methods = uint8_t(rec.greeting[1]);
        if (!co_await Read(s, rec.greeting, methods)) co_return;
        core.Mon().Notify();
        if (opt.silent) {
            co_await Drain(s);
            co_return;
        }
        // Starts at 2 to skip the version and the count. In 05 02 00 02 the match is at index 3; a
        // search from 0 would hit the count byte.
        const bool offersAuth = rec.greeting.find('\x02', 2) != std::string::npos;
        // A method set in the options is answered even if the client did not offer it; a negative
        // one means choosing by the offer.
        const uint8_t method = opt.method >= 0 ? uint8_t(opt.method) : (offersAuth ? 2 : 0);
        const char choice[2] = {5, char(method)};
        co_await asio::async_write(s, asio::buffer(choice, 2), Await(ec));
        // 0xFF tells the client that no method is acceptable, so the connection ends once it is
        // sent.
        if (ec || method == 0xFF) co_return;
        if (method == 2) {
            if (!co_await Read(s, rec.auth, 2)) co_return;
            const size_t userLen = uint8_t(rec.auth[1]);
            if (!co_await Read(s, rec.auth, userLen)) co_return;
            if (!co_await Read(s, rec.auth, 1)) co_return;
            // The password length is the byte just read, hence back(). For the user "ab" and the
            // password "c" the record is 01 02 61 62 01 63, read as 2, 2, 1 and 1 bytes.
            const size_t passLen = uint8_t(rec.auth.back());
            if (!co_await Read(s, rec.auth, passLen)) co_return;
            const char answer[2] = {1, char(opt.authStatus)};
            co_await asio::async_write(s, asio::buffer(answer, 2), Await(ec));
            if (ec || opt.authStatus != 0) co_return;
        }
        if (!co_await Read(s, rec.request, 4)) co_return;
        const uint8_t atyp = uint8_t(rec.request[3]);
        // Only IPv4 targets are taken; for the other address types the connection closes without
        // an answer.
        if (atyp != 1) co_return;
        // Four address bytes and two port bytes, which makes the request ten bytes long.
        if (!co_await Read(s, rec.request, 6)) co_return;
        {
            std::lock_guard<std::mutex> lock(core.Mon().Lock());
            rec.requested = true;
        }
        core.Mon().Notify();
        std::string answer{5, char(opt.reply), 0, char(opt.addressType)};
        if (opt.addressType == 1) {
            // The explicit length is needed because the literal contains zero bytes.
            answer += std::string("\x7F\x00\x00\x01", 4);
        } else if (opt.addressType == 3) {
            const std::string name = "relay.invalid";
            // A name is preceded by its length, 13 here.
            answer += char(name.size());
            answer += name;
        } else {
            // Sixteen bytes, the IPv6 loopback address, used for every type other than 1 and 3.
            answer += std::string(15, '\0') + '\x01';
        }
        // The bound port in network order: 0x04D2 is 1234, a fixed value unrelated to the real
        // upstream port.
        answer += std::string("\x04\xD2", 2);
        tcp::socket upstream(s.get_executor());
        bool relay = false;
        if (opt.reply == 0 && opt.relay) {
            const uint32_t ip = ReadBe32(rec.request.data() + 4);
            // High byte first: 1F 90 gives 0x1F90, port 8080.
            const uint16_t port = uint16_t((uint8_t(rec.request[8]) << 8) | uint8_t(rec.request[9]));
            relay = co_await ConnectTo(upstream, asio::ip::address_v4(ip).to_string(), std::to_string(port));
        }
        co_await asio::async_write(s, asio::buffer(answer), Await(ec));
        if (ec) co_return;
        if (relay) {
            Relay(core.Io(), std::move(s), std::move(upstream), {});
            co_return;
        }
        // A success reply without a relay keeps the connection open until the client leaves; an
        // error reply lets Serve close it.
        if (opt.reply == 0) co_await Drain(s);
    }
};

Socks5Proxy::Socks5Proxy() : Socks5Proxy(Options{}) {}
Socks5Proxy::Socks5Proxy(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->opt = options;
    m_impl->core.Start([impl = m_impl.get()](tcp::socket s) { return impl->Serve(std::move(s)); });
}
Socks5Proxy::~Socks5Proxy() { m_impl->core.Stop(); }
uint16_t Socks5Proxy::Port() const { return m_impl->core.Port(); }
// Looks at the first accepted connection only, and is met once its whole request has been read.
bool Socks5Proxy::WaitRequest(std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor([&] { return !m_impl->records.empty() && m_impl->records[0]->requested; },
                                      timeout);
}
std::string Socks5Proxy::Greeting(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() ? m_impl->records[conn]->greeting : std::string{};
}
std::string Socks5Proxy::Auth(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() ? m_impl->records[conn]->auth : std::string{};
}
std::string Socks5Proxy::Request(size_t conn) {
    std::lock_guard<std::mutex> lock(m_impl->core.Mon().Lock());
    return conn < m_impl->records.size() ? m_impl->records[conn]->request : std::string{};
}
bool Socks5Proxy::WaitClosed(size_t conn, std::chrono::milliseconds timeout) {
    return m_impl->core.Mon().WaitFor(
        [&] { return conn < m_impl->records.size() && m_impl->records[conn]->closed; }, timeout);
}

}  // namespace netpeers
