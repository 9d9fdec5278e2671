#pragma once
// The windows of a video call in the one-to-one window's tab strip: the video window (tab 3)
// with the peer's picture, the own camera's small picture, the call timer and the switches,
// owning the call's media engine; and the incoming-call pane (tab 4) with accept and refuse.
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>

#include <avengine/MediaEngine.h>

#include "DlgMainPanes.h"
#include "VideoRingNotify.h"
#include "qzui/QZDlgEx.h"

class CDlgMsg;
class CPngCheckBox;
class CPngButton;
class CCmdPacket;

// The own camera's pane: a press of the left button drags it.
class CLocalVideoDlg : public CChildPane {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29035;
    explicit CLocalVideoDlg(QWidget* parent) : CChildPane(parent) {}

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QPoint m_grab;
    bool m_bDragging = false;
};

// The peer's pane: its background picture until the peer's video is drawn over it.
class CRemoteVideoDlg : public CChildPane {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29035;
    explicit CRemoteVideoDlg(QWidget* parent) : CChildPane(parent) {}
    void SetHasVideo(bool has);
    bool HasVideo() const { return m_bHasVideo; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::atomic<bool> m_bHasVideo{false};
};

class CIMVideoDlg : public qz::UI::Dialogs::CQZDlgEx,
                    public qzavengine::ChannelObserver,
                    public qzavengine::ViECaptureObserver {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29032;
    enum Control : int {
        IDC_TIME = 1050, IDC_HANGUP = 29049, IDC_OWNCAMERA = 29010, IDC_PEERPICTURE = 29064, IDC_SPEAKER = 29062,
        IDC_MIC = 29066, IDC_SWAP = 29065,
    };
    enum Timer : int { kClockTimer = 1, kAnswerTimer = 365, kClosedTimer = 366 };
    // kClosedMs: how long a channel's end waits for the peer's "HUANGUP" before it is an error.
    static constexpr int kClockMs = 1000, kAnswerMs = 60000, kClosedMs = 3000;
    static constexpr int kSendWidth = 320, kSendHeight = 240;
    static constexpr uint32_t WM_CLOSEVIDEO = 6054;

    // Makes the engine of a new call window; empty restores CmediaEngine::Create.
    using EngineFactory = std::function<qzavengine::CmediaEngine*()>;
    static void SetEngineFactory(EngineFactory factory);
    // Milliseconds of the call timer's clock; empty restores the steady clock.
    static void SetClock(std::function<int64_t()> clock);
    // How long a channel's end waits for the peer's "HUANGUP" in windows made from now on;
    // negative restores kClosedMs.
    static void SetClosedWait(int ms);

    explicit CIMVideoDlg(CDlgMsg& owner, QWidget* parent = nullptr);
    ~CIMVideoDlg() override;

    // The call, as the chat window drives it.
    void StartCall();
    void JoinCall(uint32_t callId);
    void StartReceive();
    void StartCaptureAndSend();
    void SendAnswer();
    void SendHangup(uint32_t callId);
    void SetCaption(const QString& text);
    // The callee's size from "CALL_ACK": the picture stays 320 × 240 whatever it says.
    void OnCallAck(uint32_t width, uint32_t height);
    void SetHungUp() { m_bHungUp = true; }
    void OnTimer(int id);
    // A control's command, as its click sends it.
    void Command(int id);

    uint32_t CallId() const { return m_callId; }
    bool IsAnswered() const { return m_bAnswered; }
    bool IsHungUp() const { return m_bHungUp; }
    QString Caption() const { return m_caption.text(); }
    // What the window says of a missing camera or microphone; empty while both work.
    QString DevicesText() const { return m_devices.isHidden() ? QString() : m_devices.text(); }
    QString TimeText() const { return m_time.text(); }
    bool IsTimerActive(int id) const;
    bool IsChecked(int id) const;
    CLocalVideoDlg& LocalPane() { return m_local; }
    CRemoteVideoDlg& RemotePane() { return m_remote; }
    bool FirstPictureSeen() const { return m_bFirstPicture; }
    bool ShowsPeerVideo() const { return m_bShowVideo; }
    bool PlaysPeerAudio() const { return m_bPlayAudio; }
    qzavengine::CmediaEngine* Engine() const { return m_pEngine; }

    bool OnChannelEvent(const qzavengine::ChannelEvent* event) override;
    bool OnCaptureFrame(const qzavengine::MediaBuffer* frame) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;

private:
    void OnCreated(uint32_t channelId, bool ok);
    void OnJoined(uint32_t channelId, bool ok);
    void OnClosed();
    void OnFirstPicture();
    void CloseTab();
    void Notice(const QString& text, bool line);
    void Layout(bool swapped);
    void ShowDevices(bool camera, bool mic);
    void TearDown();
    CPngCheckBox* MakeCheck(int id, const char* off, const char* on, int x);
    CPngCheckBox* Check(int id) const;
    CCmdPacket Packet(const char* cmd) const;

    CDlgMsg& m_owner;
    qzavengine::CmediaEngine* m_pEngine = nullptr;
    qzavengine::MediaBase* m_pMeidaBase = nullptr;
    qzavengine::ViECapture* m_pVieCapture = nullptr;
    qzavengine::ViEPlay* m_pViePlay = nullptr;
    qzavengine::AudioPlay* m_pAudioPlay = nullptr;
    qzavengine::AudioCapture* m_pAudioCapture = nullptr;
    int m_nCamera = 0;
    int m_nRecvWidth = 320, m_nRecvHeight = 240;
    std::atomic<uint32_t> m_callId{0};
    std::atomic<bool> m_bAnswered{false};
    std::atomic<bool> m_bHungUp{false};
    std::atomic<bool> m_bShowVideo{true};
    std::atomic<bool> m_bPlayAudio{true};
    std::atomic<bool> m_bFirstPicture{false};
    std::atomic<bool> m_bFirstAudio{false};
    bool m_bTornDown = false;
    int64_t m_start = 0;
    CLocalVideoDlg m_local;
    CRemoteVideoDlg m_remote;
    QLabel m_time;
    QLabel m_caption;
    QLabel m_devices;
    CPngButton* m_hangup = nullptr;
    std::vector<CPngCheckBox*> m_checks;
    QTimer m_clockTimer, m_answerTimer, m_closedTimer;
};

// The incoming-call pane.
class CImVideoRingDlg : public CChildPane {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29034;
    enum Control : int { IDC_ACCEPT = 29061, IDC_REFUSE = 3, IDC_TEXT = -1 };

    CImVideoRingDlg(uint32_t callId, VideoRingNotify& notify, QWidget* parent = nullptr);
    void SetText(const QString& text) { m_text.setText(text); }
    QString Text() const { return m_text.text(); }
    uint32_t CallId() const { return m_callId; }
    // A button's click.
    void OnButton(int id);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    uint32_t m_callId;
    VideoRingNotify& m_notify;
    QLabel m_text;
    CPngButton* m_accept = nullptr;
    CPngButton* m_refuse = nullptr;
};
