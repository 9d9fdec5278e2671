#pragma once
// The company directory: a free-standing window with the organisation tree (departments
// only) and, when the address book is present, its groups on a second tab; on the right the
// search panel, two check boxes and the list of the clicked department's members, of a
// search's hits, or of the chosen address-book group's contacts. From the lists the user
// opens chats, sends short messages, mails and files, adds people to common-contact groups
// or to the address book, and edits, moves, exports and sends personal contacts. UI thread
// only.
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DlgDepartFilter.h"
#include "OrgMenus.h"
#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImSession.h"

class CCheckBoxEx;
class CHXSplitter;
class CMultiTree;
class CTabSheet;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CTreeDepart;

// What the window needs of the module beyond the engine (whose address-book queries it
// asks): the address book's module message 4130, the copy of a contact to the server, the
// send-card dialog and the short-message window.
struct tagCompanyRoad {
    std::function<int(int operation, tagContactInfo& contact)> contactMsg;
    std::function<bool(const tagContactInfo&)> addContact;
    // The send-card dialog for contact ids ("5,7").
    std::function<void(const std::u16string& ids)> sendCards;
    // The short-message window with these receivers (numbers joined by ",").
    std::function<void(const std::u16string& numbers)> sendMobile;
    // Short messages to users and copies into the address book (the engine's windows).
    IOrgMenuActions* actions = nullptr;
};

// Commands of the personal list's menus.
enum PersonalMenuCommand : unsigned {
    PM_EDIT = 1,          // single menu; in the ticked menu: short message
    PM_DELETE = 2,        // single menu; in the ticked menu: send cards
    PM_SENDCARD = 3,      // single menu; in the ticked menu: export
    PM_SMS = 4,           // single menu; in the ticked menu: delete
    PM_EXPORT = 5,
    PM_MOVE = 6,
    PM_CARD_CONTACT = 8,
    PM_CARD_SMS = 9,
    PM_CARD_MAIL = 10,
    PM_MOVE_FIRST = 15,   // group id + 15
};

// The layout's input and result, in client coordinates.
struct tagCompanyLayoutIn {
    QRect client;     // the client rectangle
    QRect splitter;   // the splitter's rectangle now
    int caption = 26;
    int tabHeight = 24;
    bool addressBook = false;
};
struct tagCompanyLayout {
    QRect splitter, tabs, trees, search, sub, longName, lists;
    int tabWidth = 0;
    int departColumn = 0;  // the company list's column 6
};
tagCompanyLayout CompanyLayout(const tagCompanyLayoutIn& in);

// Sex field "1" or the language's word for female.
bool IsFemaleContact(const tagContactInfo& contact);
// The mobile numbers of the contacts that have one, joined with ",".
std::u16string JoinMobileNumbers(const std::vector<tagContactInfo>& contacts);

