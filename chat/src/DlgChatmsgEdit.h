#pragma once
// The input pane of the chat windows: the input rich edit, the send and close buttons and
// the tool row (font, faces, screenshot, picture, clear, history, quick replies, state
// label, shield, shake). It decides which key sends and reports everything else to its
// window through CChatmsgEditNotify; it builds no packets itself.
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>

#include "MsgRichEdit.h"
#include "qzbase/ImageList.h"
#include "qzui/QZColor.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/QZStyleBtn.h"

class CMsgRichEdit;

// What the pane asks of its chat window, in slot order.
class CChatmsgEditNotify {
public:
    virtual void OnInputState(int state, int reserved) = 0;        // 0 typing started (1) or stopped (0)
    virtual QZ_Base::CImageList* GetFaceImageList() = 0;            // 1
    virtual void GetShieldState(bool& shielded) = 0;                // 2
    virtual void GetUserConfigDir(QString& folder) = 0;             // 3 folder of config.ini and the replies
    virtual void OnFontChanged(int changed) = 0;                    // 4
    virtual void OnSendMsg(CMsgRichEdit* edit) = 0;                 // 5
    virtual void OnScreenCapture() = 0;                             // 6
    virtual void OnClearMsgView() = 0;                              // 7
    virtual void OnShowHistory() = 0;                               // 8
    virtual void OnEditQuickReply() = 0;                            // 9
    virtual void SetShield(int shield) = 0;                         // 10
    virtual int ShakeWindow() { return 1; }                         // 11
    virtual void SetSnapHide(bool hide) = 0;                        // 12
    virtual void GetSnapHide(bool& hide) = 0;                       // 13
    virtual void SetCtrlEnterSend(bool ctrlEnter) = 0;              // 14
    virtual void GetCtrlEnterSend(bool& ctrlEnter) = 0;             // 15
    virtual void CloseWnd() = 0;                                    // 16
    virtual void SendFiles(const std::list<QString>& paths) = 0;    // 17

protected:
    ~CChatmsgEditNotify() = default;
};

namespace chatmsg {
// Set once the user has chosen a message font in any input pane.
bool IsFontChanged();
void SetFontChanged(bool changed);

// The font of the font prompter: face, size in points, colour and effects (CFE_ bits).
struct FontChoice {
    QString face;
    int points = 10;
    COLORREF color = 0;
    int flags = 0;
};
// Opens on choice and answers true with the user's font; null restores the default
// (a font dialog followed by a colour dialog).
using FontPrompter = std::function<bool(QWidget* parent, FontChoice& choice)>;
void SetFontPrompter(FontPrompter prompter);
bool PromptFont(QWidget* parent, FontChoice& choice);

// The open dialog of the windows: the filter ("Name (*.x)|*.x|...|"); the chosen path or
// empty. Null restores the default (QFileDialog).
using OpenFileHandler = std::function<QString(QWidget* parent, const QString& filter)>;
void SetOpenFileHandler(OpenFileHandler handler);
QString GetOpenFileName(QWidget* parent, const QString& filter);
// The same dialog choosing several files; null restores the default.
using OpenFilesHandler = std::function<QStringList(QWidget* parent, const QString& filter)>;
void SetOpenFilesHandler(OpenFilesHandler handler);
QStringList GetOpenFileNames(QWidget* parent, const QString& filter);

// Saves a picture under a name the user chooses: ".bmp", ".png" and ".jpg" keep their
// format, any other name gets ".jpg" and JPEG. False when cancelled or not written.
bool SavePictureAs(QWidget* parent, const QImage& image);
// Copies an animated picture file under a chosen name (".gif" appended when missing).
bool SaveAnimationAs(QWidget* parent, const QString& file);
}  // namespace chatmsg

class CDlgChatmsgEdit : public qz::UI::Dialogs::CQZDlgModel, public CMsgRichEditNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 27005;
    static constexpr int IDC_SEND = 1004, IDC_CLOSE = 29034;
    static constexpr int ID_CUT = 1009, ID_COPY = 1010, ID_PASTE = 1011, ID_PICSAVEAS = 1015;
    enum Tool : int {
        kFont = 101, kFaces, kCapture, kPicture, kClear, kHistory, kQuickReply, kStateLabel, kShield, kShake
    };
    static constexpr int ID_ENTERSEND = 21, ID_CTRLENTERSEND = 22;
    static constexpr int ID_CAPTURE = 600, ID_CAPTURE_HIDE = 601, ID_CAPTURE_SHOW = 602;
    static constexpr int ID_SHIELD_ONCE = 603, ID_SHIELD_ALWAYS = 604;
    static constexpr int ID_REPLY_FIRST = 100, ID_REPLY_EDIT = 200;
    static constexpr int ID_FACE_FIRST = 10000;
    // Pictures from files: at most this many pixels a side.
    static constexpr int kMaxPictureSide = 8192;

    using MenuTracker = std::function<int(QMenu*, QPoint)>;

    // groupRecord: skin record 4 (the group windows); false selects record 3.
    CDlgChatmsgEdit(CChatmsgEditNotify* notify, QWidget* parent = nullptr, bool groupRecord = true);
    ~CDlgChatmsgEdit() override;

    void SetSkinRecordFlag(bool groupRecord) { m_bGroupRecord = groupRecord; }
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }
    CMsgRichEdit& RichEdit() { return m_edit; }
    CQZStyleBtn& SendButton() { return m_btnSend; }
    CQZStyleBtn& CloseButton() { return m_btnClose; }

    void ShowInputState(bool typing);
    void ShowShieldButton(bool show);
    // The text of the state label and of the shield button.
    QString StateText() const { return m_strState; }
    QString ShieldText() const { return m_strShield; }
    bool IsShieldShown() const { return m_bShieldShown; }
    int FaceCount() const { return int(m_faces.size()); }

    // Commands as the buttons and menus give them; arrow: the click was on the drop-down part.
    void OnSendButton(bool arrow);
    void OnToolButton(int id, bool arrow);
    void OnQuickReplies();
    void OnFont();
    // A picture file into the input: ".gif" as an animated picture, others as picture 1000;
    // nothing for a file that does not load or is over the limits. True when inserted.
    bool InsertPictureFile(const QString& path);
    void OnFaceChosen(int index);
    // Ctrl+V and menu item 1011.
    void Paste();
    // Message 9999 at a global point.
    void OnContextMenu(QPoint global);
    void SavePicture();
    // The key handling of the pane; true when it took the key.
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

    // CMsgRichEditNotify
    void OnInputState(int state, int reserved) override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DoSize(int sized) override;
    void DrawBkgnd(QPainter* dc) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int Track(QMenu& menu, QPoint global);
    QPoint BelowButton(int id) const;
    QWidget* Button(int id) const;
    void Send();
    bool CtrlEnterSends();
    void UpdateShieldText();
    void Layout();

    CMsgRichEdit m_edit;
    CQZStyleBtn m_btnSend;
    CChatmsgEditNotify* m_pNotify;
    CQZStyleBtn m_btnClose;
    QLabel m_lblState;
    std::vector<QImage> m_faces;
    QImage m_checkMark;
    bool m_bGroupRecord = true;
    MenuTracker m_tracker;
    QString m_strState, m_strShield;
    bool m_bShieldShown = false;
};
