// The request helper reading a web server's answer: a loopback server takes the request and
// answers with the input's bytes, then closes. Whatever comes back, the call returns, and a
// body is handed out only for a success status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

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
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(conn, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(conn, SHUT_RDWR);
    ::close(conn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (g_listener < 0 || ::bind(g_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(g_listener, 4) != 0 || ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    g_port = ntohs(addr.sin_port);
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
