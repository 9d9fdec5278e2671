#pragma once
// What every TCP connection object shares: its I/O service and socket run by its own
// thread, the send queue written one write at a time from that thread, and the receive
// loop feeding the frame parser.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "Frame.h"
#include "IoThread.h"

namespace netio {

class CTcpLink : public CIoThread, public CBufferPool, public CFrame {
public:
    // Larger than a frame: whole frames are handed on straight from the read, without a copy.
    static constexpr int kReceiveSize = 256 * 1024;

    CTcpLink();
    ~CTcpLink() override;

protected:
    // Any thread. Dropped unless the link stands.
    void QueueSend(const char* data, int len, bool raw);
    // Any thread: closes without a report and deletes the object (see ReleaseObject).
    void ReleaseLink() { ReleaseObject(); }

    // I/O thread.
    // Marks the link standing and records its addresses.
    void LinkUp();
    void StartRead();
    // The one way a link ends: closes the socket, drops the queue, and calls OnLinkDown
    // when report is set and the owner has not released the object.
    void Close(bool report);
    virtual void OnLinkDown() {}
    // Called by Close to stop the owner's own timers and jobs.
    virtual void OnClosing() {}

    bool LinkClosed() const { return m_closed.load(); }
    int Outstanding() const { return m_outstanding.load(); }
    uint32_t LocalIp() const { return m_localIp.load(); }
    uint16_t LocalPort() const { return m_localPort.load(); }
    uint32_t PeerIp() const { return m_peerIp.load(); }

    boost::asio::ip::tcp::socket m_socket;

private:
    void StartWrite();
    void OnWritten(const boost::system::error_code& ec, size_t n);
    void OnRead(const boost::system::error_code& ec, size_t n);
    void DropInFlight();
    void CloseOnIoThread() override { Close(false); }
    void OnKick() override { StartWrite(); }

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_up{false};
    std::atomic<int> m_outstanding{0};  // the pending read and the write in flight
    std::atomic<uint32_t> m_localIp{0};
    std::atomic<uint16_t> m_localPort{0};
    std::atomic<uint32_t> m_peerIp{0};

    // Buffers of the write in flight, in queue order; I/O thread only.
    std::vector<CDataBuffer*> m_inFlight;
    std::vector<boost::asio::const_buffer> m_gather;
    bool m_writing = false;
    char m_receive[kReceiveSize];
};

uint32_t Ipv4Of(const boost::asio::ip::address& address);

}  // namespace netio
