#pragma once
// What the work-group and temporary-group windows share: the tool row, the two side tabs over
// the file-status list and the history pane, the history toggle's widening, the input
// settings of config.ini and the screen capture.
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

#include "qzui/QZDlgModel.h"
#include "qzui/controls/QZTabbtn.h"
#include "DlgChatLog.h"

class CDlgChatLog;
class CDlgChatmsgEdit;
class CMsgRichEdit;
class ChatLogNotify;
class CHATMSGManagerNotify;

namespace chatmsg {

using ToolButtons = std::vector<qz::UI::Dialogs::stSkinControl<PngButton, stPngInfo>>;

// The tool row: left to right from x = 9, each button with the top, height and width of its
// skin record (through change, the dialog's ChangeRect), 6 pixels apart; a hidden button
// takes no room.
void PlaceToolRow(ToolButtons& buttons, const std::function<QRect(QRect)>& change);
// The tool button of that command, or null.
QWidget* FindToolButton(const ToolButtons& buttons, int id);

// The side tabs: which pane the side area shows, and where the two tab buttons sit.
struct GroupSideTabs {
    int selected = 0;       // 0 none, 1 files, 2 history (after the rule)
    bool buttons = false;   // both tab buttons shown
    QRect fileTab, historyTab;
    int sideTop = 0;        // the side area's top once the tabs are placed
};
GroupSideTabs GroupSideTabLayout(const QRect& side, int selected, bool historyOpen, bool fileItems);

// The two tab buttons from the skin's "MainTabBtnInfo" records of source (3, 1), hidden.
void SetupSideTabs(const qz::UI::Dialogs::CQZDlgModel& dlg, std::vector<stBtnInfo>& info, CQZTabbtn& files,
                   int filesId, CQZTabbtn& history, int historyId);
// Shows, places and selects both buttons by the layout, or hides them.
void PlaceSideTabs(const GroupSideTabs& tabs, CQZTabbtn& files, CQZTabbtn& history);
// Shows the history pane (if made) over the side column, unless the file tab is chosen.
void PlaceChatLog(QWidget* log, const QRect& side, bool historyOpen, bool fileTabShown);

// The history pane's services as the group windows give them (the image list is the window's).
class GroupChatLogNotify : public ChatLogNotify {
public:
    explicit GroupChatLogNotify(CHATMSGManagerNotify& notify) : m_logNotify(notify) {}
    // Request 3026 with the pane's two values.
    bool OpenHistory(int kind, uint32_t id) override;
    bool GetImageDir(QString& folder) override;
    void GetWebBaseUrl(QString& url) override;
    QString GetSsoUrl(const QString& url) override;

protected:
    ~GroupChatLogNotify() = default;

private:
    CHATMSGManagerNotify& m_logNotify;
};

// The history pane: a hidden child of the window, web history as the IM core allows.
CDlgChatLog* NewChatLogPane(QWidget* parent, ChatLogNotify* owner, CHATMSGManagerNotify& notify);

// The history toggle's widening: the minimum width is the base width plus restoreWiden while
// open; a maximised window's restore rectangle grows or shrinks by restoreWiden, any other
// window's right edge moves by historyWiden.
void WidenForHistory(QWidget& wnd, bool open, bool maximized, QRect& restore, int& minWidth, int baseWidth,
                     int historyWiden = 350, int restoreWiden = 300);

// [Setting] IsCtrlEnter and IsSnapSelHide of config.ini; the input pane's state label reset
// and, when fontChanged (or any input pane changed the font), its font from [Font]
// (fontChanged is cleared).
struct InputSettings {
    bool ctrlEnter = true, snapHide = false, fontChanged = true;
};
void ApplyInputSettings(const QString& configFile, CDlgChatmsgEdit& input, InputSettings& cache);
void WriteInputSetting(const QString& configFile, const char16_t* key, bool value);
// The config.ini of the user's folder (CHATMSGManagerNotify slot 9).
QString ChatConfigFile(CHATMSGManagerNotify& notify);

// The capture: the window minimised first when hide is set; the result arrives as message
// 1384 (taken) or 1686 (cancelled), whose handling is EndScreenCapture.
void StartScreenCapture(QWidget* wnd, bool hide, const char* who);
void EndScreenCapture(QWidget* wnd, CMsgRichEdit& edit, bool taken);

}  // namespace chatmsg
