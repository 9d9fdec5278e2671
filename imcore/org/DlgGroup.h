#pragma once
// The work-group panel of the contacts pane: one tree node per work group of the signed-in
// user, titled with the name and member counts. A double click opens the group chat; the
// context menus create, search, configure, delete and leave groups and manage members. The
// commands that need the group's member list ask for it first and act at the next end of a
// member list of that group. UI thread only.
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <list>
#include <memory>

#include "GroupMgr.h"
#include "qzui/SkinDialog.h"
#include "qzui/SkinTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/TreeMulti.h"

class QMenu;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgGroup;
class CDlgAllGroup;

// Commands of the group menus.
enum GroupMenuCommand : unsigned {
    CMD_GROUP_CREATE = 2034,
    CMD_GROUP_CHAT = 2035,
    CMD_GROUP_SMS = 2036,
    CMD_GROUP_SETTING = 2041,
    CMD_GROUP_HISTORY = 2042,
    CMD_GROUP_DELETE = 2044,
    CMD_GROUP_MEMBERS = 2054,
    CMD_GROUP_EXIT = 2055,
    CMD_GROUP_SEARCH = 3031,
    CMD_GROUP_PHONE = 3032,
};

class CTreeGroup : public CSkinTree {
public:
    // The commands that wait for the member list.
    enum Waiting { WAIT_SMS = 0, WAIT_DELETE = 1, WAIT_MEMBERS = 2, WAIT_EXIT = 3 };

    CTreeGroup(IImEngine& engine, CDlgGroup& panel, QWidget* parent = nullptr);
    ~CTreeGroup() override;

    ITreeMulti& Filler() { return m_filler; }
    ITreeCtrl& Ctrl() { return m_ctrl; }
    // The group record of a node; null for none.
    tagGROUP_ITEM* Group(QTreeWidgetItem* item);
    // The first top-level node of the group, or null.
    QTreeWidgetItem* FindGroup(uint32_t groupid);
    // Title and icons from the store's counts; with statuses "name(online/members)".
    void Retitle(QTreeWidgetItem* item);

    // The menu for a node (null: the background menu), greyed by the host's rights; null
    // when the skin has no such menu or the node holds no group.
    std::unique_ptr<QMenu> MenuFor(QTreeWidgetItem* item);
    // A chosen command on a node (null: the background).
    void RunCommand(unsigned command, QTreeWidgetItem* item);
    void ShowContextMenu(QPoint viewportPos);
    void OpenItem(QTreeWidgetItem* item);
    // How a menu is tracked (default: exec at the point); the chosen action or null.
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }

    uint32_t Pending(Waiting w) const { return m_pending[w]; }
    // The handler of a waiting command at the end of a member list; always true.
    bool OnMembersReady(Waiting w, uint32_t groupid);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void WaitForMembers(Waiting w, uint32_t groupid);
    void SendMsg(uint32_t id, uintptr_t w, intptr_t l);
    bool IsManager(uint32_t groupid);
    void OnExitGroupReady(uint32_t groupid);
    const void* Identity() const { return static_cast<const QObject*>(this); }

    IImEngine& m_engine;
    CDlgGroup& m_panel;
    ITreeMulti m_filler;
    CSkinTreeCtrl m_ctrl;
    uint32_t m_pending[4] = {0, 0, 0, 0};
    std::function<QAction*(QMenu&, QPoint)> m_track;
};

class CDlgGroup : public CSkinChildDialog, public IGroupItemList {
public:
    static constexpr int kTreeId = 1202;
    using MemberChooser = std::function<void(const std::list<tagGROUP_MEMBER_ITEM>&, const tagGROUP_ITEM&)>;

    explicit CDlgGroup(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgGroup() override;

    CTreeGroup& Tree() { return *m_tree; }
    // The engine's member picker of work groups (CIMCImpl::ChooseUsersForWorkGroup).
    void SetMemberChooser(MemberChooser choose) { m_choose = std::move(choose); }
    // The group search window, made on first use (command 3031), shown and centred.
    CDlgAllGroup& SearchWindow();
    CDlgAllGroup* SearchWindowIfAny() { return m_search.get(); }
    void ShowSearchWindow();

    // The create dialog; on OK the group goes to the server.
    void OnCreateGroup();
    void ManageGroupMembers(uint32_t groupid);

    // IGroupItemList
    bool CreateWnd(QWidget* parent) override;
    bool GetHwnd(QWidget*& window) override;
    bool CloseWnd() override;
    bool GetWndRect(QRect& rect) override;
    bool ClearTree() override;
    bool RefreshGroupItems() override;
    bool OnSkinChange() override;
    bool ShowWnd(bool show) override;
    bool UpdateGroupItem(tagGROUP_ITEM group) override;
    bool DeleteGroupItem(uint32_t groupid) override;
    bool ReloadGroups() override;
    bool OnSearchGroupResult(CCmdPacket packet, bool finished) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    IImEngine& m_engine;
    CTreeGroup* m_tree;
    QList<QPixmap> m_images;
    std::unique_ptr<CDlgAllGroup> m_search;
    MemberChooser m_choose;
    bool m_hasWindow = false;
};

}  // namespace talkhub::org
