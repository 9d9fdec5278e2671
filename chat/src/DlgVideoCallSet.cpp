/*
 * Checks the camera and microphone live and edits the video section of config.ini. ShowDialog
 * makes or reuses the one dialog, OnInitDialog starts the devices and a one-shot timer, the first
 * captured frame and the first block of sound mark their device as working, and the timer reports
 * a device that is still unmarked. Clicks go through OnCommand, which changes m_settings and sets
 * m_bChanged until Save writes the file. Closing ends in Destroy, which stops the media, gives up
 * the instance pointer and frees the dialog later.
 */
#include "DlgVideoCallSet.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <mutex>
#include <tuple>

#include "ChatMediaParts.h"
#include "ChatmsgLib.h"
#include "ChatmsgView.h"
#include "PngButton.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"

using namespace qzavengine;

namespace {

// Guards the pointer behind TheDialog. The mutex is not recursive, so nothing that takes it again
// may be called while it is held.
std::mutex& InstanceLock() {
    static std::mutex m;
    return m;
}
// Returns a reference so that callers can set the pointer as well as read it, with InstanceLock
// held. Null means that the next ShowDialog makes a new dialog.
CDlgVideoCallSet*& TheDialog() {
    static CDlgVideoCallSet* d = nullptr;
    return d;
}
CDlgVideoCallSet::EngineFactory& Factory() {
    static CDlgVideoCallSet::EngineFactory f;
    return f;
}

const char16_t kSection[] = u"VideoSetting";

std::u16string ConfigPath(const QString& folder) {
    return QZ_Base::ResolvePath(folder.toStdU16String(), u"config.ini");
}

QString Picture(const char* name) { return chatmsg::ProgramFile(QStringLiteral("Res/IM/chatbtn/") + name); }

}  // namespace

void CDlgVideoCallSet::SetEngineFactory(EngineFactory factory) { Factory() = std::move(factory); }

CDlgVideoCallSet* CDlgVideoCallSet::Instance() {
    std::lock_guard<std::mutex> lock(InstanceLock());
    return TheDialog();
}

CDlgVideoCallSet* CDlgVideoCallSet::ShowDialog(const QString& dataFolder) {
    // A camera that refuses to start is told in a box, in the language of the windows.
    if (const chatmsg::MediaParts* media = chatmsg::LoadMediaParts())
        media->setCameraRefusalHandler([](const char* text) {
            chatmsg::ShowMessageBox(nullptr, chatmsg::LangText("QZVideoSet.CameraRefused", QString::fromUtf8(text)),
                                    chatmsg::MB_OK | chatmsg::MB_ICONWARNING);
        });
    CDlgVideoCallSet* dlg;
    {
        // Test and construction share one lock, so two callers cannot both make a dialog. It is
        // let go before Create and show, because Instance or Destroy called on this thread while
        // they run would otherwise block for ever.
        std::lock_guard<std::mutex> lock(InstanceLock());
        if (!TheDialog()) TheDialog() = new CDlgVideoCallSet(dataFolder);
        dlg = TheDialog();
    }
    dlg->Create();
    // rect().center() counts from the dialog's own corner. For a 420 x 400 dialog it is (209,
    // 199), so a parent centred at (959, 539) puts the top left corner at (750, 340). Without a
    // parent the position is left as it is.
    if (QWidget* screen = dlg->parentWidget()) dlg->move(screen->geometry().center() - dlg->rect().center());
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

// Needs no dialog, so other code can ask for the settings too. A missing key takes the default
// given here.
CDlgVideoCallSet::Settings CDlgVideoCallSet::ReadSettings(const QString& dataFolder) {
    CIniFile ini(ConfigPath(dataFolder));
    Settings s;
    s.width = ini.GetIntKeyValue(u"width", kSection, 320);
    s.height = ini.GetIntKeyValue(u"height", kSection, 240);
    s.cameranum = ini.GetIntKeyValue(u"cameranum", kSection, 0);
    s.ring = ini.GetBoolKeyValue(u"IsVideoRing", kSection, false);
    s.backRing = ini.GetBoolKeyValue(u"IsVideoBackRing", kSection, false);
    // Both sides must be positive and even. One bad value resets both, so that width and height
    // stay a matching pair: 641 x 480 becomes 320 x 240, while 640 x 480 is kept.
    if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2) s.width = 320, s.height = 240;
    return s;
}

CDlgVideoCallSet::CDlgVideoCallSet(const QString& dataFolder) : CQZDlgEx(IDD, nullptr), m_dataFolder(dataFolder) {
    // Destroy frees the dialog with deleteLater, so Qt must not delete it on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(420, 400);
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { OnTimer(kCheckTimer); });
}

