#pragma once
// The address-book panel: the search box, the main tree of groups and contacts, the search
// list, and the module's window messages (server packets, local changes, talkhub's actions).
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include <QIcon>
#include <QWidget>

#include "contact/ContactMenu.h"
#include "contact/ContactTree.h"
#include "qzui/controls/CustomMenu.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/QZContactTypes.h"

class QLineEdit;
class QPushButton;
class ContactModule;
class CContactInfo;
class CDlgContactType;
class CDlgConfirmDelGroup;
class CDlgCardImExport;
class CDlgContactExport;

class CContactWnd : public QWidget {
    Q_OBJECT
public:
    CContactWnd(ContactModule* module, QWidget* parent);
    ~CContactWnd() override;

    // The module's messages as window messages of the same number.
    intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // The store's LIKE pattern for a typed search text.
    static std::u16string BuildPattern(const std::u16string& text);
    // "1" or the female word of any shipped language.
    bool IsFemale(const tagContactInfo& record) const;
    // 1 for a female word (or "1"), 0 for a male word (or "0"), -1 otherwise.
    int SexOf(const std::string& stored) const;

    void LoadTree();
    void ReloadTree();
    void GetSelectedContacts(std::vector<tagContactInfo*>& out);
    void OpenContactWindow(const tagContactInfo* record);
    void OpenGroupDialog(const tagContactTypeInfo* group);
    // The open edit windows and group dialogs; a closing one takes itself out.
    const std::vector<CContactInfo*>& EditWindows() const { return m_editWnds; }
    const std::vector<CDlgContactType*>& GroupDialogs() const { return m_groupDlgs; }
    void RemoveEditWindow(CContactInfo* wnd);
    void RemoveGroupDialog(CDlgContactType* dlg);
    CDlgConfirmDelGroup* DelGroupDialog() const { return m_delGroupDlg; }
    ContactModule* Module() const { return m_module; }
    // The context menu of a right-click (kind "Contact", "ContactType" or empty) and the tools
    // button's menu: built, shown at the cursor and carried out.
    void ContextMenu(const std::u16string& kind, uint32_t id, bool several);
    void ToolsMenu();
    // What the menu of the kind would hold now.
    std::vector<contact::MenuEntry> MenuFor(const std::u16string& kind, uint32_t id, bool several) const;
    // Carries out a chosen command; groupId for the group sub-menu.
    void RunMenuCommand(const std::u16string& kind, uint32_t id, bool several, int command, uint32_t groupId);
    // Shows the menu and returns the chosen action (null for none); tests replace it.
    std::function<QAction*(QMenu*, const QPoint&)> trackMenu;
    // The main tree's current item deleted through the asking flows.
    void DeleteCurrentItem(bool several);
    // Card sending, card export, short messages and the CSV/TXT dialog.
    // how: 1 to colleagues, 2 as a short message (online only), 3 by mail.
    void SendCards(const std::u16string& kind, uint32_t id, bool several, int how);
    void SendSMS(const std::u16string& kind, uint32_t id, bool several);
    void SendCardToColleagues(const std::u16string& kind, uint32_t id, bool several);
    void SendCardAsSMS(const std::u16string& kind, uint32_t id, bool several);
    void SendCardByMail(const std::u16string& kind, uint32_t id, bool several);
    // The card export dialog for copies of the records (made at its first use).
    void ShowCardExport(const std::vector<tagContactInfo*>& records);
    CDlgCardImExport* CardDialog() const { return m_cardDlg; }
    // The records of a target: the contact, the group's contacts (groups) or the selection's.
    std::vector<tagContactInfo> CollectContacts(const std::u16string& kind, uint32_t id, bool several, bool groups);
    void OpenExchangeDialog(bool import);
    CDlgContactExport* ExchangeDialog() const { return m_exchangeDlg; }
    CCustomMenu& Menu() { return m_menu; }
    // The delete-group dialog, made at its first use, for the ids.
    void ShowDelGroupDialog(const std::vector<uint32_t>& ids);

