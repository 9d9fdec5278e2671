/*
 * Runs one video call in a window, from opening the media engine to releasing it. OnInitDialog
 * must come first, because it obtains the engine parts the other methods use. A caller goes
 * through StartCall and OnCreated, which sends "CALL" and waits for an answer; the called side
 * goes through JoinCall and OnJoined, which sends "ANSWER" and starts the media. Engine events
 * enter at OnChannelEvent: pictures and sound are handled there, channel changes are queued to the
 * UI thread. Endings ask the owner to close the tab, and TearDown detaches the engine from the
 * panes. A separate ringing pane reports accept or refuse through a notify interface.
 */
#include "DlgVideoCall.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <mutex>

#include "ChatMediaParts.h"
#include "ChatmsgLib.h"
#include "DlgMsg.h"
#include "PngButton.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"

using namespace qzavengine;

namespace {

// Guards Factory() between SetEngineFactory and OnInitDialog. The factory is called with this lock
// held, so it must not call SetEngineFactory itself: the mutex is not recursive and would block.
std::mutex& FactoryLock() {
    static std::mutex m;
    return m;
}
CIMVideoDlg::EngineFactory& Factory() {
    static CIMVideoDlg::EngineFactory f;
    return f;
}
// Empty by default, in which case NowMs reads the steady clock.
std::function<int64_t()>& Clock() {
    static std::function<int64_t()> c;
    return c;
}
// A negative value means no override, and the constructor then takes kClosedMs; 0 is a real
// setting that lets the wait expire at once.
std::atomic<int>& ClosedWait() {
    static std::atomic<int> ms{-1};
    return ms;
}
int64_t NowMs() {
    if (Clock()) return Clock()();
    // The steady clock does not jump when the system time is changed. Its origin has no meaning,
    // so only differences between two readings may be used.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Picture(const QString& name) { return chatmsg::ProgramFile(QStringLiteral("Res/IM/") + name); }

// A picture button's words: its tooltip and what a screen reader says of it.
void Name(QWidget* w, const char* key) {
    const QString text = chatmsg::LangText(key);
    w->setToolTip(text);
    w->setAccessibleName(text);
}

// The peer's picture and the own one: the big place and the small one over its top right.
const QRect kBig(2, 25, 425, 322);
const QRect kSmall(340, 27, 80, 60);

}  // namespace

// ---- panes --------------------------------------------------------------------------

void CLocalVideoDlg::mousePressEvent(QMouseEvent* e) {
    // The press point is kept in the pane's own coordinates, so that the same spot stays under the
    // pointer during the drag.
    if (e->button() == Qt::LeftButton) {
        m_grab = e->position().toPoint();
        m_bDragging = true;
    }
    CChildPane::mousePressEvent(e);
}

void CLocalVideoDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_bDragging && (e->buttons() & Qt::LeftButton)) {
        // Pointer minus grab point is the shift, and mapToParent turns it into the new top left
        // corner. A pane at (340, 27) grabbed at (10, 10) with the pointer now at (15, 10) goes to
        // (345, 27). In a parent 430 wide an 80 wide pane is held to x from 0 to 350; the inner
        // std::max keeps the upper bound from falling below 0, which std::clamp requires.
        QPoint to = mapToParent(e->position().toPoint() - m_grab);
        if (QWidget* p = parentWidget()) {
            to.setX(std::clamp(to.x(), 0, std::max(0, p->width() - width())));
            to.setY(std::clamp(to.y(), 0, std::max(0, p->height() - height())));
        }
        move(to);
    } else {
        // A move without the left button ends the drag, so no release handler is needed here.
        m_bDragging = false;
    }
    CChildPane::mouseMoveEvent(e);
}

void CRemoteVideoDlg::SetHasVideo(bool has) {
    m_bHasVideo = has;
    // Drawn again at once on the UI thread.
    QMetaObject::invokeMethod(this, [this] { repaint(); }, Qt::AutoConnection);
}