CDlgVideoCallSet::~CDlgVideoCallSet() {
    TearDown();
    std::lock_guard<std::mutex> lock(InstanceLock());
    // Between Destroy and the deferred delete a new dialog may have been made. The test keeps this
    // destructor from clearing the new one's pointer.
    if (TheDialog() == this) TheDialog() = nullptr;
}

// The order matters: the widgets come first because the capture callbacks use them, then the
// settings because the devices are opened with them, and capture starts after both.
bool CDlgVideoCallSet::OnInitDialog() {
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(chatmsg::LangText("QZVideoSet.set"));

    auto label = [this](int id, QRect r) {
        auto* l = new QLabel(this);
        qzui::SetDlgCtrlID(l, id);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setStyleSheet(QStringLiteral("background: transparent; color: #1d3a5c;"));
        l->setGeometry(r);
        return l;
    };
    auto check = [this](int id, const char* off, const char* on, QRect r) {
        auto* c = new CPngCheckBox(this);
        qzui::SetDlgCtrlID(c, id);
        c->SetImages(Picture(off), Picture(off), Picture(on));
        c->setGeometry(r);
        connect(c, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, 0); });
        return c;
    };
    // Camera row, preview, microphone row, rings, buttons.
    label(0, QRect(16, 40, 60, 22))->setText(chatmsg::LangText("QZVideoSet.camera"));
    m_cameras = new QComboBox(this);
    qzui::SetDlgCtrlID(m_cameras, IDC_CAMERAS);
    m_cameras->setGeometry(80, 40, 200, 22);
    m_size = new QComboBox(this);
    qzui::SetDlgCtrlID(m_size, IDC_SIZE);
    m_size->setGeometry(290, 40, 110, 22);
    m_preview = new QWidget(this);
    qzui::SetDlgCtrlID(m_preview, IDC_PREVIEW);
    m_preview->setGeometry(50, 70, 320, 240);
    m_preview->setAutoFillBackground(true);
    QPalette pal = m_preview->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_preview->setPalette(pal);
    m_cameraOk = check(IDC_CAMERA_OK, "disable.png", "enable.png", QRect(16, 318, 16, 16));
    m_cameraState = label(IDC_CAMERA_STATE, QRect(36, 316, 120, 20));
    m_cameraMsg = label(IDC_CAMERA_MSG, QRect(160, 316, 250, 20));
    m_micOk = check(IDC_MIC_OK, "disable.png", "enable.png", QRect(16, 340, 16, 16));
    m_micState = label(IDC_MIC_STATE, QRect(36, 338, 120, 20));
    m_micMsg = label(IDC_MIC_MSG, QRect(160, 338, 250, 20));
    m_ring = check(IDC_RING, "No.png", "Yes.png", QRect(16, 366, 16, 16));
    m_ringLabel = label(IDC_RING_LABEL, QRect(36, 364, 110, 20));
    m_backRing = check(IDC_BACKRING, "No.png", "Yes.png", QRect(150, 366, 16, 16));
    m_backRingLabel = label(IDC_BACKRING_LABEL, QRect(170, 364, 110, 20));
    for (auto [id, key, x] : {std::tuple{IDC_SAVE, "QZVideoSet.save", 280}, {IDC_SAVE_CLOSE, "QZVideoSet.ok", 346}}) {
        auto* b = new QPushButton(chatmsg::LangText(key), this);
        qzui::SetDlgCtrlID(b, id);
        b->setGeometry(x, 362, 60, 24);
        // The init capture makes a copy of id, since a structured binding cannot be captured by
        // plain name before C++20.
        connect(b, &QPushButton::clicked, this, [this, id = id] { OnCommand(id, 0); });
    }
    // These two boxes show the result of the check, so the user must not be able to toggle them.
    m_cameraOk->setEnabled(false);
    m_micOk->setEnabled(false);

    m_micState->setText(chatmsg::LangText("QZVideoSet.MicDisable"));
    m_micOk->SetChecked(false);
    m_cameraState->setText(chatmsg::LangText("QZVideoSet.CameraDisable"));
    m_cameraOk->SetChecked(false);
    // Both flags have to be set before capture starts. The first frame or sound block clears its
    // flag, and setting it afterwards would let the mark be queued twice.
    m_cameraPending = true;
    m_micPending = true;
    // Started before the devices are opened, so the time they take to open counts towards the
    // wait.
    m_checkTimer.start(kCheckMs);

    m_settings = ReadSettings(m_dataFolder);
    m_ring->SetChecked(m_settings.ring);
    m_backRing->SetChecked(m_settings.backRing);

    const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
    // The factory replaces only the making of the engine. The media parts must still load, because
    // the interfaces below are fetched through them.
    if (!m_engine && media) m_engine = Factory() ? Factory()() : media->createEngine();
    if (m_engine) {
        // Without an engine all four pointers stay null. The dialog still opens, and the camera
        // count of 0 then gives the no-camera text.
        m_capture = media->vieCapture(m_engine);
        m_play = media->viePlay(m_engine);
        m_mic = media->audioCapture(m_engine);
        m_speaker = media->audioPlay(m_engine);
    }
    int count = 0;
    if (m_capture) {
        m_capture->CreateDevice();
        if (m_mic) m_mic->CreateDevice();
        if (m_speaker) m_speaker->OpenAudioDev();
        // The preview target and the observer are set up before StartCapture, so that the first
        // frame already finds both.
        if (m_play) m_play->CreatePlayWnd(m_preview, m_settings.width, m_settings.height, 0);
        m_capture->AddObserver(this);
        m_capture->SetDevice(m_settings.cameranum);
        m_capture->StartCapture(m_settings.width, m_settings.height);
        if (m_mic) {
            m_mic->AddObserver(this);
            m_mic->StartCapture();
        }
        count = m_capture->GetDeviceCount();
    }
    m_cameraMsg->clear();
    m_micMsg->clear();
    if (count <= 0) m_cameraMsg->setText(chatmsg::LangText("QZVideoSet.NoCamera"));
    for (int i = 0; i < count; ++i) {
        const char* name = m_capture->GetDeviceName(i);
        m_cameras->addItem(QString::fromUtf8(name ? name : ""));
    }
    // The saved number may be out of range when a camera has been unplugged. With 2 saved and two
    // cameras present, the list stays on its first entry and m_settings keeps the 2.
    if (m_settings.cameranum >= 0 && m_settings.cameranum < m_cameras->count())
        m_cameras->setCurrentIndex(m_settings.cameranum);
    // activated comes from the user's choice and not from setCurrentIndex, so filling the list
    // does not restart the camera.
    connect(m_cameras, &QComboBox::activated, this, [this](int index) { OnCameraChosen(index); });
    m_ringLabel->setText(chatmsg::LangText("QZVideoSet.Ring"));
    m_backRingLabel->setText(chatmsg::LangText("QZVideoSet.BackRing"));
    m_size->addItem(QStringLiteral("320 x 240"));
    m_size->setCurrentIndex(0);
    return true;
}

