#pragma once
// The member lists of the group windows: a tree view without header over an in-memory
// vector of membership records (rows made on demand), the walk into departments, and the
// member menu.
#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTreeView>

#include <cstdint>
#include <vector>

#include "ChatmsgLib.h"
#include "ChatmsgView.h"
#include "qzbase/CritSec.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBOrgRecords.h"

class CCmdPacket;
class CHyperLink;
class IGroupMemberOwner;

namespace chatmsg {

using MemberVec = std::vector<tagGROUP_MEMBER_ITEM>;

// The two kinds of member list: the work group's (roles count in the order, three columns,
// four menu items) and the temporary group's (no roles, two columns, two menu items).
enum class MemberListKind { WorkGroup, TempGroup };

// Row order, a strict weak ordering: persons before departments, then the status byte
// (10 and 20 count as 0) smaller first, then (work group only) creator or manager first,
// then the larger member id first.
bool CompareMembers(MemberListKind kind, const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b);
void SortMembers(MemberListKind kind, MemberVec& records);
// Moves the record at index to its place in the otherwise sorted vector; the new index.
size_t ResortOne(MemberListKind kind, MemberVec& records, size_t index);

// Commands of the member menu.
enum MemberMenuCommand : int {
    MEMBER_MENU_SENDMSG = 1000,
    MEMBER_MENU_MEMBERINFO = 1001,
    MEMBER_MENU_DELMEMBER = 1002,
    MEMBER_MENU_SETMANAGER = 1003,
};

// The state of the menu items 1000 to 1003 (the temporary list uses the first two).
// Disabled items are drawn plain, greyed ones grey; neither can be chosen.
struct MemberMenuState {
    struct Item {
        bool enabled = true;
        bool grey = false;
        bool checked = false;
        bool Choosable() const { return enabled && !grey; }
    };
    Item items[4];
    const Item& operator[](int command) const { return items[command - MEMBER_MENU_SENDMSG]; }
};

// The work group's menu for the target row: localIsManager is whether the local user is a
// member with a role other than normal; depth is the list's department depth.
MemberMenuState WorkGroupMenuState(uint32_t localUser, bool localIsManager, const tagGROUP_MEMBER_ITEM& target,
                                   int depth);
// The temporary group's menu: nothing for a department row.
MemberMenuState TempGroupMenuState(const tagGROUP_MEMBER_ITEM& target);

// The menu packets, from and to the local user.
CCmdPacket MakeSetMemberTypePacket(uint32_t localUser, const tagGROUP_MEMBER_ITEM& target);
CCmdPacket MakeDeleteMemberPacket(uint32_t localUser, uint32_t groupid, uint32_t id, bool depart);
CCmdPacket MakeUpdateDepartPacket(uint32_t localUser, uint32_t departid, uint32_t updatetime);

// The department names in titles: longer than 11 characters is cut to 10 and ".." (never
// inside a surrogate pair).
QString CutTitle(const QString& text);

// The organisation icons of the rows (the tree image list as pixmaps).
QList<QPixmap> MemberListImages();
// A skin colour, or the fall-back when the skin has none.
QColor SkinColour(COLORREF CQZSkin::*member, QColor fallback);

class CMemberListCtrl;

// Gives a pane's title link the text and places it from topLeft, as wide as the text plus
// `extra` and as high as the text plus `extraHeight`; hidden and shown again.
void PlaceTitleLink(CHyperLink& link, const QString& text, QPoint topLeft, int extra, int extraHeight);

// What a member list asks of the pane it lives in.
class IMemberListPane {
public:
    virtual ~IMemberListPane() = default;
    virtual IGroupMemberOwner& Owner() = 0;
    // The pane's title (the pane cuts it or not).
    virtual void SetListTitle(const QString& text) = 0;
    // The title of the group level for the pane's state now.
    virtual QString HomeTitle() const = 0;
    // A walk started at the group level (true) or went home (false).
    virtual void OnWalkButtons(bool walking) = 0;
    // Whether the user is a person member with role creator or manager (the group's members).
    virtual bool IsManager(uint32_t userid) = 0;
};

// The walk into departments: pending department, depth, the path entered and the records
// of the level shown. Reads the store; sends through the pane's owner.
class CDepartWalk {
public:
    CDepartWalk(MemberListKind kind, IMemberListPane& pane, CMemberListCtrl& list)
        : m_kind(kind), m_pane(pane), m_list(list) {}

    uint32_t Pending() const { return m_pending; }
    int Depth() const { return m_depth; }
    const std::vector<tagDEPART_ITEM>& Path() const { return m_path; }
    const MemberVec& Level() const { return m_level; }

