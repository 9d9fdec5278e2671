#pragma once
// The search box over the organisation: an edit and a search button. Typing searches the IM
// store (COrgSearch); Enter or the button asks the server under system type 3, and a second
// later the store is searched again for the users the server sent. Owners that show the
// results themselves (the company contacts window, the contact selection dialog) set a
// result consumer.
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "OrgSearch.h"
#include "TreeDepart.h"
#include "qzmodule/QZContactTypes.h"
#include "talkhub/ImSession.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub {

class IDepartFilterConsumer {
public:
    virtual ~IDepartFilterConsumer() = default;
    // shown: a search is shown (false: the results are gone).
    virtual void ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) = 0;
    virtual void ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) = 0;
};

}  // namespace talkhub

namespace talkhub::history {
class CDlgTurnToRvs;
class CDlgSnsSearchUser;
}

namespace talkhub::org {

class CDlgDepartFilter : public QWidget {
public:
    static constexpr int IDD = 29028;
    static constexpr int IDC_EDIT = 1042, IDC_SEARCH = 2026, IDC_TREE = 1096;
    static constexpr int kTreeTop = 31;
    static constexpr uint32_t TIMER_RESEARCH = 5555, TIMER_TOOLTIP = 5556;
    static constexpr int kTooltipDelay = 10000;
    // The community member search for a keyword (default: its window, made once).
    using SnsOpener = std::function<void(const QString& keyword)>;
    // The information box (title "QZ"); replaceable for tests.
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;

    CDlgDepartFilter(IImEngine& engine, ITimerHost& timers, QWidget* parent = nullptr);
    ~CDlgDepartFilter() override;

    void SetConsumer(IDepartFilterConsumer* consumer) { m_consumer = consumer; }
    // Without a consumer: the owner's main page enters (true) or leaves the search view.
    void SetSearchViewHook(std::function<void(bool shown)> hook) { m_searchView = std::move(hook); }
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }
    void SetSnsOpener(SnsOpener open) { m_snsOpener = std::move(open); }
    QLineEdit* Edit() const { return m_edit; }
    CTreeDepart* ResultTree() const { return m_tree; }
    // The no-result panel; null until a search without results is shown.
    history::CDlgTurnToRvs* NoResultPanel() const { return m_noResult; }
    // The community member search window; null until opened, or after it closed.
    history::CDlgSnsSearchUser* SnsSearch() const { return m_snsSearch; }
    bool ContactMode() const { return m_contactMode; }
    // The contacts of the last search in contact mode.
    const std::vector<tagContactInfo>& Contacts() const { return m_contacts; }
    bool Searching() const { return m_searching; }
    size_t ResultCount() const { return m_count; }
    // The nodes of the last search shown without a consumer.
    const std::vector<tagResultNode>& Nodes() const { return m_nodes; }

    void OnEditTextChange(const QString& text);
    void OnEditReturn();
    void OnEditEscape();
    void OnEditArrowUp() { ArrowKey(Qt::Key_Up); }
    void OnEditArrowDown() { ArrowKey(Qt::Key_Down); }
    // Personal contacts of the address book (true) or the organisation.
    void SetContactMode(bool on);
    void OnSkinChange();
    // Only with the community service on.
    void OpenSnsMemberSearch(const QString& keyword);
    // Command 2026 and the server node.
    void OnSearchServer();
    // Timer 5555: the local search again; 5556: the edit's tip about the community search.
    void OnTimer(uint32_t id);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool SnsEnabled();
    void ArrowKey(int key);
    void ClearTree();
    void ShowList(const QString& typed);
    void ShowNoResult(const QString& typed);
    void SearchContacts(const QString& typed);
    QString DefaultText() const;

    IImEngine& m_engine;
    ITimerHost& m_timers;
    COrgSearch m_search;
    IDepartFilterConsumer* m_consumer = nullptr;
    Prompter m_prompter;
    std::function<void(bool)> m_searchView;
    SnsOpener m_snsOpener;
    QLineEdit* m_edit;
    QPushButton* m_button;
    CTreeDepart* m_tree;
    TreeSearchHook m_hook;
    QList<QPixmap> m_images;
    history::CDlgTurnToRvs* m_noResult = nullptr;
    history::CDlgSnsSearchUser* m_snsSearch = nullptr;
    bool m_contactMode = false;
    std::vector<tagContactInfo> m_contacts;
    bool m_searching = false;
    size_t m_count = 0;
    std::vector<tagResultNode> m_nodes;
};

// The panel's timers for an owner that has no timer host of its own: Qt timers that call
// the panel's OnTimer. It outlives the panel's use of it.
class CFilterTimers : public QObject, public ITimerHost {
public:
    ~CFilterTimers() override;
    void SetPanel(CDlgDepartFilter* panel) { m_panel = panel; }
    void SetTimer(uint32_t id, int periodMs) override;
    void KillTimer(uint32_t id) override;
    void KillAll();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    std::map<uint32_t, int> m_ids;  // panel timer id → Qt timer id
    CDlgDepartFilter* m_panel = nullptr;
};

}  // namespace talkhub::org
