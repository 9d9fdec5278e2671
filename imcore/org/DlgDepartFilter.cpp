/*
 * Turns what is typed into the search edit into a list of results, and switches the owner between
 * its normal and its search view. Typing, Escape, the server button and the research timer lead to
 * OnEditTextChange, which ends the search on empty text and otherwise asks the local store.
 * Results go to the consumer if one is set, else into the panel's own tree. A server request
 * brings no results by itself: it starts a timer whose tick repeats the local search. m_searching
 * and m_count carry the state between these steps, and the key handlers test them before they act.
 */
#include "DlgDepartFilter.h"

#include <QTimerEvent>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QBitmap>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <list>

#include "DlgTurnToRvs.h"
#include "SnsWindows.h"
#include "ImLang.h"
#include "SearchPattern.h"
#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/QZPath.h"
#include "qzbase/TreeIcons.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/XPImage.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {
// Esc and Enter of the edit.
class EditKeys : public QObject {
public:
    // The filter is a child of the panel, so it is deleted with it and m_owner stays valid while
    // events arrive.
    EditKeys(CDlgDepartFilter* owner) : QObject(owner), m_owner(owner) {}

protected:
    // Returning true keeps the key from the edit. Up and Down are taken here too, even when no
    // search is shown and ArrowKey then does nothing. Other keys go on to the edit as usual.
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
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            key == Qt::Key_Up ? m_owner->OnEditArrowUp() : m_owner->OnEditArrowDown();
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
      m_button(new QPushButton(this)),
      m_tree(new CTreeDepart(engine, this)) {
    // The control ids become object names, so a child can be found by its number, for example
    // "1042" for the edit.
    m_edit->setObjectName(QString::number(IDC_EDIT));
    m_button->setObjectName(QString::number(IDC_SEARCH));
    m_tree->setObjectName(QString::number(IDC_TREE));
    m_edit->setPlaceholderText(LangText("talkhub.departfiter.defaulttext"));
    QZ_Base::CImageList list;
    QZ_Base::GetTreeItemImageList(list);
    m_images = QZImageListToPixmaps(list);
    // The tree is given the address of the member m_images and not of a local, so the list must
    // not move to a temporary.
    m_tree->SetImageListEx(&m_images);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(8);
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 24px; }"));
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    // The tree reaches back into the panel through this hook. clear(true) ends the search but
    // leaves the typed text in the edit; clear(false) empties both.
    m_hook.serverSearch = [this] { OnSearchServer(); };
    m_hook.clear = [this](bool keepText) {
        if (!keepText) m_edit->clear();
        OnEditTextChange(QString());
    };
    m_tree->SetSearchHook(&m_hook);
    m_button->setFlat(true);
    // OnTimer kills this timer at its first tick, so the tip is set once, ten seconds after the
    // panel is made.
    m_timers.SetTimer(TIMER_TOOLTIP, kTooltipDelay);
    // The clear button comes with the first text: the empty box shows none, and making it
    // loads every image format plug-in of Qt, which the signed-in window does not need yet.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!t.isEmpty() && !m_edit->isClearButtonEnabled()) m_edit->setClearButtonEnabled(true);
    });
    m_button->setToolTip(LangText("talkhub.departfiter.search"));
    m_button->setAccessibleName(m_button->toolTip());
    m_edit->installEventFilter(new EditKeys(this));
    // textEdited fires for the user's typing but not for setText or clear. Code that changes the
    // text itself must therefore call OnEditTextChange as well, as the hook, Escape and the local
    // search do.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { OnEditTextChange(t); });
    connect(m_button, &QPushButton::clicked, this, [this] { OnSearchServer(); });
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
    // Sets the accessible name and the button's picture, so start and a later skin change share
    // one path.
    OnSkinChange();
}

// The search window gets callbacks and no parent from this panel, so the panel deletes it here.
// The pointer is null if the window was not opened or has closed, and deleting null does nothing.
CDlgDepartFilter::~CDlgDepartFilter() { delete m_snsSearch; }