void CDlgVideoCallSet::OnCameraChosen(int index) {
    // Picking the current camera again would restart the preview and mark the settings as changed
    // for nothing.
    if (index < 0 || !m_capture || index == m_settings.cameranum) return;
    m_settings.cameranum = index;
    m_bChanged = true;
    // The chosen camera takes over the preview.
    m_capture->StopCapture();
    m_capture->CreateDevice();
    m_capture->SetDevice(index);
    m_capture->StartCapture(m_settings.width, m_settings.height);
}

// Written so that it can run on a capture thread. The atomic exchange lets just the first frame
// through, and the label and check box are changed by a queued call on the dialog's thread.
bool CDlgVideoCallSet::OnCaptureFrame(const MediaBuffer* frame) {
    if (!frame) return false;
    if (m_cameraPending.exchange(false))
        QMetaObject::invokeMethod(this, [this] { MarkCamera(); }, Qt::QueuedConnection);
    // Drawn inside the callback instead of being queued, so the frame's memory is used only while
    // the caller is still in this call.
    if (m_play) m_play->ShowFrame(m_preview, frame->data, static_cast<int>(frame->length));
    return true;
}

// The sound itself is not looked at. The arrival of a block is enough to count the microphone as
// working.
bool CDlgVideoCallSet::OnCaptureData(const MediaBuffer* data) {
    if (!data) return false;
    if (m_micPending.exchange(false))
        QMetaObject::invokeMethod(this, [this] { MarkMicrophone(); }, Qt::QueuedConnection);
    return true;
}

void CDlgVideoCallSet::MarkCamera() {
    m_cameraState->setText(chatmsg::LangText("QZVideoSet.CameraEnable"));
    m_cameraOk->SetChecked(true);
}

void CDlgVideoCallSet::MarkMicrophone() {
    m_micState->setText(chatmsg::LangText("QZVideoSet.MicEnable"));
    m_micOk->SetChecked(true);
}

void CDlgVideoCallSet::OnTimer(int id) {
    if (id != kCheckTimer) return;
    m_checkTimer.stop();
    if (!m_micOk->IsChecked()) m_micMsg->setText(chatmsg::LangText("QZVideoSet.MicErrorinfo"));
    // Shares its label with the no-camera text of OnInitDialog, which this message replaces.
    if (!m_cameraOk->IsChecked()) m_cameraMsg->setText(chatmsg::LangText("QZVideoSet.CameraErrorinfo"));
}

