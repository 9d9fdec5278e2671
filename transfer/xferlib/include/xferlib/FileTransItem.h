#pragma once
// Records shared by the chat side and the transfers.
#include <cstdint>
#include <string>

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

// The proxy record: type, then host, port as decimal text, user and password.
struct tagHostParamInfo {
    uint32_t proxyType = 0;
    std::u16string host;
    std::u16string port;
    std::u16string user;
    std::u16string password;
};
