#pragma once
// The video settings dialog: a live check of the camera and the microphone, and the
// [VideoSetting] keys of the user's config.ini. One per process; it deletes itself when
// closed. Its engine, without a media channel, lives as long as it does.
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

#include <avengine/MediaEngine.h>

#include "qzui/QZDlgEx.h"

class QComboBox;
class QLabel;
class CPngCheckBox;

class CDlgVideoCallSet : public qz::UI::Dialogs::CQZDlgEx,
                         public qzavengine::ViECaptureObserver,
                         public qzavengine::AudioCaptureObserver {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29036;
    enum {
        IDC_CAMERA_OK = 29012, IDC_MIC_OK = 29013, IDC_RING = 29014, IDC_BACKRING = 29015,
        IDC_CAMERAS = 29066, IDC_SIZE = 29067, IDC_PREVIEW = 29069, IDC_CAMERA_MSG = 29068,
        IDC_MIC_STATE = 29070, IDC_CAMERA_STATE = 29071, IDC_MIC_MSG = 29072, IDC_RING_LABEL = 29073,
        IDC_BACKRING_LABEL = 29074, IDC_SAVE_CLOSE = 29010, IDC_SAVE = 29011,
    };
    static constexpr int kCheckTimer = 2012;
    static constexpr int kCheckMs = 10000;

    // Makes the engine of a new dialog; empty restores CmediaEngine::Create.
    using EngineFactory = std::function<qzavengine::CmediaEngine*()>;
    static void SetEngineFactory(EngineFactory factory);

    // Shows the one dialog (made for `dataFolder` when there is none), centred.
    static CDlgVideoCallSet* ShowDialog(const QString& dataFolder);
    static CDlgVideoCallSet* Instance();

    // The five settings as read or changed.
    struct Settings {
        int width = 320, height = 240, cameranum = 0;
        bool ring = false, backRing = false;
    };
    static Settings ReadSettings(const QString& dataFolder);
    const Settings& Current() const { return m_settings; }
    bool Changed() const { return m_bChanged; }

    void OnTimer(int id);
    // A control's command, as its click sends it.
    void Command(int id) { OnCommand(id, 0); }
    // The user picks camera `index` in the list.
    void ChooseCamera(int index) { OnCameraChosen(index); }
    QTimer& CheckTimer() { return m_checkTimer; }
    QWidget* Preview() const { return m_preview; }
    QString ItemText(int id) const;
    bool IsItemChecked(int id) const;

    bool OnCaptureFrame(const qzavengine::MediaBuffer* frame) override;
    bool OnCaptureData(const qzavengine::MediaBuffer* data) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnBnClickedSysClose() override;
    void closeEvent(QCloseEvent* e) override;

private:
    explicit CDlgVideoCallSet(const QString& dataFolder);
    ~CDlgVideoCallSet() override;
    void Save();
    // Saves on the user's yes when changed, then destroys the dialog.
    void CloseAsking();
    void Destroy();
    void TearDown();
    void OnCameraChosen(int index);
    void MarkCamera();
    void MarkMicrophone();

    QString m_dataFolder;
    Settings m_settings;
    bool m_bChanged = false;
    bool m_bClosing = false;
    std::atomic<bool> m_cameraPending{true};
    std::atomic<bool> m_micPending{true};
    QTimer m_checkTimer;

    qzavengine::CmediaEngine* m_engine = nullptr;
    qzavengine::ViECapture* m_capture = nullptr;
    qzavengine::ViEPlay* m_play = nullptr;
    qzavengine::AudioCapture* m_mic = nullptr;
    qzavengine::AudioPlay* m_speaker = nullptr;

    CPngCheckBox* m_cameraOk = nullptr;
    CPngCheckBox* m_micOk = nullptr;
    CPngCheckBox* m_ring = nullptr;
    CPngCheckBox* m_backRing = nullptr;
    QComboBox* m_cameras = nullptr;
    QComboBox* m_size = nullptr;
    QWidget* m_preview = nullptr;
    QLabel* m_cameraMsg = nullptr;
    QLabel* m_micState = nullptr;
    QLabel* m_cameraState = nullptr;
    QLabel* m_micMsg = nullptr;
    QLabel* m_ringLabel = nullptr;
    QLabel* m_backRingLabel = nullptr;
};