class CCompanyContact : public qz::UI::Dialogs::CQZDlgEx,
                        public IDepartFilterConsumer,
                        public IOrgMenuActions {
public:
    enum Control : int {
        IDD = 348,
        IDC_SUBMEMBER = 1040,
        IDC_LONGDEPART = 1041,
        IDC_LIST = 1090,
        IDC_PLIST = 1191,
        IDC_TREE = 1182,
        IDC_SPLITTER = 1184,
        IDC_PTREE = 2001,
        IDC_TAB = 2002,
    };
    // The tab change (WM_USER+2) and the splitter's move (WM_USER+1000).
    static constexpr uint32_t WM_TAB_CHANGE = 1026;
    static constexpr uint32_t WM_SPLITTER_MOVED = 2024;

    CCompanyContact(IImEngine& engine, tagCompanyRoad road, QWidget* parent = nullptr);
    ~CCompanyContact() override;

    // Shows, centres on the desktop and brings to the front; created on the first call.
    void Open();

    // IDepartFilterConsumer
    void ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) override;
    void ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) override;
    // IOrgMenuActions
    void ShowUserCardNow(const tagUserInfo&) override {}
    void ShowDepartCardNow(const tagDEPART_ITEM&) override {}
    void OpenOnlineMembers(uint32_t) override {}
    void OpenBroadcast(uint32_t, uint32_t) override {}
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override;
    void AddUserToContacts(const tagUserInfo& user, uint32_t contactType) override;
    void AddDepartToContacts(uint32_t departid) override;

    void ShowDepartMembers(uint32_t departid);
    void RecalcLayout();
    void InitDepartTree();
    void LoadContactGroups();
    void ShowGroupContacts();
    // WM_USER+2: the tab change, lParam the reload flag.
    void OnTabChange(intptr_t reload);
    void OnCheckBox(int id);
    // Clicks (rows and nodes by pointer; null: none hit).
    void OnDepartClick(QTreeWidgetItem* node);
    void OnPersonalClick(QTreeWidgetItem* node);
    void OnColumnClick(int column);
    void OnPersonalColumnClick(int column);
    void OnListDoubleClick();
    void OnPersonalDoubleClick();
    void OnListRightClick(QPoint screenPos);
    void OnPersonalRightClick(QPoint screenPos);
    // How a menu is tracked (default: exec at the point); the chosen action or null.
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }
    void changeskin() override;

    // State read by tests and the rendering program.
    uint32_t CurrentDepart() const { return m_departid; }
    bool SearchShown() const { return m_searchShown; }
    CTreeDepart* CompanyTree() const { return m_tree; }
    CMultiTree* PersonalTree() const { return m_ptree; }
    QTreeWidget* CompanyList() const { return m_list; }
    QTreeWidget* PersonalList() const { return m_plist; }
    CDlgDepartFilter* SearchPanel() const { return m_filter; }
    CTabSheet* Tabs() const { return m_tabs; }
    CCheckBoxEx* CheckBox(int id) const;
    CHXSplitter* Splitter() const { return m_splitter; }
    const tagUserInfo* RowUser(int row) const;
    const tagContactInfo* RowContact(int row) const;
    // The last menu built, until the next one (null: none).
    QMenu* LastMenu() const { return m_lastMenu.get(); }

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void AddUserRow(const tagUserInfo& user, bool signedIn, const tagUserInfo& me, bool longName);
    void AddContactRow(const tagContactInfo& contact);
    void ShowCurrentList();
    bool PersonalTab() const;
    std::vector<tagContactTypeInfo> ContactGroups();
    QString GroupName(const tagContactTypeInfo& group);
    QAction* Track(QMenu& menu, QPoint at);
    void RunPersonal(unsigned command, tagContactInfo contact, const std::vector<tagContactInfo>& ticked);
    void SendContactMsg(int operation, tagContactInfo contact);

    IImEngine& m_engine;
    tagCompanyRoad m_road;
    CFilterTimers m_filterTimers;  // the search panel's timers (before the panel)
    CHXSplitter* m_splitter;
    CTabSheet* m_tabs;
    CTreeDepart* m_tree;
    CMultiTree* m_ptree;
    CDlgDepartFilter* m_filter;
    QTreeWidget* m_list;
    QTreeWidget* m_plist;
    CCheckBoxEx* m_sub;
    CCheckBoxEx* m_long;
    QList<QPixmap> m_images;
    bool m_searchShown = false;
    bool m_subMembers = false;
    bool m_longNames = false;
    uint32_t m_departid = 0;
    QTreeWidgetItem* m_companyNode = nullptr;
    QTreeWidgetItem* m_personalNode = nullptr;
    std::function<QAction*(QMenu&, QPoint)> m_track;
    std::unique_ptr<QMenu> m_lastMenu;
};

// The company window of the module, made on its first opening; the address book's change
// notice reaches it as WM_USER+2 while it exists.
class CCompanyViews : public IAccountViews {
public:
    CCompanyViews(IImEngine& engine, tagCompanyRoad road);
    ~CCompanyViews() override;
    void Open();
    bool PostCompanyContacts(uint32_t msg, intptr_t lParam) override;
    void ApplySkin();
    CCompanyContact* WindowIfAny() const { return m_window.get(); }
    CCompanyContact& Window();

private:
    IImEngine& m_engine;
    tagCompanyRoad m_road;
    std::unique_ptr<CCompanyContact> m_window;
};

}  // namespace talkhub::org
