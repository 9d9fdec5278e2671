#pragma once
// The two ends of a remote-help desktop: the requester's sending session around the host of
// rctlhost and the supporter's receiving session around the viewer of rctlview, each joined
// to the other by two relay data channels (picture and input). The four channel objects are
// one per process, so at most one session of each direction works at a time; a second one
// is refused at its start. datachan, the host and the viewer call in on their own threads:
// what has to reach the chat window is posted to the session's hidden window (1025) and runs
// on the UI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "datachan/DataChannel.h"
#include "qzplatform/HiddenWindow.h"
#include "rctlhost/RctlHost.h"
#include "rctlview/RctlView.h"
#include "xferlib/XferRecords.h"

// What a session needs of its chat window. UI thread only.
class IDesktopSessionOwner {
public:
    virtual int GetFirstCreateMcu(tagMcuServerAddr& addr) = 0;
    virtual int GetFirstJoinMcu(tagMcuServerAddr& addr) = 0;
    virtual int GetNextJoinMcu(tagMcuServerAddr& addr, int index) = 0;
    virtual int GetProxySetting(tagHostParamInfo& proxy) = 0;
    // Both sending channels have ids.
    virtual void SendDesktopPutCall(uint32_t refreshId, uint32_t wmId) = 0;
    // The supporter's viewer exists: 24 to the partner, the pane to state 5.
    virtual void OnDesktopViewerMade() = 0;
    // The viewer cannot be made or has gone (the window posts 6051 to itself).
    virtual void OnDesktopViewerGone() = 0;
    virtual std::u16string PartnerName() = 0;

protected:
    ~IDesktopSessionOwner() = default;
};

namespace chatmsg {
// The makers of the outside objects; empty members restore the defaults (CreateWinVNCImpl,
// CreateVNCViewerImpl, CreateDataChannel). Tests give a host with their own capture source
// and injector.
struct DesktopFactories {
    std::function<IWinVNCImpl*(IWinVNCDllNotify*)> host;
    std::function<IVNCViewerImpl*(IVNCViewerDllNotify*)> viewer;
    std::function<IDataChannel*(IDataChannelNotify&)> channel;
};
void SetDesktopFactories(DesktopFactories factories);
}  // namespace chatmsg

class CDesktopSendSession;
class CDesktopRecvSession;

// What the two channel classes share: the data channel under a lock, the id, the flags.
class CDesktopDataChannel : public IDataChannelNotify {
public:
    enum Type : int { kRefresh = 1, kWm = 2 };
    int Type() const { return m_nType; }
    uint32_t ChannelId() const { return m_nChannelId.load(); }
    bool IsConnected() const { return m_bConnected.load(); }
    bool HasDataChannel();
    // One message to the far end; dropped while not connected.
    void SendData(const uint8_t* data, int len);
    // Ends the data channel whether it connected or not (one never joined could still be
    // joined by its id); no notification follows once it returns.
    void Release();

    void OnClose(uint32_t) override {}

protected:
    friend class CDesktopSendSession;
    friend class CDesktopRecvSession;
    bool MakeChannel();
    void ApplyProxy(const tagHostParamInfo& proxy);
    virtual const char* Name() const = 0;

    int m_nType = 0;
    std::mutex m_lock;
    IDataChannel* m_pChannel = nullptr;
    std::atomic<uint32_t> m_nChannelId{0};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bJoining{false};
    qzplat::CWindowRef m_window;  // the session's hidden window
};

class CDesktopSendDataChannel : public CDesktopDataChannel {
public:
    void OnCreateDataChannel(uint32_t channelId, uint8_t success) override;
    void OnJoinDataChannel(uint8_t success) override;
    void OnChannelDataFrame(const char* data, uint32_t length) override;
    bool CreateMCUDataChannel(IDesktopSessionOwner& owner);

protected:
    const char* Name() const override { return "CDesktopSendDataChannel"; }

private:
    friend class CDesktopSendSession;
    std::atomic<CDesktopSendSession*> m_pSession{nullptr};
};

class CDesktopRecvDataChannel : public CDesktopDataChannel {
public:
    void OnCreateDataChannel(uint32_t, uint8_t) override {}
    void OnJoinDataChannel(uint8_t success) override;
    void OnChannelDataFrame(const char* data, uint32_t length) override;
    bool JoinMcu(IDesktopSessionOwner& owner);

protected:
    const char* Name() const override { return "CDesktopRecvDataChannel"; }

private:
    friend class CDesktopRecvSession;
    std::atomic<CDesktopRecvSession*> m_pSession{nullptr};
};

