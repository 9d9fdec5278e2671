#pragma once
// The organisation tree: departments and colleagues from the IM store, filled one level per
// expansion through ITreeMulti over the tree itself. Clicks select (Ctrl and Shift never mix
// a department with members, nor members of two departments), toggle departments and arm
// the card timers; a double click or Enter opens the chat; the right button shows the
// context menus; a drag carries the people as a "DropVideoData" block of ids. Every action
// on a person goes to the engine as a request. UI thread only.
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "OrgMenus.h"
#include "qzui/MultiTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DropVideoData.h"
#include "srvlink/TreeMulti.h"
#include "talkhub/ImSession.h"

class QMenu;
class QMimeData;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// Organisation changes and requests handled by the tree.
enum TreeDepartMsg : uint32_t {
    TM_DRAGOVER = 3001,
    TM_DEPART_CARD = 3485,   // lParam: tagDEPART_ITEM*
    TM_DEPART_ITEM = 3592,   // lParam: tagDEPART_ITEM*
    TM_DEPART_COUNT = 1968,  // lParam: tagDEPART_ITEM* (id and count)
    TM_DEPART_MEMBER = 1711, // lParam: tagDEPART_MEMBER_ITEM*
    TM_USER_INFO = 1967,     // lParam: tagUserInfo*
};

enum TreeDepartTimer : uint32_t {
    TIMER_MEMBER_CARD = 100,  // 500 ms
    TIMER_DEPART_CARD = 101,  // 1500 ms
    TIMER_DRAG_EXPAND = 102,  // 1000 ms
    TIMER_PHONE_ICON = 103,   // 500 ms
};

constexpr int kPhoneImage = 26;
constexpr int kRightIconWidth = 20;

// What the organisation search panel lends its result tree.
struct TreeSearchHook {
    std::function<void()> serverSearch;         // the result line that offers a server search
    std::function<void(bool keepText)> clear;   // the panel's text change with an empty text
};

// The presence text of a colleague's status (0 on-line, 1 away, 2 busy, else off-line; the
// mobile terminals 10 and 20 on-line).
QString PresenceText(uint8_t status);

class CTreeDepart : public CMultiTree, public IOrgMenuActions {
public:
    using Item = qzui::HTREEITEM;

    explicit CTreeDepart(IImEngine& engine, QWidget* parent = nullptr);
    ~CTreeDepart() override;

    ITreeMulti& Filler() { return m_filler; }
    ITreeCtrl& Ctrl() { return m_ctrl; }
    static ::HTREEITEM Handle(Item item) { return CSkinTreeCtrl::HandleOf(item); }
    static Item ItemOf(::HTREEITEM h) { return CSkinTreeCtrl::ItemOf(h); }

