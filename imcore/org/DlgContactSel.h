#pragma once
// The receiver choice of a short message: on the left the organisation, the address book's
// contacts by group and, while a search stands, its results; on the right the chosen users,
// contacts and whole departments. A department's member count comes from the server and
// reaches the dialog through its organisation tree; OK hands the three lists to whoever
// opened the dialog, which then deletes itself. UI thread only.
#include <QList>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DlgDepartFilter.h"
#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ImSession.h"

class CHXSplitter;
class CMultiTree;
class CTabSheet;
class QPushButton;
class QTreeWidgetItem;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CTreeDepart;

// An address-book key "Kind~*id": the part before the first "~*" and the number after it.
struct tagContactKey {
    std::string kind;
    uint32_t id = 0;
};
tagContactKey SplitContactKey(const std::string& key);

class CDlgContactSel : public qz::UI::Dialogs::CQZDlgEx, public IDepartFilterConsumer {
public:
    static constexpr int IDD = 350;
    static constexpr int IDC_ORGTREE = 1192, IDC_PERSONAL = 1193, IDC_USERRESULT = 1195, IDC_CONTACTRESULT = 1197;
    static constexpr int IDC_CHOSEN = 1194, IDC_SPLITTER = 1196, IDC_ADD = 1056, IDC_REMOVE = 1057;
    static constexpr int IDC_OK = 1222, IDC_CANCEL = 1223, IDC_TAB = 3000;
    static constexpr uint32_t WM_TAB_CHANGE = 1026, WM_DEPART_COUNT = 1968, WM_SPLITTER_MOVED = 2024;
    // The kind of a chosen entry (role Qt::UserRole + 1); heads are 0.
    enum EntryKind { KIND_HEAD = 0, KIND_USER = 1, KIND_CONTACT = 2, KIND_DEPART = 3 };

    // OK: the chosen users, contacts and departments.
    using Result = std::function<void(const std::list<tagUserInfo>&, const std::list<tagContactInfo>&,
                                      const std::list<tagDEPART_ITEM>&)>;
    // The information box (title "QZ").
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;

    explicit CDlgContactSel(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgContactSel() override;

    // Before Create: the receivers the opener has now.
    void SetChosen(std::list<tagUserInfo> users, std::list<tagContactInfo> contacts, std::list<tagDEPART_ITEM> departs);
    void SetResult(Result r) { m_result = std::move(r); }
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }

    // The organisation tree with the department manager's registry, while the window lives.
    void AddToDepartNotify();
    void RemoveFromDepartNotify();

    // IDepartFilterConsumer
    void ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) override;
    void ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) override;

    void OnBnClickedAdd();
    void OnBnClickedRemove();
    // False when the limit refuses.
    bool OnBnClickedOk();
    void OnBnClickedCancel();
    void OnTabChange();
    void OnDepartUserCount(const tagDEPART_ITEM& depart);
    // A double click on a left tree's entry adds it; on a chosen entry removes it; groups
    // and departments only open or close.
    void OnDoubleClick(CMultiTree* tree, QTreeWidgetItem* item);

    // State read by tests and the rendering program.
    int ChosenCount() const { return m_count; }
    bool PersonalTab() const { return m_personalTab; }
    bool SearchShown() const { return m_searchShown; }
    CTreeDepart* OrgTree() const { return m_org; }
    CMultiTree* PersonalTree() const { return m_personal; }
    CMultiTree* UserResults() const { return m_userResults; }
    CMultiTree* ContactResults() const { return m_contactResults; }
    CMultiTree* Chosen() const { return m_chosen; }
    CTabSheet* Tabs() const { return m_tabs; }
    CDlgDepartFilter* SearchPanel() const { return m_filter; }
    QTreeWidgetItem* Head(EntryKind kind) const;
    std::list<tagDEPART_ITEM> ChosenDeparts();
    static EntryKind KindOf(const QTreeWidgetItem* item);
    static uint32_t IdOf(const QTreeWidgetItem* item);

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void OnBnClickedSysClose() override;
    void reject() override;

private:
    void Layout();
    void FillOrgTree();
    void FillPersonalTree();
    void FillChosen();
    void RefreshTitle(bool warn);
    int Limit();
    void Prompt(const QString& text);
    void SetUpTree(CMultiTree* tree, int id);
    QTreeWidgetItem* Branch(EntryKind kind) const;
    QTreeWidgetItem* Find(EntryKind kind, uint32_t id) const;
    QTreeWidgetItem* Insert(EntryKind kind, const QString& text, int image, uint32_t id);
    void AddUser(const tagUserInfo& user);
    void AddContact(const tagContactInfo& contact);
    void AddDepart(const tagDEPART_ITEM& depart);
    void AddOrgItem(QTreeWidgetItem* item);
    void AddPersonalItem(QTreeWidgetItem* item);
    void RemoveItem(QTreeWidgetItem* item);
    void RequestCount(uint32_t departid);
    bool ContactById(uint32_t id, tagContactInfo& out);
    std::vector<tagContactInfo> GroupContacts(uint32_t groupid);
    void Finish();

    IImEngine& m_engine;
    std::list<tagUserInfo> m_users;
    std::list<tagContactInfo> m_contacts;
    std::mutex m_departLock;  // counts arrive by message while the list is edited
    std::list<tagDEPART_ITEM> m_departs;
    int m_count = 0;
    bool m_personalTab = false;
    bool m_searchShown = false;
    bool m_tabsShown = false;
    bool m_registered = false;
    bool m_finished = false;
    QTreeWidgetItem* m_heads[3] = {nullptr, nullptr, nullptr};
    QTreeWidgetItem* m_defaultDepart = nullptr;
    uint16_t m_keyCounter = 0;
    std::map<uint16_t, std::string> m_keys;  // personal tree item data → "Kind~*id"
    std::vector<tagUserInfo> m_userHits;
    std::vector<tagContactInfo> m_contactHits;
    CFilterTimers m_filterTimers;  // the search panel's timers (before the panel)
    QList<QPixmap> m_images;

    CHXSplitter* m_splitter;
    CTabSheet* m_tabs = nullptr;
    CTreeDepart* m_org;
    CMultiTree* m_personal;
    CMultiTree* m_userResults;
    CMultiTree* m_contactResults;
    CMultiTree* m_chosen;
    CDlgDepartFilter* m_filter;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    Result m_result;
    Prompter m_prompter;
};

}  // namespace talkhub::org
