#pragma once
// The UDP endpoint.
#include <atomic>
#include <deque>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "IoThread.h"
#include "UdpFragment.h"

namespace netio {

// One queued datagram.
class CUdpDataBuffer {
public:
    CUdpDataBuffer(std::string bytes, uint32_t ip, uint16_t port) : m_bytes(std::move(bytes)), m_ip(ip), m_port(port) {}
    virtual ~CUdpDataBuffer() = default;
    const std::string& Bytes() const { return m_bytes; }
    uint32_t Ip() const { return m_ip; }
    uint16_t Port() const { return m_port; }

private:
    std::string m_bytes;
    uint32_t m_ip;
    uint16_t m_port;
};

// The send queue.
class CUdpBufferPool {
public:
    CUdpBufferPool() = default;
    virtual ~CUdpBufferPool();
    CUdpBufferPool(const CUdpBufferPool&) = delete;
    CUdpBufferPool& operator=(const CUdpBufferPool&) = delete;

protected:
    void Push(CUdpDataBuffer* buf);
    CUdpDataBuffer* Take();

private:
    CCritSec m_lock;
    std::deque<CUdpDataBuffer*> m_queue;
};

class CUdpClient final : public CIoThread, public IUdpClient, public CUdpBufferPool {
public:
    static constexpr int kReceiveSize = 65535;
    static constexpr int kSendsInFlight = 3;

    explicit CUdpClient(IUdpClientNotify& notify);
    ~CUdpClient() override;
    bool Open(uint16_t port);

    void Release() override { ReleaseObject(); }
    void SendRaw(const char* data, int len, uint32_t ip, uint16_t port) override;
    void Send(const char* data, int len, uint32_t ip, uint16_t port) override;
    uint32_t GetLocalIP() override { return m_localIp; }
    uint16_t GetLocalPort() override { return m_localPort; }

private:
    void ThreadProc() override { RunLoop(); }
    void CloseOnIoThread() override;
    void Queue(std::string bytes, uint32_t ip, uint16_t port);
    void OnKick() override { StartSends(); }
    void StartSends();
    void StartReceive();
    void OnReceive(const boost::system::error_code& ec, size_t n);

    IUdpClientNotify& m_notify;
    boost::asio::ip::udp::socket m_socket;
    boost::asio::ip::udp::endpoint m_sender;
    CFragmentAssembler m_assembler;
    std::atomic<bool> m_closed{false};
    int m_inFlight = 0;  // I/O thread only
    uint32_t m_localIp = 0;
    uint16_t m_localPort = 0;
    char m_receive[kReceiveSize];
};

}  // namespace netio