    void SetDepartsOnly(bool on) { m_departsOnly = on; }
    void SetPicker(bool on) { m_picker = on; }
    bool IsPicker() const { return m_picker; }
    // The timers 100 to 103; null: the tree's own. An injected host calls OnTimer.
    void SetTimerHost(ITimerHost* host) { m_timers = host; }
    void OnTimer(uint32_t id);
    // Receives every 1968 (a CMessageEvent sent synchronously, lParam the tree's copy).
    void SetCountReceiver(QObject* receiver) { m_countReceiver = receiver; }
    const tagDEPART_ITEM& LastUserCount() const { return m_lastCount; }
    void SetSearchHook(const TreeSearchHook* hook) { m_search = hook; }
    // The department card beside a node (record, the node's top in screen coordinates).
    void SetDepartCardHandler(std::function<void(const tagDEPART_ITEM&, int top)> show) { m_showDepartCard = std::move(show); }
    void SetOnlineMembersHandler(std::function<void(uint32_t)> open) { m_openOnline = std::move(open); }
    // The engine's windows that the menus open (broadcast, short messages, address book);
    // null: those commands are logged and dropped.
    void SetEngineActions(IOrgMenuActions* actions) { m_engineActions = actions; }
    IOrgMenuActions* EngineActions() const { return m_engineActions; }
    // How a menu is tracked (default: exec at the point); the chosen action or null.
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }

    // The tree made again from the top departments with the signed-in user's default
    // department opened: false when the store names none; else its id and its node (null
    // when it is not in the tree).
    bool FillToOwnDepart(bool withMembers, uint32_t& depart, Item& node);

    Item CurrentItem() const { return m_current; }
    Item AnchorItem() const { return m_anchor; }
    void ForgetItems();
    bool IsDepart(Item item);
    bool IsMember(Item item);
    tagDEPART_ITEM* Depart(Item item);
    tagDEPART_MEMBER_ITEM* Member(Item item);

    // A user's presence on every node of the user, through an index of the nodes by user
    // that is made again after any insertion or removal of nodes.
    void UpdateUserStatus(uint32_t userid, uint8_t status, bool sort);
    // Expands or collapses a department node; a first expansion inserts its level.
    void Toggle(Item item);
    void OpenItem(Item item);
    // One organisation change or request (the messages above); the handler's result.
    intptr_t OrgMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Drag of people: the entries of the dragged node or the selection, and their block.
    std::vector<srvlink::DropItem> DragEntries(Item dragged);
    std::unique_ptr<QMimeData> DragData(Item dragged);
    bool IsDragging() const { return m_dragging; }

    // Context menus: the state of the menu for the point's node, and a command on it.
    MenuState MenuStateFor(MenuKind kind, Item item);
    bool RunMenuCommand(MenuKind kind, const MenuChoice& choice, Item item);
    void ShowContextMenu(QPoint viewportPos);

    // The phone icon's node and rectangle (empty when none is drawn).
    Item PhoneItem() const { return m_phoneItem; }
    QRect PhoneRect() const { return m_phoneRect; }
    // The label rectangle of a node moved 22 pixels left, in screen coordinates.
    QRect CardRect(Item item) const;

    // IOrgMenuActions
    void ShowUserCardNow(const tagUserInfo& user) override;
    void ShowDepartCardNow(const tagDEPART_ITEM& depart) override;
    void OpenOnlineMembers(uint32_t departid) override;
    void OpenBroadcast(uint32_t departid, uint32_t sender) override;
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override;
    void AddUserToContacts(const tagUserInfo& user, uint32_t contactType) override;
    void AddDepartToContacts(uint32_t departid) override;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void LeftOwnDraw(QTreeWidgetItem* item, QPainter& dc, QRect& rect) override;
    void DrawTreeItem(QPainter& dc, QTreeWidgetItem* item, QRect rect) override;

private:
    void Click(Item item, Qt::KeyboardModifiers keys, QPoint pos);
    void ReduceSelectionTo(Item item);
    // The presence of the colleagues among these rows as their accessible description.
    void DescribeRows(const QModelIndex& parent, int first, int last);
    void StartTimer(uint32_t id, int ms);
    void StopTimer(uint32_t id);
    void Hover(QPoint pos);
    void HidePhone();
    void SendMsg(uint32_t id, uintptr_t w, intptr_t l);
    void MakeVisibleUnder(Item parent, uint32_t id, bool member);
    void BeginDrag(Item item);
    void DragOver(QPoint pos, bool own);

    IImEngine& m_engine;
    ITreeMulti m_filler;
    CSkinTreeCtrl m_ctrl;
    ITimerHost* m_timers = nullptr;
    std::map<uint32_t, int> m_ownTimers;  // id -> QObject timer id
    bool m_departsOnly = false;
    bool m_picker = false;
    Item m_current = nullptr;
    Item m_anchor = nullptr;
    QPoint m_lastPos;
    // The press that the release completes.
    struct Press {
        bool active = false;
        Item item = nullptr;
        Qt::KeyboardModifiers keys;
        QPoint pos;
        Qt::MouseButton button = Qt::NoButton;
    } m_press;
    Item m_phoneItem = nullptr;
    QRect m_phoneRect;
    Item m_hoverDepart = nullptr;
    Item m_hoverMember = nullptr;  // the colleague the cursor rests on
    bool m_expandArmed = true;
    bool m_dragging = false;
    bool m_dropped = false;
    tagDEPART_ITEM m_lastCount;
    QPointer<QObject> m_countReceiver;
    const TreeSearchHook* m_search = nullptr;
    std::function<void(const tagDEPART_ITEM&, int)> m_showDepartCard;
    std::function<void(uint32_t)> m_openOnline;
    std::function<QAction*(QMenu&, QPoint)> m_track;
    IOrgMenuActions* m_engineActions = nullptr;
    std::map<uint32_t, std::vector<Item>> m_userNodes;
    bool m_indexDirty = true;
};

}  // namespace talkhub::org