void CRemoteVideoDlg::paintEvent(QPaintEvent*) {
    // With video on nothing is painted, which leaves the pane's area to the player's picture.
    if (m_bHasVideo) return;
    // Loaded once, at the first paint, and shared by later ones. If the picture can't be read, the
    // flat colour takes its place.
    static const QImage background(Picture(QStringLiteral("sp_Bg.png")));
    QPainter p(this);
    if (background.isNull()) p.fillRect(rect(), QColor(0x20, 0x2c, 0x3a));
    else p.drawImage(rect(), background);
}

// ---- video window -------------------------------------------------------------------

void CIMVideoDlg::SetEngineFactory(EngineFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    Factory() = std::move(factory);
}

void CIMVideoDlg::SetClock(std::function<int64_t()> clock) { Clock() = std::move(clock); }

void CIMVideoDlg::SetClosedWait(int ms) { ClosedWait() = ms; }

// Sets up the three timers but starts none. The closed wait is read here, so SetClosedWait affects
// only windows built afterwards. The owner is held by reference and must outlive the window.
CIMVideoDlg::CIMVideoDlg(CDlgMsg& owner, QWidget* parent)
    : CQZDlgEx(IDD, parent), m_owner(owner), m_local(this), m_remote(this), m_time(this), m_caption(this),
      m_devices(this) {
    // Closing only hides the window; whoever created it decides when it is destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(430, 390);
    m_clockTimer.setInterval(kClockMs);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
    m_answerTimer.setInterval(kAnswerMs);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { OnTimer(kAnswerTimer); });
    m_closedTimer.setInterval(ClosedWait() >= 0 ? ClosedWait().load() : kClosedMs);
    m_closedTimer.setSingleShot(true);
    connect(&m_closedTimer, &QTimer::timeout, this, [this] { OnTimer(kClosedTimer); });
}

// Runs while the member panes still exist, so the player gives up m_local and m_remote before they
// are destroyed.
CIMVideoDlg::~CIMVideoDlg() { TearDown(); }

// Makes a switch that reports its clicks to OnCommand under its id. The box belongs to the window
// as its Qt parent; m_checks only holds the pointer so that Check can find it.
CPngCheckBox* CIMVideoDlg::MakeCheck(int id, const char* off, const char* on, int x) {
    auto* c = new CPngCheckBox(this);
    qzui::SetDlgCtrlID(c, id);
    static const std::pair<int, const char*> names[] = {{IDC_PEERPICTURE, "im.avcall.peerpicture"},
                                                       {IDC_OWNCAMERA, "im.avcall.owncamera"},
                                                       {IDC_SPEAKER, "im.avcall.speaker"},
                                                       {IDC_MIC, "im.avcall.mic"},
                                                       {IDC_SWAP, "im.avcall.swap"}};
    for (const auto& [which, key] : names)
        if (which == id) Name(c, key);
    const QString dir = QStringLiteral("chatbtn/");
    c->SetImages(Picture(dir + QLatin1String(off)), Picture(dir + QLatin1String(off)), Picture(dir + QLatin1String(on)));
    c->setGeometry(x, 348, 24, 24);
    connect(c, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, 0); });
    m_checks.push_back(c);
    return c;
}

