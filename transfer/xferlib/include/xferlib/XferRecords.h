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

// Channel-send record; the peer form leaves the relay empty, and its channel id empty for a
// fresh one.
struct tagChannelSendRecord {
    std::u16string path;
    uint32_t peerUserId = 0;
    uint32_t fileChannelId = 0;
    uint32_t transport = 0;  // 0 UDP, 1 TCP
    tagMcuServerAddr relay;
};

// Channel-receive record (types 0 and 1).
struct tagChannelRecvRecord {
    uint32_t peerUserId = 0;
    uint32_t fileChannelId = 0;
    std::u16string fileName;
    uint64_t fileSize = 0;
    uint8_t transport = 0;  // 0 UDP, 1 TCP
    tagMcuServerAddr relay;
};

// The server-store file record.
struct tagFileTransItem {
    std::string fileName;        // "filename", UTF-8
    std::string localPathName;   // UTF-8
    std::string serverFilePath;  // "serverfilepath", UTF-8
    uint32_t size = 0;           // "size": the low word of the size
    uint32_t sizeHigh = 0;       // the high word; a nonzero one is refused by the transfers
    uint32_t lastTime = 0;       // "lasttime"
    uint32_t fileId = 0;         // "fileid"
    uint8_t fileType = 0;        // "filetype"
    uint8_t sendType = 0;        // "sendtype"
    uint32_t recipient = 0;      // "recipient"
    std::string serverAddress;   // host of the file-server link
    uint32_t serverPort = 0;     // its low 16 bits are the port
    uint32_t sender = 0;         // "sender"
    uint32_t sendTime = 0;
    uint8_t reserved[4] = {};
    uint32_t reserved2 = 0;
};