bool CDlgVideoCallSet::OnCommand(int id, int code) {
    switch (id) {
    case IDC_RING:
        // m_settings holds the true state and the box is set from it. A click and a Command call
        // therefore end the same way, whatever the box did by itself.
        m_settings.ring = !m_settings.ring;
        m_ring->SetChecked(m_settings.ring);
        m_bChanged = true;
        return true;
    case IDC_BACKRING:
        m_settings.backRing = !m_settings.backRing;
        m_backRing->SetChecked(m_settings.backRing);
        m_bChanged = true;
        return true;
    case IDC_SAVE:
        if (m_bChanged) Save();
        return true;
    case IDC_SAVE_CLOSE:
        if (m_bChanged) Save();
        // No question is asked here, because a change has just been saved.
        Destroy();
        return true;
    default:
        return CQZDlgEx::OnCommand(id, code);
    }
}

// Writes all five keys, changed or not. A size that ReadSettings corrected is therefore stored
// corrected: a width of 641 in the file becomes 320.
void CDlgVideoCallSet::Save() {
    CIniFile ini(ConfigPath(m_dataFolder));
    ini.SetIntKey(m_settings.width, u"width", kSection);
    ini.SetIntKey(m_settings.height, u"height", kSection);
    ini.SetIntKey(m_settings.cameranum, u"cameranum", kSection);
    ini.SetBoolKeyValue(m_settings.ring, u"IsVideoRing", kSection);
    ini.SetBoolKeyValue(m_settings.backRing, u"IsVideoBackRing", kSection);
    m_bChanged = false;
}

// Any answer other than yes drops the changes, and the dialog closes in either case.
void CDlgVideoCallSet::CloseAsking() {
    if (m_bChanged &&
        chatmsg::ShowMessageBox(this, chatmsg::LangText("QZVideoSet.SetChange"), chatmsg::MB_YESNO | chatmsg::MB_ICONQUESTION) ==
            chatmsg::IDYES)
        Save();
    Destroy();
}

void CDlgVideoCallSet::OnBnClickedSysClose() { CloseAsking(); }

void CDlgVideoCallSet::closeEvent(QCloseEvent* e) {
    // Qt's own close is refused because Destroy does the hiding and deleting. The flag keeps a
    // second close event from asking again.
    e->ignore();
    if (!m_bClosing) CloseAsking();
}

// Runs once, guarded by m_bClosing. The pointer is cleared here and not just in the destructor, so
// that ShowDialog can make a new dialog at once. The delete is deferred because this may be
// running inside a click handler of one of the dialog's own buttons.
void CDlgVideoCallSet::Destroy() {
    if (m_bClosing) return;
    m_bClosing = true;
    m_checkTimer.stop();
    TearDown();
    hide();
    {
        std::lock_guard<std::mutex> lock(InstanceLock());
        if (TheDialog() == this) TheDialog() = nullptr;
    }
    deleteLater();
}

// The observer is removed before its capture stops, and the camera is stopped before m_play goes,
// because OnCaptureFrame draws through m_play. The engine comes last, after the interfaces taken
// from it. Each pointer is set to null, so a second run skips its block.
void CDlgVideoCallSet::TearDown() {
    if (m_capture) {
        m_capture->RemoveObserver(this);
        m_capture->StopCapture();
        m_capture->Release();
        m_capture = nullptr;
    }
    if (m_mic) {
        m_mic->RemoveObserver(this);
        m_mic->StopCapture();
        m_mic->Release();
        m_mic = nullptr;
    }
    if (m_play) {
        m_play->ReleasePlayWnd(m_preview);
        m_play->Release();
        m_play = nullptr;
    }
    if (m_speaker) {
        m_speaker->Release();
        m_speaker = nullptr;
    }
    if (m_engine) chatmsg::LoadMediaParts()->deleteEngine(m_engine);
}

// Gives an empty text for an unknown id, and also before OnInitDialog has made the labels.
QString CDlgVideoCallSet::ItemText(int id) const {
    for (QLabel* l : {m_cameraMsg, m_micState, m_cameraState, m_micMsg, m_ringLabel, m_backRingLabel})
        if (l && qzui::GetDlgCtrlID(l) == id) return l->text();
    return {};
}

bool CDlgVideoCallSet::IsItemChecked(int id) const {
    for (CPngCheckBox* c : {m_cameraOk, m_micOk, m_ring, m_backRing})
        if (c && qzui::GetDlgCtrlID(c) == id) return c->IsChecked();
    return false;
}