// Null for an id that has no check box, such as IDC_HANGUP, and for every id before OnInitDialog
// has made the boxes.
CPngCheckBox* CIMVideoDlg::Check(int id) const {
    for (CPngCheckBox* c : m_checks)
        if (qzui::GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

bool CIMVideoDlg::IsChecked(int id) const {
    CPngCheckBox* c = Check(id);
    return c && c->IsChecked();
}

bool CIMVideoDlg::IsTimerActive(int id) const {
    if (id == kClockTimer) return m_clockTimer.isActive();
    if (id == kAnswerTimer) return m_answerTimer.isActive();
    if (id == kClosedTimer) return m_closedTimer.isActive();
    return false;
}

// Builds the controls first and the engine after them, so a window without an engine still shows
// and can be hung up. It returns true in that case too, which is why the methods below test the
// engine pointers before using them.
bool CIMVideoDlg::OnInitDialog() {
    SetSysbtnStyle(0);
    CQZDlgEx::OnInitDialog();
    Layout(false);
    m_caption.setGeometry(8, 4, 415, 18);
    m_caption.setStyleSheet(QStringLiteral("background: transparent; color: #1d3a5c;"));
    m_time.setGeometry(10, 352, 35, 15);
    m_time.setStyleSheet(QStringLiteral("background: transparent; color: #1d3a5c;"));
    m_time.setText(QStringLiteral("00:00"));
    // Over the foot of the big picture, once the call's media start without a device.
    m_devices.setGeometry(kBig.left() + 6, kBig.bottom() - 50, kBig.width() - 12, 44);
    m_devices.setWordWrap(true);
    m_devices.setAlignment(Qt::AlignCenter);
    m_devices.setStyleSheet(QStringLiteral("background: rgba(16, 32, 52, 200); color: white; padding: 2px 6px;"));
    m_devices.hide();
    // The displayed time counts from the opening of the window, not from the moment the call is
    // answered.
    m_start = NowMs();
    m_clockTimer.start();
    m_hangup = new CPngButton(this);
    qzui::SetDlgCtrlID(m_hangup, IDC_HANGUP);
    m_hangup->setGeometry(335, 348, 80, 30);
    m_hangup->SetPngImage(Picture(QStringLiteral("gd.png")));
    m_hangup->setGeometry(335, 348, 80, 30);
    Name(m_hangup, "im.avcall.hangupbutton");
    connect(m_hangup, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_HANGUP, 0); });
    MakeCheck(IDC_PEERPICTURE, "_sp.png", "close_sp.png", 70);
    MakeCheck(IDC_OWNCAMERA, "_sp_bd.png", "close_sp_bd.png", 100);
    MakeCheck(IDC_SPEAKER, "_s.png", "close_s.png", 130);
    MakeCheck(IDC_MIC, "m.png", "m_c.png", 160);
    MakeCheck(IDC_SWAP, "qh.png", "qh.png", 190);

    CIniFile ini(QZ_Base::ResolvePath(m_owner.GetUserDir().toStdU16String(), u"config.ini"));
    m_nCamera = ini.GetIntKeyValue(u"cameranum", u"VideoSetting", 0);

    const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
    if (media) {
        std::lock_guard<std::mutex> lock(FactoryLock());
        // A factory that has been set replaces createEngine only. The parts below still come from
        // the loaded media library, so without it the factory isn't called.
        m_pEngine = Factory() ? Factory()() : media->createEngine();
    }
    if (m_pEngine) {
        m_pMeidaBase = media->mediaBase(m_pEngine);
        m_pVieCapture = media->vieCapture(m_pEngine);
        m_pViePlay = media->viePlay(m_pEngine);
        m_pAudioPlay = media->audioPlay(m_pEngine);
        m_pAudioCapture = media->audioCapture(m_pEngine);
    }
    if (!m_pEngine) {
        ChatLog().error("CIMVideoDlg: no media engine");
        return true;
    }
    m_pMeidaBase->Init();
    m_pVieCapture->CreateDevice();
    m_pAudioPlay->SetFormat(2, 16, 16000);
    m_pAudioPlay->OpenAudioDev();
    m_pAudioCapture->CreateDevice();
    m_pViePlay->CreatePlayWnd(&m_local, kSendWidth, kSendHeight, 0);
    // Observers are added after the devices and the local player window are made, because
    // OnCaptureFrame draws into that window as soon as a frame arrives.
    m_pVieCapture->AddObserver(this);
    m_pMeidaBase->AddChannelObserver(this);
    m_pVieCapture->SetDevice(m_nCamera);
    return true;
}