QString CDlgDepartFilter::DefaultText() const {
    return LangText(m_contactMode ? "contact.editsearch" : "talkhub.departfiter.defaulttext");
}

// value starts at 0, so a host that leaves it untouched counts as "off". Kind 0 asks for this
// number; OpenSnsMemberSearch uses kind 1 of the same query to get a text.
bool CDlgDepartFilter::SnsEnabled() {
    int kind = 0, value = 0;
    m_engine.HostQuery(QZ_PARAM_MICROBLOG, &kind, &value);
    return value == 1;
}

// Changes the target of the next search and the hint text. A search already shown is not run
// again.
void CDlgDepartFilter::SetContactMode(bool on) {
    m_contactMode = on;
    m_edit->setPlaceholderText(DefaultText());
    m_edit->setAccessibleName(DefaultText());
    m_edit->setFocus();
}

void CDlgDepartFilter::OnSkinChange() {
    TalkhubLog().info("CDlgDepartFilter OnSkinChange()");
    m_edit->setPlaceholderText(DefaultText());
    m_edit->setAccessibleName(DefaultText());
    // The search picture with white as its transparent colour.
    QPixmap picture = QPixmap::fromImage(qz::Drawing::XPImage::FromFile(
        QString::fromStdU16String(QZ_Base::GetAppPath()) + QStringLiteral("Res/DOCSHELF/search_O.bmp")));
    // If the picture can't be loaded, the button keeps the icon it had.
    if (!picture.isNull()) {
        picture.setMask(picture.createMaskFromColor(Qt::white));
        m_button->setIcon(QIcon(picture));
        m_button->setIconSize(picture.size());
    }
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    update();
}

// Does nothing with the service off. An opener set by the owner replaces the window completely;
// otherwise one window is made on the first call and used again until it closes.
void CDlgDepartFilter::OpenSnsMemberSearch(const QString& keyword) {
    if (!SnsEnabled()) return;
    if (m_snsOpener) {
        m_snsOpener(keyword);
        return;
    }
    if (!m_snsSearch) {
        m_snsSearch = new history::CDlgSnsSearchUser(
            [this](const QString& address) {
                // The host gets the address in url and may write its own over it; what stands
                // there afterwards is what the window opens.
                std::u16string url = address.toStdU16String();
                m_engine.HostQuery(QZ_PARAM_SSOURL, nullptr, &url);
                return QString::fromStdU16String(url);
            },
            [this] {
                // Message 1025: the window goes when its close is done.
                if (m_snsSearch) m_snsSearch->deleteLater();
                // Clearing the pointer at once makes the next call build a new window, while
                // deleteLater lets the closing one finish its own code first.
                m_snsSearch = nullptr;
            });
        m_snsSearch->Create();
    }
    m_snsSearch->show();
    if (m_snsSearch->isMinimized()) m_snsSearch->showNormal();
    if (const QScreen* screen = m_snsSearch->screen()) {
        // frameGeometry includes the title bar and borders, and move also places the frame, so the
        // whole window is centred and not just its contents.
        QRect r = m_snsSearch->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        m_snsSearch->move(r.topLeft());
    }
    int kind = 1;
    std::u16string base;
    m_engine.HostQuery(QZ_PARAM_MICROBLOG, &kind, &base);
    m_snsSearch->OpenRvsUrl(QString::fromStdU16String(base), keyword);
    m_snsSearch->raise();
    m_snsSearch->activateWindow();
}

// Focus moves to the tree before the key is sent, so the first arrow press already moves the
// selection and later ones go to the tree directly.
void CDlgDepartFilter::ArrowKey(int key) {
    if (!m_searching) return;
    m_tree->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(m_tree, &press);
}

// The filler releases the item data while the items still exist, then the tree drops its own
// references to them. Painting is off meanwhile, so a half-cleared tree is not drawn.
void CDlgDepartFilter::ClearTree() {
    m_tree->setUpdatesEnabled(false);
    m_tree->Filler().UnInitTree(&m_tree->Ctrl());
    m_tree->ForgetItems();
    m_tree->setUpdatesEnabled(true);
}

