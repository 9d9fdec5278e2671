#include <utility>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "datarelay/DataRelay.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace datarelay {
namespace {
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
}  // namespace

struct Relay::Impl {
    struct Conn {
        explicit Conn(asio::io_context& io) : socket(io) {}
        uint64_t id = 0;
        tcp::socket socket;
        StreamReader reader;
        std::array<char, 256 * 1024> buffer{};  // more than a frame: one read takes it whole
        std::deque<std::string> queue;
        bool writing = false;
        bool closing = false;
        bool gone = false;
    };

    asio::io_context io;
    // Keeps run() from returning when no operation is pending, so what a second Stop posts, such
    // as the destructor's, still runs.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex lock;  // core and links, for the accessors
    std::condition_variable changed;
    RelayCore core;
    std::map<uint64_t, std::shared_ptr<Conn>> conns;
    uint64_t nextId = 1;
    uint16_t port = 0;

    void Accept() {
        auto c = std::make_shared<Conn>(io);
        acceptor.async_accept(c->socket, [this, c](boost::system::error_code ec) {
            if (ec) return;
            c->socket.set_option(tcp::no_delay(true), ec);
            {
                std::lock_guard<std::mutex> g(lock);
                c->id = nextId++;
                conns[c->id] = c;
            }
            changed.notify_all();
            Write(c, Be32(kValidateType) + Be32(0));
            Read(c);
            Accept();
        });
    }

    void Read(const std::shared_ptr<Conn>& c) {
        c->socket.async_read_some(asio::buffer(c->buffer), [this, c](boost::system::error_code ec, size_t n) {
            if (ec || c->gone) return Gone(c);
            std::vector<RelayCore::Out> outs;
            bool ok;
            {
                std::lock_guard<std::mutex> g(lock);
                ok = c->reader.Feed(c->buffer.data(), n, [&](const char* f, size_t len) {
                    if (!c->closing) core.OnFrame(c->id, f, len, outs);
                });
                // Gone calls OnGone again below, but the core has forgotten the link by then, so
                // the peer is told once.
                if (!ok) core.OnGone(c->id, outs);
            }
            changed.notify_all();
            Dispatch(outs);
            if (!ok) return Gone(c);
            Read(c);
        });
    }

    // Call it without the lock: each lookup takes it here, and Close leads to Gone, which takes it
    // again, while std::mutex is not recursive.
    void Dispatch(const std::vector<RelayCore::Out>& outs) {
        for (const auto& o : outs) {
            std::shared_ptr<Conn> c;
            {
                std::lock_guard<std::mutex> g(lock);
                auto it = conns.find(o.link);
                if (it != conns.end()) c = it->second;
            }
            if (!c || c->gone) continue;
            if (!o.frame.empty()) {
                std::string f = Be32(uint32_t(o.frame.size()));
                f.append(o.frame);
                Write(c, std::move(f));
            }
            if (o.close) {
                c->closing = true;
                // With a write under way, Pump closes the link once the queue is empty, so a close
                // frame queued just above still goes out first.
                if (!c->writing) Close(c);
            }
        }
    }

    void Write(const std::shared_ptr<Conn>& c, std::string bytes) {
        if (c->gone) return;
        c->queue.push_back(std::move(bytes));
        if (!c->writing) Pump(c);
    }

    void Pump(const std::shared_ptr<Conn>& c) {
        if (c->queue.empty()) {
            c->writing = false;
            if (c->closing) Close(c);
            return;
        }
        c->writing = true;
        // Each write may take what is left: the default condition hands the system at most
        // 64 KiB at a time, which cuts every data frame in two.
        const size_t total = c->queue.front().size();
        // The result is how many bytes the next write may take, and 0 ends the operation. With a
        // total of 65542 and 60000 done, it offers the remaining 5542.
        const auto rest = [total](const boost::system::error_code& ec, size_t done) -> size_t {
            return ec ? 0 : total - done;
        };
        asio::async_write(c->socket, asio::buffer(c->queue.front()), rest, [this, c](boost::system::error_code ec, size_t) {
            if (ec) return Gone(c);
            // The write's buffer points into the front string, so that string stays queued until
            // the write has ended; push_back on a deque does not move it.
            c->queue.pop_front();
            Pump(c);
        });
    }