// The requester's side. The screen leaves only when the supporter has joined the picture
// channel and the requester has confirmed; input reaches the screen only while control is
// handed over.
class CDesktopSendSession : public IWinVNCDllNotify {
public:
    static constexpr uint32_t WM_CHANNELREADY = 1025, WM_STOPSESSION = 1026;
    enum Ready : uintptr_t { kCreated = 1, kJoined = 2 };

    explicit CDesktopSendSession(IDesktopSessionOwner& owner);
    ~CDesktopSendSession();
    CDesktopSendSession(const CDesktopSendSession&) = delete;
    CDesktopSendSession& operator=(const CDesktopSendSession&) = delete;

    // False when anything cannot be made or another sending session works.
    bool StartDesktopSendSession(uint32_t partner);
    void StopDesktopSendSession();
    void SetConnectionLevel(int level);
    // The requester confirmed (23 sent): the screen may leave once the picture channel is joined.
    void SetConfirmed();
    // Opens or closes the host's input gate; closing returns once no event can reach the screen.
    void SetControl(bool allow);

    bool HasWindow() const { return m_window != nullptr; }
    bool IsSharing() const { return m_bSharing; }
    bool IsControlOpen() const { return m_bControl; }
    bool OwnsChannels() const { return m_bOwnsChannels; }
    CDesktopSendDataChannel& RefreshChannel();
    CDesktopSendDataChannel& WmChannel();

    // IWinVNCDllNotify (host threads)
    void SendRefreshData(const uint8_t* data, int len) override;
    void SendWmData(const uint8_t* data, int len) override;

    // From the channels (datachan threads).
    void OnChannelBytes(int type, const char* data, uint32_t length);

private:
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void OnChannelReady();
    void MaybeStartSend();

    IDesktopSessionOwner& m_owner;
    uint32_t m_nPartner = 0;
    std::mutex m_hostLock;  // the host pointer, against the datachan threads
    IWinVNCImpl* m_pHost = nullptr;
    std::unique_ptr<qzplat::CHiddenWindow> m_window;
    bool m_bOwnsChannels = false;
    bool m_bConfirmed = false;
    bool m_bJoined = false;
    bool m_bRefreshCreated = false, m_bWmCreated = false;
    std::atomic<bool> m_bSharing{false};
    bool m_bControl = false;
};

// The supporter's side.
class CDesktopRecvSession : public IVNCViewerDllNotify {
public:
    static constexpr uint32_t WM_CHANNELREADY = 1025, WM_STOPSESSION = 1026, WM_VIEWERGONE = 1027;

    CDesktopRecvSession(IDesktopSessionOwner& owner, uint32_t refreshId, uint32_t wmId);
    virtual ~CDesktopRecvSession();
    CDesktopRecvSession(const CDesktopRecvSession&) = delete;
    CDesktopRecvSession& operator=(const CDesktopRecvSession&) = delete;

    virtual int GetFirstJoinMcu(tagMcuServerAddr& addr) { return m_owner.GetFirstJoinMcu(addr); }
    virtual int GetNextJoinMcu(tagMcuServerAddr& addr, int index) { return m_owner.GetNextJoinMcu(addr, index); }

    // False when anything cannot be made or another receiving session works.
    bool CreateDesktopRingCall(uint32_t partner);
    void JoinDesktopChannels();
    void StopDesktopRecvSession();
    void SetViewOnly(bool viewOnly);
    void SetFullScreen(bool fullScreen);
    void SetQualityLevel(int level);

    bool HasWindow() const { return m_window != nullptr; }
    bool HasViewer();
    bool OwnsChannels() const { return m_bOwnsChannels; }
    IVNCViewerImpl* Viewer() { return m_pViewer; }
    CDesktopRecvDataChannel& RefreshChannel();
    CDesktopRecvDataChannel& WmChannel();

    // IVNCViewerDllNotify
    void OnViewerClosed() override;
    void SendRefreshData(const uint8_t* data, int len) override;
    void SendWmData(const uint8_t* data, int len) override;

    void OnChannelBytes(int type, const char* data, uint32_t length);

private:
    intptr_t OnMessage(uint32_t msg, uintptr_t wParam);
    void OnMessageJoinChannelSuccess();

    IDesktopSessionOwner& m_owner;
    uint32_t m_nPartner = 0;
    uint32_t m_nRefreshId, m_nWmId;
    std::mutex m_viewerLock;
    IVNCViewerImpl* m_pViewer = nullptr;
    static constexpr size_t kMaxEarlyBytes = 64u * 1024 * 1024;
    std::vector<std::pair<int, std::string>> m_early;  // bytes that came before the viewer
    size_t m_nEarlyBytes = 0;
    std::unique_ptr<qzplat::CHiddenWindow> m_window;
    bool m_bOwnsChannels = false;
};
