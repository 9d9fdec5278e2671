#pragma once
// The netio client that a link object owns. The client may report before CreateTcpClient
// has returned, so the notifications read it through Client(), which waits until Open has
// stored it.
#include <cstdint>
#include <mutex>
#include <string>

#include "netio/TcpClient.h"

namespace srvlink {

// The validation type both server links send and expect.
inline constexpr uint32_t kValidateType = 100;

struct LinkAddress {
    std::string host;
    uint16_t port = 0;
    int proxyType = 0;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
};

class CTcpOwner {
public:
    CTcpOwner() = default;
    CTcpOwner(const CTcpOwner&) = delete;
    CTcpOwner& operator=(const CTcpOwner&) = delete;

    // Creates the client; true when netio returned one.
    bool Open(ITcpClientNotify& notify, const LinkAddress& address);
    // Releases the client (closed without notification, its thread ended). Never from the
    // client's own I/O thread.
    void Close();
    ITcpClient* Client();
    // The validation header, unframed: type 100, no data.
    void SendValidationHeader();

protected:
    ~CTcpOwner() { Close(); }

private:
    std::mutex m_lock;
    ITcpClient* m_client = nullptr;
};

}  // namespace srvlink