// The order matters: the no-result panel gives way to the tree first, then empty text leaves the
// search, and only after that is the tree cleared and filled again. Text equal to the hint counts
// as empty.
void CDlgDepartFilter::OnEditTextChange(const QString& typed) {
    if (SnsEnabled()) {
        m_edit->setToolTip(LangText("talkhub.departfiter.tooltiptext"));
        if (m_noResult && m_noResult->isVisible()) {
            m_noResult->hide();
            m_tree->show();
        }
    }
    const QString text = typed == DefaultText() ? QString() : typed;
    m_nodes.clear();
    if (text.isEmpty()) {
        m_searching = false;
        // Leaving the search tells just one party: the consumer if set, else the owner's hook,
        // else the engine. Entering it below uses the same order, except that a consumer hears of
        // the search through its results.
        if (m_consumer) {
            if (m_contactMode) m_consumer->ShowContactSearchResult(false, {});
            else m_consumer->ShowUserSearchResult({}, false);
        } else if (m_searchView) {
            m_searchView(false);
        } else {
            m_engine.LeaveSearchView();
        }
        return;
    }
    m_searching = true;
    if (!m_consumer) {
        if (m_searchView) m_searchView(true);
        else m_engine.EnterSearchView();
    }
    ClearTree();
    if (m_contactMode) {
        SearchContacts(text);
        return;
    }
    const tagSearchResult r = m_search.Search(text);
    // A skipped search leaves the tree empty and the count at 0, and the consumer is not called.
    if (r.skipped) {
        m_count = 0;
        return;
    }
    m_count = r.users.size();
    if (m_consumer) {
        m_consumer->ShowUserSearchResult(r.users, m_searching);
        return;
    }
    // The panel covers the tree's place, but the nodes are still built below, so Nodes() matches
    // the last text.
    if (r.users.empty() && SnsEnabled()) ShowNoResult(text);
    m_nodes = m_search.Nodes(r.users, text);
    ShowList(text);
}

// The store is asked with a normalised pattern, but the exact match is looked for with the text as
// typed. Without a consumer the result is just kept for Contacts().
void CDlgDepartFilter::SearchContacts(const QString& typed) {
    const QString text = NormaliseSeparators(typed);
    const std::u16string pattern = BuildSearchPattern(text.toStdU16String(), PatternStyle::SearchPanel);
    std::list<tagContactInfo> found;
    std::u16string in = pattern;
    m_engine.QueryContact(3029, &in, &found);
    m_contacts.assign(found.begin(), found.end());
    const std::string exact = typed.toStdString();
    const auto it = std::find_if(m_contacts.begin(), m_contacts.end(), [&](const tagContactInfo& c) {
        return c.chinesename == exact || c.account == exact;
    });
    // Moves the exact match to the front and keeps the order of the others: A, B, C with C exact
    // becomes C, A, B. A match already in front needs no move.
    if (it != m_contacts.end() && it != m_contacts.begin()) std::rotate(m_contacts.begin(), it, it + 1);
    m_count = m_contacts.size();
    if (m_consumer) m_consumer->ShowContactSearchResult(m_searching, m_contacts);
}

void CDlgDepartFilter::ShowNoResult(const QString& typed) {
    if (!m_noResult) {
        m_noResult = new history::CDlgTurnToRvs([this](const QString& k) { OpenSnsMemberSearch(k); }, this);
        // A panel made after the last resize gets its place here; later resizes set it in
        // resizeEvent.
        m_noResult->setGeometry(0, kTreeTop, width(), std::max(0, height() - kTreeTop));
    }
    m_noResult->SetSearchText(typed);
    m_tree->hide();
    m_noResult->show();
    m_noResult->raise();
}