// Only the two rectangles change places; each pane keeps its own picture. They overlap, so the
// small pane must be raised or the big one could cover it.
void CIMVideoDlg::Layout(bool swapped) {
    QWidget* big = swapped ? static_cast<QWidget*>(&m_local) : &m_remote;
    QWidget* small = swapped ? static_cast<QWidget*>(&m_remote) : &m_local;
    big->setGeometry(kBig);
    small->setGeometry(kSmall);
    small->raise();
}

void CIMVideoDlg::DoOwnDraw(QPainter* dc, QRect) {
    // The strip under the picture that holds the timer and the switches.
    dc->fillRect(QRect(0, 345, width(), 40), QColor(0xE4, 0xEE, 0xF8));
}

// Common start of the call packets, from the local user to the peer. It reads m_callId, so
// OnCreated and OnJoined store the channel id before they send.
CCmdPacket CIMVideoDlg::Packet(const char* cmd) const {
    CCmdPacket p("XNS_IM", cmd, m_owner.GetLocalUser().userid, m_owner.GetPeerUser().userid);
    p.PutAttribUL("callid", m_callId);
    return p;
}

void CIMVideoDlg::StartCall() {
    ChatLog().debug("系统开始创建传输通道...");
    tagMcuServerAddr server;
    tagHostParamInfo host;
    // The tests run left to right: GetVideoRelay must fill server and host before CreateChannel
    // uses them. A non-negative result only means that the request was taken; the outcome arrives
    // later as MEDIA_EVENT_CREATED.
    if (!m_pMeidaBase || !m_owner.GetVideoRelay(server, host) || m_pMeidaBase->CreateChannel(server, host) < 0) {
        // No channel can come: the call ends at once.
        Notice(chatmsg::LangText("QZVideoSet.NetError"), true);
        CloseTab();
    }
}

// An immediate failure takes the same path as a failed join event, through OnJoined with false, so
// the caller is sent a hang-up either way. StartCall sends none on failure, since no "CALL" has
// gone out by then.
void CIMVideoDlg::JoinCall(uint32_t callId) {
    ChatLog().debug("系统加入传输通道 ChannelID = %d", int(callId));
    m_callId = callId;
    tagMcuServerAddr server;
    tagHostParamInfo host;
    if (!m_pMeidaBase || !m_owner.GetVideoRelay(server, host) ||
        m_pMeidaBase->JoinChannel(server, host, callId) < 0)
        OnJoined(callId, false);
}

// Setting m_bAnswered is what defuses the answer timer: it keeps running, but its expiry then does
// nothing.
void CIMVideoDlg::StartReceive() {
    m_bAnswered = true;
    if (m_pMeidaBase) m_pMeidaBase->StartReceive();
}

void CIMVideoDlg::StartCaptureAndSend() {
    if (!m_pMeidaBase) return;
    // The two parts report success differently: the camera by any value from 0 up, the microphone
    // by exactly 1. Sending starts whatever they return, so a missing device doesn't end the call,
    // and ShowDevices tells the user.
    const bool camera = m_pVieCapture->StartCapture(kSendWidth, kSendHeight) >= 0;
    const bool mic = m_pAudioCapture->StartCapture() == 1;
    m_pMeidaBase->StartSendAudio();
    m_pMeidaBase->StartSendVideo();
    ShowDevices(camera, mic);
}

// The text names just what is missing: no camera but a working microphone gives
// "im.avcall.nocamera". With both present an earlier message is hidden.
void CIMVideoDlg::ShowDevices(bool camera, bool mic) {
    if (camera && mic) {
        m_devices.hide();
        return;
    }
    ChatLog().notice("CIMVideoDlg: the call goes on without %s", !camera && !mic ? "camera and microphone"
                                                                  : !camera     ? "camera"
                                                                                : "microphone");
    m_devices.setText(chatmsg::LangText(!camera && !mic ? "im.avcall.nodevices"
                                        : !camera       ? "im.avcall.nocamera"
                                                        : "im.avcall.nomic"));
    m_devices.show();
    m_devices.raise();
}

