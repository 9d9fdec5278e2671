#pragma once
// The broadcast composer: one text sent to whole departments and to single users, to every
// addressee or only to those online. Each packet the server link takes gets its copy in the
// message history (type 6 for a department, 5 for a user), all with one send time.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>

#include "qzui/QZDlgEx.h"
#include "skin/MsgRichEditView.h"
#include "srvlink/DBOrgRecords.h"

class IDlgMultiUserNotify;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgBroadcast : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 341;
    static constexpr int IDC_RECEIVER = 1056, IDC_TREE = 1118, IDC_EDIT = 1123, IDC_SCOPE = 1153;
    static constexpr int IDC_SEND = 1057, IDC_CLOSE = 1116, IDC_LABEL_MSG = 1154, IDC_LABEL_RANGE = 1155;
    static constexpr int MENU_ALL = 21, MENU_ONLINE = 22;
    static constexpr int MAX_CHARS = 1200;

    using DepartMap = std::map<unsigned long, tagDEPART_ITEM>;
    using GroupMap = std::map<unsigned long, tagGROUP_ITEM>;
    using UserMap = std::map<unsigned long, tagUserInfo>;
    struct tagPick {
        std::list<tagDEPART_ITEM> departs;
        std::list<tagGROUP_ITEM> groups;
        std::list<tagUserInfo> users;
    };
    // The user picker over the current targets; true when the user pressed OK.
    using Picker = std::function<bool(const DepartMap&, const GroupMap&, const UserMap&, tagPick& out)>;
    // The information box (title "QZ").
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;
    // Runs a menu at a screen point and answers the chosen command (0 none).
    using MenuTracker = std::function<int(QMenu* menu, QPoint at)>;
    // The composer is done (sent or closed); whoever holds it releases it.
    using Closer = std::function<void()>;

    explicit CDlgBroadcast(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgBroadcast() override;

    void SetPicker(Picker p) { m_picker = std::move(p); }
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }
    void SetMenuTracker(MenuTracker t) { m_tracker = std::move(t); }
    void SetCloser(Closer c) { m_closer = std::move(c); }

    void AddDepartmentTarget(uint32_t departid);
    // Button 1056: the picker; its choice replaces the targets.
    void OnChooseRecipients();
    // Button 1153: all users or online users only.
    void OnScopeMenu();
    // Button 1057. True when the composer is done (closed).
    bool SendBroadcast();
    void OnClose();

    uint8_t Scope() const { return m_scope; }
    const std::list<tagDEPART_ITEM>& DepartSendList() const { return m_departList; }
    const std::list<tagUserInfo>& UserSendList() const { return m_userList; }
    QTreeWidget* Tree() { return &m_tree; }
    CMsgRichEditView* Editor() { return &m_edit; }
    QPushButton* ScopeButton() { return m_scopeBtn; }

    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;

private:
    void Layout();
    void RedrawTree();
    void Prompt(const char* key);
    void LimitEditor(int position, int added);

    IImEngine& m_engine;
    std::mutex m_departLock, m_groupLock, m_userLock;
    DepartMap m_departs;
    GroupMap m_groups;
    UserMap m_users;
    std::list<tagDEPART_ITEM> m_departList;
    std::list<tagGROUP_ITEM> m_groupList;
    std::list<tagUserInfo> m_userList;
    uint8_t m_scope = 1;
    bool m_limiting = false;

    QPushButton* m_receiver;
    QTreeWidget m_tree;
    CMsgRichEditView m_edit;
    QPushButton* m_scopeBtn;
    QPushButton* m_send;
    QPushButton* m_close;
    QLabel* m_labelMsg;
    QLabel* m_labelRange;
    Picker m_picker;
    Prompter m_prompter;
    MenuTracker m_tracker;
    Closer m_closer;
};

// The picker dialog behind a composer: the three targets preselected, departments and
// groups choosable.
CDlgBroadcast::Picker MakeBroadcastPicker(IImEngine& engine, IDlgMultiUserNotify* notify, QWidget* parent);

}  // namespace talkhub::org