// Inserts the nodes in their given order and selects the first, so the arrow keys have a starting
// point. The text itself is not used.
void CDlgDepartFilter::ShowList(const QString&) {
    m_tree->setUpdatesEnabled(false);
    CTreeDepart::Item first = nullptr;
    for (const tagResultNode& n : m_nodes) {
        const int image = n.hasIcon ? QZ_Base::GetUserItemImage(n.member.userinfo) : 200;
        ::HTREEITEM h = m_tree->Ctrl().InsertItem(n.title.toStdU16String(), image, image, TVI_ROOT);
        m_tree->Filler().SetDepartMemberItemData(&m_tree->Ctrl(), h, n.member);
        if (!first) first = CTreeDepart::ItemOf(h);
    }
    m_tree->setUpdatesEnabled(true);
    if (first) {
        m_tree->Ctrl().SelectItem(CTreeDepart::Handle(first));
        m_tree->setCurrentItem(first);
    }
    // The focus returns to the edit so that the user can go on typing while results appear.
    m_edit->setFocus();
}

// Asks the server only when a search is on, it found nothing locally and the system type is 3.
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
            // The wait gives the server's users time to reach the store. A CFilterTimers host
            // restarts it when the button is pressed again.
            m_timers.SetTimer(TIMER_RESEARCH, 1000);
            break;
        case COrgSearch::ServerAnswer::SearchLocally:
            // setText doesn't raise textEdited, so the search is started by hand on the next line.
            m_edit->setText(text);
            OnEditTextChange(text);
            break;
        case COrgSearch::ServerAnswer::Nothing:
            break;
    }
}

void CDlgDepartFilter::OnTimer(uint32_t id) {
    if (id == TIMER_TOOLTIP) {
        m_timers.KillTimer(TIMER_TOOLTIP);
        if (SnsEnabled()) m_edit->setToolTip(LangText("talkhub.departfiter.tooltiptext"));
        return;
    }
    if (id != TIMER_RESEARCH) return;
    // Host timers repeat, so it is killed before the search to make it run once. If the edit was
    // emptied meanwhile, nothing is searched.
    m_timers.KillTimer(TIMER_RESEARCH);
    if (!m_edit->text().isEmpty()) OnEditTextChange(m_edit->text());
}

// With a width of 300 the edit covers x 2 to 270 and the button starts at 272, leaving 2 pixels at
// the right. The maximum with 0 keeps sizes from going negative in a very small panel.
void CDlgDepartFilter::resizeEvent(QResizeEvent*) {
    const int w = width();
    m_button->setGeometry(w - 28, 2, 26, 26);
    m_edit->setGeometry(2, 2, std::max(0, w - 32), 26);
    const QRect below(0, kTreeTop, w, std::max(0, height() - kTreeTop));
    m_tree->setGeometry(below);
    if (m_noResult) m_noResult->setGeometry(below);
}

void CDlgDepartFilter::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        dc.fillRect(rect(), QZColorToQColor(skin->m_clrMainDlgBk));
}

CFilterTimers::~CFilterTimers() {
    for (auto& [id, timer] : m_ids) killTimer(timer);
}

// Stops an older timer of the same id first. Otherwise its Qt id would be overwritten in the map
// and it could no longer be stopped.
void CFilterTimers::SetTimer(uint32_t id, int periodMs) {
    KillTimer(id);
    m_ids[id] = startTimer(periodMs);
}

void CFilterTimers::KillAll() {
    for (auto& [id, timer] : m_ids) killTimer(timer);
    m_ids.clear();
}

// An id that isn't running is ignored, so callers need not check.
void CFilterTimers::KillTimer(uint32_t id) {
    if (auto it = m_ids.find(id); it != m_ids.end()) {
        killTimer(it->second);
        m_ids.erase(it);
    }
}

void CFilterTimers::timerEvent(QTimerEvent* e) {
    for (auto& [id, timer] : m_ids)
        if (timer == e->timerId()) {
            // OnTimer may kill or set timers and so change m_ids. The return right after it keeps
            // the loop from going on with an iterator that may be gone.
            if (m_panel) m_panel->OnTimer(id);
            return;
        }
}

}  // namespace talkhub::org
