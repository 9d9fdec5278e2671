#pragma once
// Records that the file manager, the stream objects and the chat windows pass between them.
#include <cstdint>
#include <string>

// The proxy record: the type (0 none, 1 HTTP CONNECT, 2 SOCKS5), then host, port as decimal
// text, user and password.
struct tagHostParamInfo {
    uint32_t proxytype = 0;
    std::u16string proxyhost;
    std::u16string proxyport;
    std::u16string proxyuser;
    std::u16string proxypassword;
};

// One relay server: three relay addresses, each a text ("sip0" to "sip2") and its number
// ("ip0" to "ip2"), then the port ("port"). Three numbers of 0 mean no address.
struct tagMcuServerAddr {
    std::string sip0;
    uint32_t ip0 = 0;
    std::string sip1;
    uint32_t ip1 = 0;
    std::string sip2;
    uint32_t ip2 = 0;
    uint16_t port = 0;
};