void CIMVideoDlg::SendAnswer() {
    CCmdPacket p = Packet("ANSWER");
    m_owner.SendCmdpacket(p);
}

void CIMVideoDlg::SendHangup(uint32_t callId) {
    CCmdPacket p = Packet("HUANGUP");
    p.PutAttribUL("callid", callId);
    m_owner.SendCmdpacket(p);
}

void CIMVideoDlg::SetCaption(const QString& text) { m_caption.setText(text); }

// The size the peer reports is only logged; the receive size is set to the same constants as the
// sending size.
void CIMVideoDlg::OnCallAck(uint32_t width, uint32_t height) {
    ChatLog().debug("CallAck width = %u, height = %u; the picture stays 320 x 240", width, height);
    m_nRecvWidth = kSendWidth;
    m_nRecvHeight = kSendHeight;
}

void CIMVideoDlg::Notice(const QString& text, bool line) { m_owner.ShowNotice(text, line, true); }

// The window doesn't close itself but asks its owner by message. The hang-up, failed-join and
// timeout paths set m_bHungUp first, so that the channel closing afterwards isn't reported as a
// network error.
void CIMVideoDlg::CloseTab() { qzui::PostMessageTo(&m_owner, WM_CLOSEVIDEO); }

// ---- engine events --------------------------------------------------------------------

bool CIMVideoDlg::OnChannelEvent(const ChannelEvent* event) {
    // Pictures and sound are handled on the delivering thread, without a detour through the UI
    // queue. Whatever touches the call's state or its controls is queued instead.
    if (!event) return false;
    switch (event->type) {
    case MEDIA_EVENT_VIDEO: {
        const MediaBuffer* b = event->Buffer();
        // exchange returns the old value, so exactly one event sees false and queues the player's
        // creation, even if two arrive together.
        if (!m_bFirstPicture.exchange(true)) {
            ChatLog().debug("第一次收到远程视频数据 width = %d,height = %d", m_nRecvWidth, m_nRecvHeight);
            // The player is a widget: it is made on the UI thread, and pictures are drawn once
            // it is there.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Qt drops the queued call if the window is destroyed first; this test covers
                    // a window that is torn down but still exists.
                    if (m_bTornDown) return;
                    m_remote.SetHasVideo(m_bShowVideo);
                    if (m_pViePlay) m_pViePlay->CreatePlayWnd(&m_remote, kSendWidth, kSendHeight, 0);
                },
                Qt::QueuedConnection);
        }
        // Hiding the peer's picture only skips the drawing; frames continue to arrive, so it can
        // be shown again at once.
        if (m_bShowVideo && b && m_pViePlay) m_pViePlay->ShowFrame(&m_remote, b->data, int(b->length));
        return true;
    }
    case MEDIA_EVENT_AUDIO: {
        const MediaBuffer* b = event->Buffer();
        if (b && !m_bFirstAudio.exchange(true)) ChatLog().debug("第一次收到远程音频数据 length = %u", b->length);
        if (m_bPlayAudio && b && m_pAudioPlay) m_pAudioPlay->PlayData(b->data, int(b->length));
        return true;
    }
    default: break;
    }
    // The rest goes to the UI thread; a window gone meanwhile takes nothing.
    const uint32_t type = event->type, id = event->channelId;
    // The values are copied because the queued call runs after this method has returned, when the
    // event may no longer be valid.
    const uintptr_t value = event->value;
    QMetaObject::invokeMethod(
        this,
        [this, type, id, value] {
            if (m_bTornDown) return;
            if (type == MEDIA_EVENT_CREATED) OnCreated(id, value != 0);
            else if (type == MEDIA_EVENT_JOINED) OnJoined(id, value != 0);
            else if (type == MEDIA_EVENT_CLOSED) OnClosed();
        },
        Qt::QueuedConnection);
    return true;
}

