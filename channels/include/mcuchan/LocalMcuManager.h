#pragma once
// The local relay: one UDP endpoint and one TCP server on one port number, through which
// every UDP member of this process sends and receives. Datagrams start with a kind byte:
// 0 audio, 1 video, 2 probe, 3 probe answer, 4 whiteboard, 5 desktop, 6 file, 7 rendezvous.
//
// A manager and the peer-to-peer object that sends through it form a group; several groups
// may live in one process. GetInstance names the default group's manager: the last one made
// that is still alive.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "netio/TcpServer.h"
#include "netio/UdpClient.h"
#include "qzbase/Thread.h"
#include "srvlink/LocalMcu.h"

class CMTP2P;
class CLocalMCUFile;
class CLocalMCUDesktop;
class CLocalMCUWB;
class CLocalMCUAudio;
class CLocalMCUVideo;

class CLocalMCUManager : public CThread, public IUdpClientNotify, public ITcpServerNotify, public ILocalMcuMgr {
public:
    enum Kind : uint8_t {
        kAudio = 0,
        kVideo = 1,
        kProbe = 2,
        kProbeAnswer = 3,
        kWhiteboard = 4,
        kDesktop = 5,
        kFile = 6,
        kRendezvous = 7
    };
    static constexpr int kMaxAttempts = 10;

    CLocalMCUManager();

    // The default group's manager, or null.
    static CLocalMCUManager* GetInstance();

    bool Connect(uint16_t port);
    void Release() override;
    uint16_t GetUdpPort() override;

    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) override;
    void OnUdpClientNotifyIdle() override;
    bool OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) override;

    // One raw datagram; nothing when there is no endpoint.
    void SendUdpData(const char* data, int len, uint32_t ip, uint16_t port);
    // What the endpoint holds back goes out now.
    void FlushUdp();
    bool RemoveTcpSession(ITcpSession* session);

    // The peer-to-peer object of this group: the one bound to it, else the default one.
    CMTP2P* GetP2P();

    // The group's file relay (lives while any of its members or channels holds it).
    std::shared_ptr<CLocalMCUFile> FileRelay() const { return m_file; }
    std::shared_ptr<CLocalMCUAudio> AudioRelay() const { return m_audio; }
    std::shared_ptr<CLocalMCUVideo> VideoRelay() const { return m_video; }
    std::shared_ptr<CLocalMCUDesktop> DesktopRelay() const { return m_desktop; }
    std::shared_ptr<CLocalMCUWB> WBRelay() const { return m_wb; }

    // Attempts Connect made, and housekeeping passes run so far.
    int GetConnectAttempts() const { return m_attempts; }
    uint64_t GetHousekeepingCount() const { return m_housekeeping.load(); }

    // Test hook: the UDP port to bind on each attempt (0..9) instead of any free port.
    using PortPicker = std::function<uint16_t(int attempt)>;
    static void SetPortPickerForTest(PortPicker picker);

protected:
    ~CLocalMCUManager() override;
    void ThreadWork() override;

private:
    void Housekeeping();
    void ReleaseSockets();

    std::shared_ptr<CLocalMCUFile> m_file;
    std::shared_ptr<CLocalMCUAudio> m_audio;
    std::shared_ptr<CLocalMCUVideo> m_video;
    std::shared_ptr<CLocalMCUDesktop> m_desktop;
    std::shared_ptr<CLocalMCUWB> m_wb;
    std::atomic<bool> m_stop{false};
    std::atomic<IUdpClient*> m_udp{nullptr};
    ITcpServer* m_tcp = nullptr;
    int m_attempts = 0;
    uint32_t m_lastHousekeeping = 0;
    std::atomic<uint64_t> m_housekeeping{0};
};

// The factory the server link is given (CreateLocalMcuMgrFn).
ILocalMcuMgr* CreateLocalMcuMgr(uint16_t port);