    void OnServerPacket(const CCmdPacket* packet);
    void ApplyContact(const tagContactInfo& record);
    void ApplyContactType(const tagContactTypeInfo& record);
    HTREEITEM FindTypeItem(uint32_t typeId) const;
    HTREEITEM FindContactItem(uint32_t contactId, uint32_t typeId) const;
    HTREEITEM FindSearchItem(uint32_t contactId) const;
    bool DeleteContact(HTREEITEM item, uint32_t contactId, bool ask, bool several);
    bool DeleteGroup(HTREEITEM item, uint32_t typeId, bool ask, bool several, bool quiet, bool deleteGroup,
                     bool deleteContacts);
    void SyncContacts(bool download, bool checkConnection);
    void MoveToGroup(uint32_t contactId, uint32_t typeId);
    void MoveByDrop(HTREEITEM contactItem, HTREEITEM groupItem);
    // The drop rule over the two main-tree items' names.
    int DropRule(HTREEITEM drag, HTREEITEM target) const;
    // The full item name ("Contact~*12"), empty for none.
    std::u16string FullName(HTREEITEM item) const;
    bool SendToTalkhub(uint32_t id, int32_t param1, void* param2, bool checkOnline);

    // Search box notifications.
    void OnEditTextChange(const QString& text);
    void OnEditReturn();
    void OnEditEscape();
    void OnEditArrowUp();
    void OnEditArrowDown();
    // Tree clicks (main tree and search list), as the trees report them.
    void OnMainClick(HTREEITEM item, Qt::KeyboardModifiers modifiers);
    void OnSearchClick(HTREEITEM item, Qt::KeyboardModifiers modifiers);

    CContactTree* MainTree() const { return m_tree; }
    CContactTree* SearchList() const { return m_search; }
    QLineEdit* SearchBox() const { return m_edit; }
    bool SearchMode() const { return m_searchMode; }
    // Window messages handled so far, for diagnostics.
    uint64_t MessagesHandled() const { return m_handled; }
    // The current item of the shown tree, or null when it is gone.
    HTREEITEM CurrentItem() const;
    uint64_t SerialOf(HTREEITEM item) const;
    // Kind ("ContactType", "Contact") and id of a main-tree item.
    std::pair<std::u16string, uint32_t> NameOf(HTREEITEM item) const;
    bool HasMobile(HTREEITEM item) const;
    // Image index of an item (0-5) as set.
    static int ImageOf(HTREEITEM item);
    // The search-list label of a record.
    static QString SearchLabel(const tagContactInfo& record);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HTREEITEM NewMainItem(HTREEITEM parent, const QString& label, int image, const std::u16string& name,
                          uint64_t serial = 0);
    void SetContactLook(HTREEITEM item, const tagContactInfo& record);
    void SetImage(HTREEITEM item, int image);
    void SettleShownTree();
    void SetCurrent(HTREEITEM item);
    // The store transaction of the packets of one event-loop pass.
    void BeginDrain();
    void EndDrain();
    void ChangeNotice(int kind) { SendToTalkhub(3226, kind, nullptr, false); }

    ContactModule* m_module;
    QLineEdit* m_edit = nullptr;
    CContactTree* m_tree = nullptr;
    CContactTree* m_search = nullptr;
    QIcon m_icons[6];
    std::u16string m_account;
    uint64_t m_counter = 0;
    std::map<uint64_t, std::u16string> m_names;
    std::map<uint64_t, bool> m_hasMobile;
    // Main-tree items by serial, and the serials of each contact id, for the lookups.
    std::unordered_map<uint64_t, HTREEITEM> m_items;
    std::unordered_multimap<uint32_t, uint64_t> m_contactSerials;
    bool m_searchMode = false;
    // One current item per tree: the main tree's by serial, the search list's by contact id.
    uint64_t m_currentSerial = 0;
    uint32_t m_currentSearchId = 0;
    bool m_hasCurrentSearch = false;
    std::set<std::string> m_femaleWords;
    std::set<std::string> m_maleWords;
    uint64_t m_handled = 0;
    bool m_draining = false;
    std::vector<CContactInfo*> m_editWnds;
    std::vector<CDlgContactType*> m_groupDlgs;
    CDlgConfirmDelGroup* m_delGroupDlg = nullptr;
    CDlgCardImExport* m_cardDlg = nullptr;
    CDlgContactExport* m_exchangeDlg = nullptr;
    CCustomMenu m_menu;
    QPushButton* m_btnTools = nullptr;
    QPushButton* m_btnAdd = nullptr;
};
