// The client's receive path on a real loopback socket: the proxy's answer (none, HTTP
// CONNECT or SOCKS5 with a login, chosen by the first input byte), then the server's
// validation header and frames, all from the rest of the input, sent by a peer that then
// closes. The notifications must keep their contract whatever arrives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "../LoopbackPeer.h"
#include "netio/TcpClient.h"

namespace {

int g_listener = -1;
uint16_t g_port = 0;

class Notify : public ITcpClientNotify {
public:
    void OnTcpClientNotifyConnected() override {
        if (connected++ || disconnected) std::abort();
    }
    void OnTcpClientNotifyDisconnected() override {
        std::lock_guard<std::mutex> g(lock);
        if (disconnected) std::abort();
        disconnected = true;
        ended.notify_all();
    }
    bool OnTcpClientNotifyValidate(uint32_t, const char* data, int len) override {
        if (connected != 1 || validated++ || len < 0 || uint32_t(len) > netio::kMaxValidateLength ||
            (len > 0 && !data))
            std::abort();
        return len % 7 != 6;  // refuse now and then
    }
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override {
        if (validated != 1 || len < 0 || uint32_t(len) > netio::kMaxFrameLength || (len > 0 && !data)) std::abort();
        return ++frames % 13 != 0;
    }
    bool WaitEnd() {
        std::unique_lock<std::mutex> g(lock);
        return ended.wait_for(g, std::chrono::seconds(10), [&] { return disconnected; });
    }

    std::atomic<int> connected{0}, validated{0}, frames{0};
    std::mutex lock;
    std::condition_variable ended;
    bool disconnected = false;
};

// Sends the bytes as soon as the client connects, then reads until the client has gone.
void Peer(const uint8_t* data, size_t size) {
    const int conn = ::accept(g_listener, nullptr, nullptr);
    if (conn < 0) return;
    timeval limit{10, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    fuzzpeer::SendAll(conn, data, size);
    ::shutdown(conn, SHUT_WR);
    char buffer[4096];
    while (::recv(conn, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(conn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_listener = fuzzpeer::Listen(g_port);
    netio::SetTcpClientTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_listener < 0) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1 || size > 256 * 1024) return 0;
    const int proxy = data[0] % 3;  // 0 direct, 1 HTTP, 2 SOCKS5
    std::thread peer(Peer, data + 1, size - 1);
    Notify notify;
    ITcpClient* client = proxy == 0 ? CreateTcpClient(notify, "127.0.0.1", g_port)
                                    : CreateTcpClient(notify, "127.0.0.1", g_port, proxy, "127.0.0.1", g_port,
                                                      "user", "secret");
    if (!client) std::abort();
    // The peer closes after its bytes, so every attempt ends by itself.
    if (!notify.WaitEnd()) std::abort();
    client->Release();
    peer.join();
    return 0;
}
