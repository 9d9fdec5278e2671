#pragma once
// The baseline of the file-transfer benchmarks: a file copied through one plain loopback
// TCP connection into another file, in blocks of 64 KiB.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace qzbench {

// A listening loopback socket on a free port; its address in `a`.
inline int LoopbackListener(sockaddr_in& a) {
    const int lst = ::socket(AF_INET, SOCK_STREAM, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lst, 1);
    ::getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
    return lst;
}

inline void PlainSocketCopy(const std::string& from, const std::string& to) {
    sockaddr_in a{};
    const int lst = LoopbackListener(a);
    std::thread receiver([&] {
        const int c = ::accept(lst, nullptr, nullptr);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buf(65536);
        ssize_t n;
        while ((n = ::read(c, buf.data(), buf.size())) > 0)
            if (::write(out, buf.data(), static_cast<size_t>(n)) != n) break;
        ::close(out);
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int in = ::open(from.c_str(), O_RDONLY);
    std::vector<char> buf(65536);
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0)
        if (::write(s, buf.data(), static_cast<size_t>(n)) != n) break;
    ::close(in);
    ::close(s);
    receiver.join();
    ::close(lst);
}

}  // namespace qzbench
