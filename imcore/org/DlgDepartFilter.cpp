#include "DlgDepartFilter.h"

#include <QKeyEvent>
#include <QMessageBox>

#include "ImLang.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"

namespace talkhub::org {

namespace {
// Esc and Enter of the edit.
class EditKeys : public QObject {
public:
    EditKeys(CDlgDepartFilter* owner) : QObject(owner), m_owner(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_owner->OnEditReturn();
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_owner->OnEditEscape();
            return true;
        }
        return false;
    }

private:
    CDlgDepartFilter* m_owner;
};
}  // namespace

CDlgDepartFilter::CDlgDepartFilter(IImEngine& engine, ITimerHost& timers, QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_timers(timers),
      m_search(engine),
      m_edit(new QLineEdit(this)),
      m_button(new QPushButton(this)) {
    m_edit->setObjectName(QString::number(IDC_EDIT));
    m_button->setObjectName(QString::number(IDC_SEARCH));
    m_edit->setPlaceholderText(LangText("talkhub.departfiter.defaulttext"));
    m_edit->setClearButtonEnabled(true);
    m_button->setToolTip(LangText("talkhub.departfiter.search"));
    m_edit->installEventFilter(new EditKeys(this));
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { OnEditTextChange(t); });
    connect(m_button, &QPushButton::clicked, this, [this] { OnSearchServer(); });
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
}

void CDlgDepartFilter::OnEditTextChange(const QString& typed) {
    const QString text = typed == LangText("talkhub.departfiter.defaulttext") ? QString() : typed;
    m_nodes.clear();
    if (text.isEmpty()) {
        m_searching = false;
        if (m_consumer)
            m_consumer->ShowUserSearchResult({}, false);
        else if (m_searchView)
            m_searchView(false);
        return;
    }
    m_searching = true;
    if (!m_consumer && m_searchView) m_searchView(true);
    const tagSearchResult r = m_search.Search(text);
    if (r.skipped) {
        m_count = 0;
        return;
    }
    m_count = r.users.size();
    if (m_consumer) {
        m_consumer->ShowUserSearchResult(r.users, m_searching);
        return;
    }
    m_nodes = m_search.Nodes(r.users, text);
}

void CDlgDepartFilter::OnEditReturn() {
    if (!m_searching) return;
    if (m_count > 0 || m_engine.SystemType() != 3) return;  // the tree opens the selected result
    OnSearchServer();
}

void CDlgDepartFilter::OnEditEscape() {
    m_edit->clear();
    OnEditTextChange(QString());
}

void CDlgDepartFilter::OnSearchServer() {
    const QString text = m_edit->text();
    switch (m_search.SearchServer(text)) {
        case COrgSearch::ServerAnswer::TooShort:
            if (m_prompter) m_prompter(this, LangText("talkhub.departfiter.fourdigits"));
            break;
        case COrgSearch::ServerAnswer::Sent:
            m_timers.SetTimer(TIMER_RESEARCH, 1000);
            break;
        case COrgSearch::ServerAnswer::SearchLocally:
            m_edit->setText(text);
            OnEditTextChange(text);
            break;
        case COrgSearch::ServerAnswer::Nothing:
            break;
    }
}

void CDlgDepartFilter::OnTimer(uint32_t id) {
    if (id != TIMER_RESEARCH) return;
    m_timers.KillTimer(TIMER_RESEARCH);
    if (!m_edit->text().isEmpty()) OnEditTextChange(m_edit->text());
}

}  // namespace talkhub::org
