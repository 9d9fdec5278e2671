/*
 * Lays out and drives the parts that a group chat window puts around its message area, as free
 * functions that work on widgets and state owned by the caller. GroupSideTabLayout only
 * calculates; its result goes to PlaceSideTabs, which applies it to the two buttons that
 * SetupSideTabs has prepared. NewChatLogPane makes the history pane, PlaceChatLog shows or hides
 * it, and GroupChatLogNotify passes the pane's questions on to the manager's notify object. The
 * remaining functions resize the window for the history, carry config.ini settings to the input
 * pane and bracket a screen capture.
 */
#include "GroupWindowParts.h"

#include "ChatmsgLib.h"
#include "chatmsg/CHATMSGManager.h"
#include "DlgChatLog.h"
#include "DlgChatmsgEdit.h"
#include "MsgRichEdit.h"
#include "ChatmsgUtil.h"
#include "Tablayout.h"
#include "qzbase/IniFile.h"
#include "qzui/WndMsg.h"
#include "snapsel/SnapSel.h"

namespace chatmsg {

// Skin records hold exclusive right and bottom edges while QRect's corner points are inclusive,
// hence the 1 taken off both. If change leaves the size alone, a record from left 10 to right 40
// gives a width of 30, and the next button starts at 9 + 30 + 6 = 45.
void PlaceToolRow(ToolButtons& buttons, const std::function<QRect(QRect)>& change) {
    int x = 9;
    for (auto& b : buttons) {
        QWidget* button = b.pCtrl.get();
        const QRect skin = change(QRect(QPoint(b.info.left, b.info.top), QPoint(b.info.right - 1, b.info.bottom - 1)));
        const QRect place(x, skin.top(), skin.width(), skin.height());
        if (button->geometry() != place) button->setGeometry(place);
        // A hidden button is still given a place but does not move x, so the next button lands on
        // the same spot. isHidden asks about the button's own state, so the row is also right
        // while the window itself is not yet shown.
        if (!button->isHidden()) x += place.width() + 6;
    }
}

QWidget* FindToolButton(const ToolButtons& buttons, int id) {
    for (const auto& b : buttons)
        if (qzui::GetDlgCtrlID(b.pCtrl.get()) == id) return b.pCtrl.get();
    return nullptr;
}

// Selection 3 is treated as 1. With both contents present the chosen tab is 82 wide and the other
// 70: for a side area at (400, 60) and selection 2, files sits at x 401, history at x 471, and
// sideTop becomes 80. With one content present no buttons are used and a selection of the absent
// one switches to the other; with neither, the selection stays as it came in.
GroupSideTabs GroupSideTabLayout(const QRect& side, int selected, bool historyOpen, bool fileItems) {
    GroupSideTabs t;
    t.selected = selected == 3 ? 1 : selected;
    t.sideTop = side.top();
    const int x = side.left(), y = side.top();
    if (historyOpen && fileItems) {
        t.buttons = true;
        if (t.selected == 1) {
            t.fileTab = QRect(x + 1, y + 1, 82, 20);
            t.historyTab = QRect(x + 83, y + 1, 70, 20);
        } else {
            t.fileTab = QRect(x + 1, y + 1, 70, 20);
            t.historyTab = QRect(x + 71, y + 1, 82, 20);
        }
        t.sideTop = y + 20;
    } else if (fileItems) {
        if (t.selected == 2) t.selected = 1;
    } else if (historyOpen) {
        if (t.selected == 1) t.selected = 2;
    }
    return t;
}

void SetupSideTabs(const qz::UI::Dialogs::CQZDlgModel& dlg, std::vector<stBtnInfo>& info, CQZTabbtn& files,
                   int filesId, CQZTabbtn& history, int historyId) {
    QWidget* parent = const_cast<qz::UI::Dialogs::CQZDlgModel*>(&dlg);
    dlg.GetIDBtnInfo(3, 1, info, QStringLiteral("MainTabBtnInfo"));
    // A skin with fewer than two records leaves the matching button without setup instead of
    // reading past the end of the list.
    if (!info.empty()) SetupTabButton(files, info[0], parent, filesId, QRect(), false);
    if (info.size() > 1) SetupTabButton(history, info[1], parent, historyId, QRect(), false);
    files.hide();
    history.hide();
}

void PlaceSideTabs(const GroupSideTabs& tabs, CQZTabbtn& files, CQZTabbtn& history) {
    files.setVisible(tabs.buttons);
    history.setVisible(tabs.buttons);
    if (!tabs.buttons) return;
    files.setGeometry(tabs.fileTab);
    history.setGeometry(tabs.historyTab);
    files.SetAllwaysSelected(tabs.selected == 1 ? 1 : 0);
    history.SetAllwaysSelected(tabs.selected == 2 ? 1 : 0);
}

void PlaceChatLog(QWidget* log, const QRect& side, bool historyOpen, bool fileTabShown) {
    if (!log) return;
    if (historyOpen && !fileTabShown) {
        log->setGeometry(side);
        log->show();
    } else {
        log->hide();
    }
}

// The two values travel as the notify call's own parameters; the packet carries nothing but the
// request number.
bool GroupChatLogNotify::OpenHistory(int kind, uint32_t id) {
    CCmdPacket request;
    request.PutAttribUL("ulMsgID", CHATMSG_REQ_HISTORY);
    m_logNotify.OnChatMsgRequest(request, uintptr_t(kind), uintptr_t(id));
    return true;
}

bool GroupChatLogNotify::GetImageDir(QString& folder) {
    folder = ManagerFolder(m_logNotify, &CHATMSGManagerNotify::GetImageCacheDir);
    return !folder.isEmpty();
}

void GroupChatLogNotify::GetWebBaseUrl(QString& url) {
    url = ManagerText(m_logNotify, &CHATMSGManagerNotify::GetMsgWebBaseUrl);
}

QString GroupChatLogNotify::GetSsoUrl(const QString& url) { return ManagerSsoUrl(m_logNotify, url); }

CDlgChatLog* NewChatLogPane(QWidget* parent, ChatLogNotify* owner, CHATMSGManagerNotify& notify) {
    bool web = false;
    notify.CanUseWebHistory(web);
    auto* pane = new CDlgChatLog(owner, parent);
    // Qt::Widget keeps the pane embedded in its parent instead of making it a window of its own.
    // The web switch and the file folder are set before OnInitDialog, so they are already in place
    // when the pane initialises.
    pane->setWindowFlags(Qt::Widget);
    pane->SetShowWebHistory(web);
    std::u16string main;
    notify.GetMainDir(main);
    pane->SetFileFolder(QString::fromStdU16String(main));
    pane->OnInitDialog();
    pane->hide();
    return pane;
}

void WidenForHistory(QWidget& wnd, bool open, bool maximized, QRect& restore, int& minWidth, int baseWidth,
                     int historyWiden, int restoreWiden) {
    const int sign = open ? 1 : -1;
    // Set before the geometry changes, so that a size check run during setGeometry already sees
    // the new minimum.
    minWidth = open ? baseWidth + restoreWiden : baseWidth;
    if (maximized) {
        restore.setRight(restore.right() + sign * restoreWiden);
        return;
    }
    // The left edge stays put. With the default amounts an 800 wide window opens to 1150 and
    // closes back to 800, while its minimum moves by 300.
    QRect r = wnd.geometry();
    r.setWidth(r.width() + sign * historyWiden);
    wnd.setGeometry(r);
}

void ApplyInputSettings(const QString& configFile, CDlgChatmsgEdit& input, InputSettings& cache) {
    CIniFile ini(configFile.toStdU16String());
    cache.ctrlEnter = ini.GetBoolKeyValue(u"IsCtrlEnter", u"Setting", true);
    cache.snapHide = ini.GetBoolKeyValue(u"IsSnapSelHide", u"Setting", false);
    input.ShowInputState(false);
    // The two switches above are read on each call, but the font is applied only after a change,
    // either noted in this cache or reported by IsFontChanged.
    if (!cache.fontChanged && !IsFontChanged()) return;
    CHARFORMATEX f;
    f.face = QString::fromStdU16String(ini.GetStringKeyValue(u"FontFace", u"Font", u"宋体")).left(32);
    // The file stores points and the format wants twips, 20 to a point: the default 10 becomes
    // 200.
    f.heightTwips = ini.GetIntKeyValue(u"FontSize", u"Font", 10) * 20;
    f.color = COLORREF(ini.GetIntKeyValue(u"FontColor", u"Font", 0));
    f.effects = DWORD(ini.GetIntKeyValue(u"FontFlag", u"Font", 0) & 0xF);
    input.RichEdit().SetDefaultCharFormat(f);
    cache.fontChanged = false;
}

QString ChatConfigFile(CHATMSGManagerNotify& notify) {
    // The file name is appended without a separator, so the folder text has to end with one.
    return ManagerFolder(notify, &CHATMSGManagerNotify::GetUserDir) + QStringLiteral("config.ini");
}

void WriteInputSetting(const QString& configFile, const char16_t* key, bool value) {
    CIniFile ini(configFile.toStdU16String());
    ini.SetBoolKeyValue(value, key, u"Setting");
}

void StartScreenCapture(QWidget* wnd, bool hide, const char* who) {
    if (hide) wnd->showMinimized();
    ChatLog().debug("%s  Start ScreenShot!", who);
    CDlgSnapSel::GetInstance()->StartCapture(wnd, nullptr);
    ChatLog().debug("%s  ScreenShot Over!", who);
}

void EndScreenCapture(QWidget* wnd, CMsgRichEdit& edit, bool taken) {
    // Restoring the window and returning the focus happen for a cancelled capture too; a picture
    // is inserted only if one was taken and is not null.
    if (wnd->isMinimized()) wnd->showNormal();
    if (taken) {
        const QImage image = CDlgSnapSel::GetInstance()->GetImage();
        if (!image.isNull()) edit.InsertBitmap(image, 1000);
    }
    edit.setFocus();
}

}  // namespace chatmsg
