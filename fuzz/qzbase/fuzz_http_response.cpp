// The request helper reading a web server's answer: a loopback server takes the request and
// answers with the input's bytes, then closes. Whatever comes back, the call returns, and a
// body is handed out only for a success status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "../LoopbackPeer.h"
#include "qzbase/HttpRequest.h"

namespace {

int g_listener = -1;
uint16_t g_port = 0;

// Reads the request head (and whatever body came with it), writes the answer, closes.
void Answer(const uint8_t* data, size_t size) {
    const int conn = ::accept(g_listener, nullptr, nullptr);
    if (conn < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
    }
    fuzzpeer::SendAll(conn, data, size);
    ::shutdown(conn, SHUT_RDWR);
    ::close(conn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    g_listener = fuzzpeer::Listen(g_port);
    // The server always answers at once: a stalled answer is what the time-outs are for.
    QZ_Base::SetHttpTimeouts({1000, 1000, 1000});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_listener < 0) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 256 * 1024) return 0;
    std::thread server(Answer, data, size);
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/portal/login.do?ticket=1";
    std::string response, cookie;
    const bool post = size % 2 == 0;
    const int status = QZ_Base::HttpRequestData(url, "user=a&x=1", response, "JSESSIONID", cookie, post);
    server.join();
    if (status < 0 || status > 999) std::abort();
    if (!response.empty() && (status < 200 || status > 306)) std::abort();
    if (response.size() > size) std::abort();
    return 0;
}
