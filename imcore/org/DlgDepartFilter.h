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
#include <vector>

#include "OrgSearch.h"
#include "qzmodule/QZContactTypes.h"

namespace talkhub {
class IImEngine;
class ITimerHost;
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

namespace talkhub::org {

class CDlgDepartFilter : public QWidget {
public:
    static constexpr int IDD = 29028;
    static constexpr int IDC_EDIT = 1042, IDC_SEARCH = 2026;
    static constexpr uint32_t TIMER_RESEARCH = 5555;
    // The information box (title "QZ"); replaceable for tests.
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;

    CDlgDepartFilter(IImEngine& engine, ITimerHost& timers, QWidget* parent = nullptr);

    void SetConsumer(IDepartFilterConsumer* consumer) { m_consumer = consumer; }
    // Without a consumer: the owner's main page enters (true) or leaves the search view.
    void SetSearchViewHook(std::function<void(bool shown)> hook) { m_searchView = std::move(hook); }
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }
    QLineEdit* Edit() const { return m_edit; }
    bool Searching() const { return m_searching; }
    size_t ResultCount() const { return m_count; }
    // The nodes of the last search shown without a consumer.
    const std::vector<tagResultNode>& Nodes() const { return m_nodes; }

    void OnEditTextChange(const QString& text);
    void OnEditReturn();
    void OnEditEscape();
    // Command 2026 and the server node.
    void OnSearchServer();
    // Timer 5555: the local search again.
    void OnTimer(uint32_t id);

private:
    IImEngine& m_engine;
    ITimerHost& m_timers;
    COrgSearch m_search;
    IDepartFilterConsumer* m_consumer = nullptr;
    Prompter m_prompter;
    std::function<void(bool)> m_searchView;
    QLineEdit* m_edit;
    QPushButton* m_button;
    bool m_searching = false;
    size_t m_count = 0;
    std::vector<tagResultNode> m_nodes;
};

}  // namespace talkhub::org
