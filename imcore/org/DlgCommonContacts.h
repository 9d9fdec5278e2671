#pragma once
// The common-contacts page of the contacts pane: the user's own groups of colleagues and
// departments, stored on the server and mirrored in the IM store. Top-level nodes are the
// groups, their children the members; an opened department shows its own members and
// sub-departments from the organisation. Every change of a group or member is a request to
// the server; the tree changes when the server's notice comes back. UI thread only.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qzui/SkinDialog.h"
#include "qzui/SkinTree.h"
#include "srvlink/DBOrgRecords.h"

class QLineEdit;
class QMenu;
class QMimeData;

namespace talkhub {
class IImEngine;
class IWorkGroupPicker;
}

namespace talkhub::org {

class IOrgMenuActions;

enum CommonContactCommand : unsigned {
    CMD_CC_ADDMEMBER = 2033,
    CMD_CC_CREATE = 2034,
    CMD_CC_CHAT = 2035,
    CMD_CC_DELETE = 2044,
    CMD_CC_RENAME = 2045,
    CMD_CC_REMOVE = 2072,
};

class CTreeCommonContacts : public CSkinTree {
public:
    enum Kind : uint32_t { KIND_DEPART = 0, KIND_USER = 3, KIND_GROUP = 4, KIND_SUBDEPART = 5, KIND_DEPART_USER = 6 };
    static constexpr int kMaxName = 20;

    explicit CTreeCommonContacts(IImEngine& engine, QWidget* parent = nullptr);
    ~CTreeCommonContacts() override;

    void LoadTree();
    void ReloadTree();
    void Clear();
    QTreeWidgetItem* UpdateGroupItem(uint32_t id, const std::string& name, bool valid);
    void UpdateMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, bool valid);
    void UpdateUserStatus(uint32_t userid);
    void UpdateUserTitle(uint32_t userid);
    bool IsGroupNameExist(const QString& name) const;
    // The first child of parent (null: the top level) that is a group (KIND_GROUP), a
    // department member (KIND_DEPART) or a colleague member (KIND_USER) of that id.
    QTreeWidgetItem* FindItem(QTreeWidgetItem* parent, Kind kind, uint32_t id) const;
    void ExpandDepartment(QTreeWidgetItem* item);
    // Opens or closes a department node (kinds 0 and 5).
    void ToggleDepartment(QTreeWidgetItem* item);

    static uint32_t KindOf(const QTreeWidgetItem* item);
    static uint32_t IdOf(const QTreeWidgetItem* item);
    static uint32_t TypeOf(const QTreeWidgetItem* item);
    // The group id a member node names (its parent's for kinds 0 and 3).
    static uint32_t GroupOf(const QTreeWidgetItem* item);
    static std::string GroupName(const QTreeWidgetItem* item);

    // Menus and commands.
    std::unique_ptr<QMenu> MenuFor(QTreeWidgetItem* item);
    void RunCommand(unsigned command, QTreeWidgetItem* item);
    void ShowContextMenu(QPoint viewportPos);
    void OpenItem(QTreeWidgetItem* item);
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }
    void SetPicker(IWorkGroupPicker* picker) { m_picker = picker; }
    IWorkGroupPicker* Picker() const { return m_picker; }
    // The engine's windows (the broadcast to a department); null: logged and dropped.
    void SetEngineActions(IOrgMenuActions* actions) { m_actions = actions; }
    const QRect& CardRect() const { return m_cardRect; }

    // Renaming a group in place.
    void StartRename(QTreeWidgetItem* item);
    void EndRename();
    QLineEdit* RenameEdit() const { return m_edit; }

    // The drag of a direct member: its block, and the end of a drop on a node (null or
    // cancelled: nothing).
    std::unique_ptr<QMimeData> DragData(QTreeWidgetItem* item);
    void DropOn(QTreeWidgetItem* source, QTreeWidgetItem* target);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry;
    static Entry* EntryOf(const QTreeWidgetItem* item);
    void Release(QTreeWidgetItem* item);
    void Remove(QTreeWidgetItem* item);
    QTreeWidgetItem* Add(QTreeWidgetItem* parent, const QString& title, int image, int selected, Entry* entry);
    void AddDepartMember(QTreeWidgetItem* group, uint32_t groupid, uint32_t type, uint32_t departid);
    void AddUserMember(uint32_t groupid, uint32_t type, uint32_t userid, QTreeWidgetItem* group);
    void SendMsg(uint32_t id, uintptr_t w, intptr_t l);
    void CreateGroup();
    void AddMembers(QTreeWidgetItem* group);
    void TempGroupChat(QTreeWidgetItem* group);
    void ShowUserCard(QTreeWidgetItem* item);
    void BeginDrag(QTreeWidgetItem* item);

    IImEngine& m_engine;
    IWorkGroupPicker* m_picker = nullptr;
    IOrgMenuActions* m_actions = nullptr;
    QRect m_cardRect;
    std::function<QAction*(QMenu&, QPoint)> m_track;
    QLineEdit* m_edit = nullptr;
    QPointer<QObject> m_editGuard;
    QTreeWidgetItem* m_editItem = nullptr;
    QString m_labelText;
    QTreeWidgetItem* m_pressItem = nullptr;
    QPoint m_pressPos;
    QTreeWidgetItem* m_dragSource = nullptr;
};

class CDlgCommonContacts : public CSkinChildDialog {
public:
    static constexpr int kTreeId = 174;
    explicit CDlgCommonContacts(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgCommonContacts() override;
    CTreeCommonContacts& Tree() { return *m_tree; }
    void LoadTree();
    void ClearTree() { m_tree->Clear(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    CTreeCommonContacts* m_tree;
    QList<QPixmap> m_images;
};

// The requests of the namespace "XNS_COMMON_CONTACT" from the signed-in user to itself.
bool SendCommonContactRequest(IImEngine& engine, const char* cmd, uint32_t groupid, const std::string* name,
                              uint32_t type = 0, uint32_t keyid = 0, bool withMember = false);

}  // namespace talkhub::org
