#pragma once
// The remote-help pane: tab 2 of the one-to-one window while remote help is set up or runs.
// It tells the user what is happening (states 0 to 6) and carries the buttons with which
// both users move the help forward, and, on the supporter's side, those that work the viewer.
#include <QString>

#include "DlgMainPanes.h"
#include "ChatmsgLib.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"
#include "skin/SmallControls.h"

class CDlgMsg;

class CDlgRemoteHelp : public CChildPane {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29028;
    enum Control : int {
        IDC_OK = 29010, IDC_CANCEL = 29049, IDC_TEXT = 29050, IDC_RELEASE = 29011, IDC_DISCONNECT = 29012,
        IDC_FULLSCREEN = 29013, IDC_QUALITY = 29014, IDC_PICTURE = 15000,
    };
    enum Quality : int { ID_LOW = 21, ID_NORMAL = 22, ID_HIGH = 23 };

    explicit CDlgRemoteHelp(CDlgMsg& owner, QWidget* parent = nullptr);
    ~CDlgRemoteHelp() override;

    void SetState(int state);
    int GetState() const { return m_nState; }
    void EnableReleaseControl(bool enable);
    void ShowQualityLevel(int level);
    // A button of the pane, as its click.
    void OnButton(int id);
    bool IsFullScreen() const { return m_bFullScreen; }

    CQZStyleBtn& Button(int id);
    QString Text() const { return m_strText; }
    // The quality menu answers through this (tests); null runs it.
    void SetMenuTracker(chatmsg::MenuTracker tracker) { m_menuTracker = std::move(tracker); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Layout();
    void SetText(const QString& text);
    void OnQualityMenu();

    CDlgMsg& m_owner;
    int m_nState = -1;
    bool m_bFullScreen = false;
    CQZStyleBtn m_btnOk, m_btnCancel, m_btnRelease, m_btnDisconnect, m_btnFullScreen, m_btnQuality;
    CHyperLink m_text;
    QString m_strText;
    CImageButton m_picture;
    chatmsg::MenuTracker m_menuTracker;
};