    // Sends UPDATE_DEPART with the department's stored time and remembers it as pending.
    void RequestDepart(uint32_t departid);
    // The pending department has arrived: one level deeper. False for any other id.
    bool OnDepartItem(uint32_t departid);
    // Fills the level records with the department's children, then its members, sorted.
    void ShowDepart(uint32_t departid, const QString& title);
    // Back one level; from depth 1 home. False when nothing happened.
    bool GoBack();
    // The group level again. False at depth 0.
    bool GoHome();

private:
    MemberListKind m_kind;
    IMemberListPane& m_pane;
    uint32_t m_pending = 0;
    int m_depth = 0;
    std::vector<tagDEPART_ITEM> m_path;
    MemberVec m_level;
    CMemberListCtrl& m_list;
};

// The rows: the level records while the walk is inside a department, the group-level
// records otherwise; the count is what the list set last.
class CMemberListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CMemberListModel(CMemberListCtrl& list) : m_list(list) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Grows or shrinks the rows to n without touching the others.
    void SetCount(int n);
    void RowsChanged(int first, int last);

private:
    CMemberListCtrl& m_list;
    int m_count = 0;
};

class CMemberListCtrl : public QTreeView {
    Q_OBJECT
public:
    CMemberListCtrl(MemberListKind kind, IMemberListPane& pane, QWidget* parent = nullptr);
    ~CMemberListCtrl() override;

    MemberListKind Kind() const { return m_kind; }
    IMemberListPane& Pane() { return m_pane; }
    // The organisation icons the rows are drawn with (index as in the tree image list).
    void SetImages(const QList<QPixmap>& images) { m_images = images; }
    const QList<QPixmap>& Images() const { return m_images; }
    // Whether double clicks on departments walk into them (the result list does not).
    void SetWalkEnabled(bool on) { m_walkEnabled = on; }

    // The group-level records and their lock (take it around every read or change).
    CCritSec& Lock() const { return m_lock; }
    MemberVec& Records() { return m_records; }
    const MemberVec& Records() const { return m_records; }
    void SortRecords();
    // The item count from the group-level records; only at depth 0.
    void SetCount();
    // Repaints the visible rows.
    void Redraw();
    // Appends unless a record with the same member id and type is there (not sorted).
    bool AppendUnique(const tagGROUP_MEMBER_ITEM& member);
    // Erases the first record with that member id and type.
    bool EraseMember(uint32_t id, uint32_t type);
    // The first person record of the user gets the status and moves to its place; at
    // depth 0 only that stretch of rows is repainted.
    bool UpdateUserStatus(uint32_t userid, uint8_t status);

    CDepartWalk& Walk() { return m_walk; }
    const CDepartWalk& Walk() const { return m_walk; }
    int ItemCount() const;
    // A copy of the row's record; false past the end of the current vector.
    bool RowRecord(int row, tagGROUP_MEMBER_ITEM& record) const;
    // The level or the group-level records: what the level's rows show.
    void ShowCurrent();

    // A double click on the row: the chat with a person, the walk into a department.
    void DoubleClickRow(int row);
    // The member menu of the row at the point; the command chosen (0 none).
    int RunMemberMenu(int row, QPoint global);
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // The text and icon of a row's cell (what the view draws).
    QString CellText(const tagGROUP_MEMBER_ITEM& r, int column) const;
    int CellImage(const tagGROUP_MEMBER_ITEM& r, int column) const;
    // What a screen reader says of a picture cell: a person's presence; empty for the others.
    QString CellAccessibleText(const tagGROUP_MEMBER_ITEM& r, int column) const;
    int TextColumn() const { return m_kind == MemberListKind::WorkGroup ? 2 : 1; }
    CMemberListModel& Model() { return m_model; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void MenuAction(int command, const tagGROUP_MEMBER_ITEM& target);
    friend class CMemberListModel;

    MemberListKind m_kind;
    IMemberListPane& m_pane;
    mutable CCritSec m_lock;
    MemberVec m_records;
    CDepartWalk m_walk;
    CMemberListModel m_model;
    QList<QPixmap> m_images;
    bool m_walkEnabled = true;
    MenuTracker m_tracker;
};

}  // namespace chatmsg

// The work group's list: role icon, presence icon, text; the four-item menu.
class CMyVirtualListCtrl : public chatmsg::CMemberListCtrl {
    Q_OBJECT
public:
    explicit CMyVirtualListCtrl(chatmsg::IMemberListPane& pane, QWidget* parent = nullptr)
        : CMemberListCtrl(chatmsg::MemberListKind::WorkGroup, pane, parent) {}
    static bool CompareItems(const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) {
        return chatmsg::CompareMembers(chatmsg::MemberListKind::WorkGroup, a, b);
    }
    // Image 18 for the creator or a manager, -1 (none) otherwise.
    static int GetRoleImage(const tagGROUP_MEMBER_ITEM& r);
};

// The temporary group's list: icon and text; the two-item menu.
class CVirtualTempGroupMemListCtrl : public chatmsg::CMemberListCtrl {
    Q_OBJECT
public:
    explicit CVirtualTempGroupMemListCtrl(chatmsg::IMemberListPane& pane, QWidget* parent = nullptr)
        : CMemberListCtrl(chatmsg::MemberListKind::TempGroup, pane, parent) {}
    static bool CompareItems(const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) {
        return chatmsg::CompareMembers(chatmsg::MemberListKind::TempGroup, a, b);
    }
};