// The channel id serves as the call id, so "CALL" can't be sent before the channel exists, and the
// wait for an answer starts only once it has gone out. On failure the peer has heard nothing yet
// and needs no hang-up.
void CIMVideoDlg::OnCreated(uint32_t channelId, bool ok) {
    if (!ok) {
        ChatLog().error("系统创建传输通道失败");
        Notice(chatmsg::LangText("QZVideoSet.NetError"), true);
        CloseTab();
        return;
    }
    m_callId = channelId;
    ChatLog().debug("系统创建传输通道成功,SendCallCmd channelID = %d", int(channelId));
    CCmdPacket call = Packet("CALL");
    call.PutAttribUC("type", 1);
    call.PutAttribUL("width", kSendWidth);
    call.PutAttribUL("height", kSendHeight);
    m_owner.SendCmdpacket(call);
    m_answerTimer.start();
}

// On success the peer is answered before receiving and sending start. On failure it is sent a
// hang-up, so that it needn't wait for its answer timer to run out.
void CIMVideoDlg::OnJoined(uint32_t channelId, bool ok) {
    if (!ok) {
        ChatLog().debug("系统加入传输通道失败");
        Notice(chatmsg::LangText("QZVideoSet.NetError"), true);
        SendHangup(channelId);
        m_bHungUp = true;
        CloseTab();
        return;
    }
    ChatLog().debug("系统加入传输通道成功,系统向创建者发送 ANSWER数据包 channelID = %d", int(channelId));
    m_callId = channelId;
    SendAnswer();
    StartReceive();
    StartCaptureAndSend();
    SetCaption(chatmsg::LangText("im.avcall.calling").replace(QStringLiteral("%s"), m_owner.PeerName()));
}

void CIMVideoDlg::OnClosed() {
    ChatLog().debug("流传输通道断开！");
    if (m_bHungUp) {
        ChatLog().debug("流传输通道断开！但已经有HangUp消息");
        return;
    }
    // The peer's hang-up ends its channel at once and reaches this side after that, through the
    // server: the end is a network error only when no "HUANGUP" follows in a while.
    if (!m_closedTimer.isActive()) m_closedTimer.start();
}

// Draws the own picture straight from the camera, independent of the channel, so it appears even
// while nothing is being sent.
bool CIMVideoDlg::OnCaptureFrame(const MediaBuffer* frame) {
    if (!frame) return false;
    if (m_pViePlay) m_pViePlay->ShowFrame(&m_local, frame->data, int(frame->length));
    return true;
}

// ---- switches and timers --------------------------------------------------------------

void CIMVideoDlg::Command(int id) {
    // A click toggles a check box before its command.
    if (CPngCheckBox* c = Check(id)) c->SetChecked(!c->IsChecked());
    OnCommand(id, 0);
}