    void Close(const std::shared_ptr<Conn>& c) {
        boost::system::error_code ec;
        c->socket.shutdown(tcp::socket::shutdown_both, ec);
        c->socket.close(ec);
        Gone(c);
    }

    void Gone(const std::shared_ptr<Conn>& c) {
        // Closing the socket fails the operations still pending on it, and their handlers come
        // back here; the flag makes the core hear of the link's end once.
        if (c->gone) return;
        c->gone = true;
        boost::system::error_code ec;
        c->socket.close(ec);
        std::vector<RelayCore::Out> outs;
        {
            std::lock_guard<std::mutex> g(lock);
            core.OnGone(c->id, outs);
            conns.erase(c->id);
        }
        changed.notify_all();
        Dispatch(outs);
    }

    // The predicate runs with the lock held, so it must read the members directly; calling a
    // locking accessor such as Links() from it would deadlock.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lk(lock);
        return changed.wait_for(lk, timeout, pred);
    }
};

Relay::Relay(uint16_t port) : m_impl(std::make_unique<Impl>()) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    m_impl->acceptor.open(ep.protocol());
    m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(ep);
    m_impl->acceptor.listen();
    m_impl->port = m_impl->acceptor.local_endpoint().port();
    m_impl->Accept();
    m_impl->thread = std::thread([this] { m_impl->io.run(); });
}

Relay::~Relay() {
    Stop();
    // The work guard keeps run() going even after Stop, so without this the join would not return.
    m_impl->io.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

uint16_t Relay::Port() const { return m_impl->port; }

void Relay::Stop() {
    std::mutex done;
    std::condition_variable cv;
    bool finished = false;
    asio::post(m_impl->io, [&] {
        boost::system::error_code ec;
        m_impl->acceptor.close(ec);
        std::vector<std::shared_ptr<Impl::Conn>> all;
        {
            std::lock_guard<std::mutex> g(m_impl->lock);
            for (auto& [id, c] : m_impl->conns) all.push_back(c);
            m_impl->conns.clear();
            m_impl->core = RelayCore();
        }
        for (auto& c : all) {
            // Set before the close, so handlers that fail afterwards return from Gone at once and
            // no close frames are sent.
            c->gone = true;
            c->socket.close(ec);
        }
        std::lock_guard<std::mutex> g(done);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(done);
    cv.wait_for(lk, std::chrono::seconds(5), [&] { return finished; });
    m_impl->changed.notify_all();
}

size_t Relay::LiveChannels() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->core.LiveChannels();
}

size_t Relay::Links() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->conns.size();
}

std::set<uint32_t> Relay::IdsHandedOut() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->core.IdsHandedOut();
}

bool Relay::WaitLinks(size_t n, std::chrono::milliseconds timeout) {
    return m_impl->WaitFor([&] { return m_impl->conns.size() == n; }, timeout);
}

bool Relay::WaitKeepAlives(size_t n, std::chrono::milliseconds timeout) {
    // Keep-alives only count up until Stop, so reaching or passing n is enough; links and channels
    // can also drop and must match n exactly.
    return m_impl->WaitFor([&] { return m_impl->core.KeepAlives() >= n; }, timeout);
}

bool Relay::WaitChannels(size_t n, std::chrono::milliseconds timeout) {
    return m_impl->WaitFor([&] { return m_impl->core.LiveChannels() == n; }, timeout);
}

// The source is called on the background thread with the lock held, so it must not call the
// Relay's locking accessors.
void Relay::SetIdSource(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->core.idSource = std::move(source);
}

}  // namespace datarelay