bool CIMVideoDlg::OnCommand(int id, int code) {
    CPngCheckBox* box = Check(id);
    // The state is read after the click has toggled the box. For the picture, camera, speaker and
    // microphone boxes, checked means off; for the swap box it means exchanged.
    const bool checked = box && box->IsChecked();
    switch (id) {
    case IDC_HANGUP:
        ChatLog().debug("点击了挂断按钮,视频通信中止");
        if (m_pMeidaBase) {
            m_pMeidaBase->StopSendAudio();
            m_pMeidaBase->StopSendVideo();
        }
        // The peer is told before the tab is asked to close, because sending goes through this
        // window's owner and call id.
        SendHangup(m_callId);
        m_bHungUp = true;
        CloseTab();
        return true;
    case IDC_OWNCAMERA:
        m_local.setVisible(!checked);
        // Stops the sending but not the capture, so switching back on needs no new start of the
        // camera.
        if (m_pMeidaBase) checked ? m_pMeidaBase->StopSendVideo() : m_pMeidaBase->StartSendVideo();
        return true;
    case IDC_PEERPICTURE:
        // The click has already checked the box. It is cleared again, or it would show off while
        // m_bShowVideo still lets the first picture through.
        if (!m_bFirstPicture) {
            // Nothing to hide before the first picture.
            if (box) box->SetChecked(false);
            m_remote.update();
            return true;
        }
        m_bShowVideo = !checked;
        m_remote.SetHasVideo(!checked);
        return true;
    // Received sound is dropped in OnChannelEvent while this is false; the channel goes on
    // receiving it.
    case IDC_SPEAKER: m_bPlayAudio = !checked; return true;
    case IDC_MIC:
        if (m_pMeidaBase) checked ? m_pMeidaBase->StopSendAudio() : m_pMeidaBase->StartSendAudio();
        return true;
    case IDC_SWAP:
        // Both panes are hidden while they change places, and the player's windows are released
        // and made again for the new sizes. Afterwards the own pane returns only if its camera box
        // is unchecked, since hide() here would otherwise be undone for a camera that is switched
        // off.
        m_local.hide();
        m_remote.hide();
        Layout(checked);
        if (m_pViePlay) {
            m_pViePlay->ReleasePlayWnd(&m_local);
            m_pViePlay->ReleasePlayWnd(&m_remote);
            m_pViePlay->CreatePlayWnd(&m_local, kSendWidth, kSendHeight, 0);
            m_pViePlay->CreatePlayWnd(&m_remote, kSendWidth, kSendHeight, 0);
        }
        m_local.setVisible(!IsChecked(IDC_OWNCAMERA));
        m_remote.show();
        return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

void CIMVideoDlg::OnTimer(int id) {
    if (id == kClockTimer) {
        // std::max guards against a clock that runs backwards. 75400 ms become 75 seconds and show
        // as "01:15"; minutes wrap at 100, so 6000 seconds show as "00:00" again.
        const int64_t seconds = std::max<int64_t>(0, (NowMs() - m_start) / 1000);
        m_time.setText(QStringLiteral("%1:%2")
                           .arg(seconds / 60 % 100, 2, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0')));
        return;
    }
    if (id == kClosedTimer) {
        m_closedTimer.stop();
        // A hang-up noted during the wait makes the closed channel the expected end, and no error
        // is shown.
        if (m_bHungUp) return;
        Notice(chatmsg::LangText("QZVideoSet.NetError"), true);
        CloseTab();
        return;
    }
    if (id != kAnswerTimer) return;
    m_answerTimer.stop();
    // An answered call ignores the expiry. Otherwise the peer is sent a hang-up before the tab
    // closes.
    if (m_bAnswered) return;
    ChatLog().debug("对方长时间未接收，自动断开");
    Notice(chatmsg::LangText("QZVideoSet.Timeout"), false);
    SendHangup(m_callId);
    m_bHungUp = true;
    CloseTab();
}

// ---- tear-down ------------------------------------------------------------------------

void CIMVideoDlg::TearDown() {
    // A second call does nothing, so an early tear-down and the destructor can both come here. The
    // flag is set before anything is released, so calls still queued find it and return.
    if (m_bTornDown) return;
    m_bTornDown = true;
    m_clockTimer.stop();
    m_answerTimer.stop();
    if (m_pMeidaBase) {
        ChatLog().debug("m_pMeidaBase->StopReceive();");
        // No delivery runs once the observer is gone.
        m_pMeidaBase->RemoveChannelObserver(this);
        // The channel goes first, then sound and camera, and the player after them, because the
        // channel and camera callbacks both draw through it. Each pointer is cleared after its
        // release, so later null tests hold.
        m_pMeidaBase->StopReceive();
        m_pMeidaBase->StopSendAudio();
        m_pMeidaBase->StopSendVideo();
        m_pMeidaBase->DeleteChannel();
        m_pMeidaBase->Release();
        m_pMeidaBase = nullptr;
    }
    if (m_pAudioPlay) {
        ChatLog().debug("m_pAudioPlay->Release();");
        m_pAudioPlay->Release();
        m_pAudioPlay = nullptr;
    }
    if (m_pAudioCapture) {
        ChatLog().debug("m_pAudioCapture->StopCapture()");
        m_pAudioCapture->StopCapture();
        m_pAudioCapture->Release();
        m_pAudioCapture = nullptr;
    }
    if (m_pVieCapture) {
        ChatLog().debug("m_pVieCapture->StopCapture();");
        // The observer is removed before the capture stops and before the player is released
        // below, since OnCaptureFrame uses m_pViePlay.
        m_pVieCapture->RemoveObserver(this);
        m_pVieCapture->StopCapture();
        m_pVieCapture->Release();
        m_pVieCapture = nullptr;
    }
    if (m_pViePlay) {
        ChatLog().debug("m_pViePlay->ReleasePlayWnd");
        m_pViePlay->ReleasePlayWnd(&m_local);
        m_pViePlay->ReleasePlayWnd(&m_remote);
        m_pViePlay->Release();
        m_pViePlay = nullptr;
    }
    if (m_pEngine) {
        ChatLog().debug("qzavengine::CmediaEngine::Delete(m_pEngine);");
        // The engine comes last because the parts above were obtained from it. A refused deletion
        // is only logged.
        if (!chatmsg::LoadMediaParts()->deleteEngine(m_pEngine)) ChatLog().error("CIMVideoDlg: the engine is still held");
    }
}

// ---- incoming-call pane ---------------------------------------------------------------

CImVideoRingDlg::CImVideoRingDlg(uint32_t callId, VideoRingNotify& notify, QWidget* parent)
    : CChildPane(parent), m_callId(callId), m_notify(notify), m_text(this) {
    resize(160, 400);
    m_text.setGeometry(10, 200, 160, 25);
    m_text.setAttribute(Qt::WA_TranslucentBackground);
    m_text.setStyleSheet(QStringLiteral("background: transparent; color: #1d3a5c;"));
    m_text.setWordWrap(true);
    // Each button captures its id by value, because the click comes long after this helper has
    // returned.
    const auto button = [this](int id, const char* picture, int y) {
        auto* b = new CPngButton(this);
        qzui::SetDlgCtrlID(b, id);
        b->SetPngImage(Picture(QLatin1String(picture)));
        b->setGeometry(30, y, 94, 30);
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
        return b;
    };
    m_accept = button(IDC_ACCEPT, "accpetMenu.png", 270);
    m_refuse = button(IDC_REFUSE, "cannelMenu.png", 310);
    Name(m_accept, "im.avcall.accept");
    Name(m_refuse, "im.avcall.refuse");
}

void CImVideoRingDlg::OnButton(int id) {
    // The pane only reports the choice together with its call id. It neither closes nor disables
    // itself, so what follows is up to m_notify, which must outlive the pane.
    if (id == IDC_ACCEPT) m_notify.OnVideoRingAccept(m_callId);
    else if (id == IDC_REFUSE) m_notify.OnVideoRingRefuse(m_callId);
}

void CImVideoRingDlg::paintEvent(QPaintEvent*) {
    // Read once and shared by all ringing panes; a flat fill of the same fixed 160 x 400 area
    // stands in when the picture can't be loaded.
    static const QImage background(Picture(QStringLiteral("dfebg.png")));
    QPainter p(this);
    if (background.isNull()) p.fillRect(QRect(0, 0, 160, 400), QColor(0xEE, 0xF4, 0xFB));
    else p.drawImage(QRect(0, 0, 160, 400), background);
}
