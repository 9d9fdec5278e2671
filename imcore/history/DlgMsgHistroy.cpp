/*
 * Runs the message history window, which shows the conversation list, one partner's stored
 * messages or the server's web page. ShowMsgHistory stores the chosen kind and key in the shared
 * state, picks the mode through SetWebMode and then fills the matching local page. An empty key
 * stands for the list, and refresh, layout, drawing and export all test it in the state. A range
 * choice goes through ApplyTimeRange into the date pickers, and ReadTimeRange takes it from there
 * into the state, which has to happen before messages are loaded. LayoutPanes also restarts a
 * short timer that reapplies the current mode. Export works from a job filled from the state
 * before its worker starts.
 */
#include "DlgMsgHistroy.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "ImLang.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZColor.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {
// The position here is the combo index and also the choice number given to ApplyTimeRange, so
// entries cannot be moved without changing what a choice does.
const char* const kRangeKeys[] = {"history.time.recent7days", "history.time.recent3months",
                                  "history.time.recentyear", "history.time.all", "history.time.user-defined"};
constexpr int kPageSize = 20;

// HK_ALL passes without a look at its sub-kind; BuildWebHistoryUrl falls back to the plain base
// address when that sub-kind has no page of its own.
bool HasWebPage(uint32_t kind) {
    return kind == HK_SINGLE || kind == HK_GROUP || kind == HK_TEMPGROUP || kind == HK_ALL;
}
}  // namespace

// "msg" is appended without a separator, so the slash has to be part of webBase: "B/" with
// HK_GROUP and id 42 gives "B/msg/groupmsg_detail.php?gid=42". For HK_ALL the sub-kind decides the
// page and the name of the id parameter.
QString BuildWebHistoryUrl(const QString& webBase, uint32_t kind, uint32_t subKind, uint32_t id) {
    const QString base = webBase + QStringLiteral("msg");
    if (kind == HK_ALL) kind = subKind;
    switch (kind) {
    case HK_SINGLE: return base + QStringLiteral("/p2pmsg_detail.php?uid=") + QString::number(id);
    case HK_GROUP: return base + QStringLiteral("/groupmsg_detail.php?gid=") + QString::number(id);
    case HK_TEMPGROUP: return base + QStringLiteral("/tempgroupmsg_detail.php?gid=") + QString::number(id);
    default: return base;
    }
}

QString BuildWebHistoryUrl(IImEngine& engine, uint32_t kind, uint32_t subKind, uint32_t id) {
    std::u16string web;
    engine.HostQuery(1084, nullptr, &web);
    std::u16string url = BuildWebHistoryUrl(QString::fromStdU16String(web), kind, subKind, id).toStdU16String();
    // The same string carries the plain address in and the host's form out; if the host leaves it
    // alone, the plain address is returned.
    engine.HostQuery(1039, nullptr, &url);
    return QString::fromStdU16String(url);
}

// The panes receive *this while the window is still being built. State() and Engine() already work
// then, because both references are declared ahead of the panes, but ContactFilter and
// ContentFilter need m_list, which is not yet set while m_partners is constructed.
CDlgMsgHistroy::CDlgMsgHistroy(CMsgHistoryState& state, IImEngine& engine, QWidget* parent)
    : CQZDlgEx(258, parent),
      m_state(state),
      m_engine(engine),
      m_range(new QComboBox(this)),
      m_from(new QDateEdit(this)),
      m_to(new QDateEdit(this)),
      m_labels{new QLabel(this), new QLabel(this), new QLabel(this)},
      m_partners(new CDlgMsgHisUser(*this, this)),
      m_list(new CDlgMsgHisList(*this, this)),
      m_view(new CDlgMsgHisView(*this, this)) {
    SetTitleImage(4096);
    SetSysbtnStyle(0x111);
    SetMinWidthHeight(500, 450);
    setMinimumSize(500, 450);
    m_range->setObjectName(QStringLiteral("1147"));
    m_from->setObjectName(QStringLiteral("1144"));
    m_to->setObjectName(QStringLiteral("1143"));
    const int labelIds[] = {IDC_LABEL_RANGE, IDC_LABEL_FROM, IDC_LABEL_TO};
    for (int i = 0; i < 3; ++i) m_labels[i]->setObjectName(QString::number(labelIds[i]));
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setMinimumDate(QDate(1970, 1, 1));
    }
    m_web = CWebMsgHtml::Create(this);
    if (m_web) {
        m_web->Widget()->setGeometry(QRect());
        m_web->Widget()->hide();
    }
    const std::u16string cache = [this] {
        std::u16string folder;
        m_engine.HostQuery(1033, nullptr, &folder);
        return folder;
    }();
    // With no folder from the host the message page gets no picture folder from here. Otherwise
    // "D/cache" and "D/cache/" both lead to "D/cache/image_cache/".
    if (!cache.empty()) {
        QString folder = QString::fromStdU16String(cache);
        if (!folder.endsWith(u'/')) folder += u'/';
        m_view->SetPictureFolder(folder + QStringLiteral("image_cache/"));
    }
    // The tool buttons from the skin's records of source type 10, id 1.
    if (CQZSkin* skin = CQZSkin::GetInstance())
        skin->GetIDPngInfo(10, 1, m_records, QStringLiteral("PngBtnInfo"));
    // With fewer than five records no button is made and Button() returns null, which is why its
    // callers test the result. Records can only be there if the skin instance exists, so it is
    // used below without another test.
    if (m_records.size() >= 5) {
        const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1);
        for (int i = 0; i < 5; ++i) {
            const stPngInfo& r = m_records[static_cast<size_t>(i)];
            PngButton* b = new PngButton(this);
            // Record order is button order: the ids run on from IDC_EXPORT, so record 0 becomes
            // 1009 and record 4 becomes 1013, the web toggle.
            b->setObjectName(QString::number(IDC_EXPORT + i));
            b->setText(LangText(r.stext.toLatin1().constData()));
            b->SetBtnImages(r.NormalPath, r.OverPath, r.btnDownPath);
            b->SetBtnTextAlign(r.testalign);
            if (font) b->SetBtnTextFont(font);
            if (!r.sToolTipText.isEmpty()) b->SetTooltipText(LangText(r.sToolTipText.toLatin1().constData()), true);
            b->SetHasFrame(true);
            b->show();
            m_buttons[i] = b;
        }
        // Without the permission the toggle is hidden but still exists, so the five-button layout
        // loop can place it like the others.
        if (m_engine.PermissionValue(1084) == 0) m_buttons[4]->hide();
        connect(m_buttons[0], &QPushButton::clicked, this, [this] { ExportHistory(); });
        connect(m_buttons[1], &QPushButton::clicked, this, [this] { m_list->OnDeleteSelected(); });
        connect(m_buttons[2], &QPushButton::clicked, this,
                [this] { ShowMsgHistory(m_state.kind, m_state.key, false); });
        connect(m_buttons[3], &QPushButton::clicked, this, [this] { OpenChatWithPartner(); });
        connect(m_buttons[4], &QPushButton::clicked, this, [this] { ToggleWebMode(); });
    }
    // The export appends to a file that is there: the dialog does not ask to replace it.
    m_chooser = [](QWidget* owner, const QString& name) {
        return QFileDialog::getSaveFileName(owner, QString(), name, QStringLiteral("Text Files (*.txt);;All Files (*.*)"),
                                            nullptr, QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    };
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
    for (const char* key : kRangeKeys) m_range->addItem(LangText(key));
    m_range->setCurrentIndex(0);
    // Connected after the items are in, because adding the first item to an empty combo already
    // changes its index and would start a refresh in the middle of construction.
    connect(m_range, &QComboBox::currentIndexChanged, this, [this] { OnRangeSelChange(); });
    // An edited date keeps the range choice and only rereads the dates. ApplyTimeRange blocks the
    // pickers' signals, so its own changes do not arrive here.
    for (QDateEdit* d : {m_from, m_to})
        connect(d, &QDateEdit::dateChanged, this, [this] {
            ReadTimeRange();
            RefreshShown();
        });
    m_webTimer.setSingleShot(true);
    m_webTimer.setInterval(kWebReloadMs);
    connect(&m_webTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_WEBMODE); });
    setWindowTitle(LangText("history.windowtext"));
    const char* labelKeys[] = {"history.timerange", "history.timefrom", "history.timeto"};
    for (int i = 0; i < 3; ++i) m_labels[i]->setText(LangText(labelKeys[i]));
    ApplyTimeRange(0);
    resize(760, 560);
    // A hidden widget gets its resize event only when it is shown, so the new size is laid out
    // directly.
    LayoutPanes();
}

bool CDlgMsgHistroy::OnInitDialog() {
    CQZDlgEx::OnInitDialog();
    if (QWidget* top = parentWidget() ? parentWidget()->window() : nullptr) setWindowIcon(top->windowIcon());
    LayoutPanes();
    return true;
}

// Members go in reverse order of declaration: the exporter is declared last and is destroyed
// first, while the prompter and the buttons its callback uses still exist.
CDlgMsgHistroy::~CDlgMsgHistroy() = default;

void CDlgMsgHistroy::OnTimer(int id) {
    if (id != TIMER_WEBMODE) return;
    // Also cancels a pending run when OnTimer is called directly. In web mode the next call
    // navigates to the page again.
    m_webTimer.stop();
    SetWebMode(m_state.web);
}

QPushButton* CDlgMsgHistroy::Button(int id) const {
    // The id is checked before it becomes an index: 1011 gives m_buttons[2], and 1014 gives null.
    return id >= IDC_EXPORT && id <= IDC_WEBLOCAL ? m_buttons[id - IDC_EXPORT] : nullptr;
}

QString CDlgMsgHistroy::ContactFilter() { return m_list->ContactBox().text(); }
QString CDlgMsgHistroy::ContentFilter() { return m_list->ContentBox().text(); }

// Works out the dates for a choice from the server's time and the present picker values, then
// stores the result in the state. It does not refresh the pages; callers do that afterwards where
// needed.
void CDlgMsgHistroy::ApplyTimeRange(int choice) {
    tagRangeDates current{m_from->date(), m_to->date(), m_from->isVisible()};
    const tagRangeDates next = history::ApplyTimeRange(
        choice, QString::fromStdU16String(QZ_Base::AfxGetServerTime()), current);
    // Without the blockers each setDate could start a read and a refresh, the first of them with
    // one new and one old date.
    const QSignalBlocker a(m_from), b(m_to);
    // An invalid date in the result keeps the date the picker already has.
    m_from->setDate(next.from.isValid() ? next.from : current.from);
    m_to->setDate(next.to.isValid() ? next.to : current.to);
    if (choice >= RANGE_7DAYS && choice <= RANGE_USER) {
        m_from->setVisible(next.pickersShown);
        m_to->setVisible(next.pickersShown);
    }
    ReadTimeRange();
}

// The qualifier is needed because the member's name hides the free function of the same name.
void CDlgMsgHistroy::ReadTimeRange() { history::ReadTimeRange({m_from->date(), m_to->date(), false}, m_state); }

void CDlgMsgHistroy::RefreshShown() {
    if (m_state.key.IsEmpty()) {
        m_list->RefreshList();
    } else {
        // Page -1 recounts and keeps the page; while the range bar changes, the last page.
        const int page = m_view->RefreshFlag() ? 0 : -1;
        m_view->ShowItemMsg(static_cast<RES_MSG_TYPE>(m_state.Resolved()), m_state.key, m_state.rangeBegin,
                            m_state.rangeEnd, page, kPageSize);
        m_view->UpdatePageControls();
    }
    LayoutPanes();
}

void CDlgMsgHistroy::OnRangeSelChange() {
    // RefreshShown reads this flag to choose the last page, since the old page number belongs to
    // the previous range. It therefore has to be set before the refresh and cleared after it.
    m_view->SetRefreshFlag(true);
    ApplyTimeRange(m_range->currentIndex());
    RefreshShown();
    m_partners->Tree().RefillExpandedCategories();
    m_view->SetRefreshFlag(false);
}

void CDlgMsgHistroy::ShowMsgHistory(uint32_t kind, const tagCmdPacketKey& key, bool fromOutside) {
    // Stored before anything else, because SetWebMode builds the web address from the state and
    // not from these parameters.
    m_state.kind = kind;
    m_state.key = key;
    // Web mode survives a change of conversation only inside the window and only for a kind with a
    // page and a nonzero id; a call from outside ends in local mode.
    if (HasWebPage(kind) && key.id != 0 && m_state.web && !fromOutside) {
        SetWebMode(true);
        return;
    }
    // This also reapplies the range choice, so the begin and end used below are up to date.
    SetWebMode(false);
    if (key.IsEmpty()) {
        if (QPushButton* b = Button(IDC_DELETE)) b->setEnabled(true);
        m_list->RefreshList();
        LayoutPanes();
        return;
    }
    if (QPushButton* b = Button(IDC_DELETE)) b->setEnabled(false);
    const QString keyword = m_list->ContentBox().text();
    const auto k = static_cast<RES_MSG_TYPE>(m_state.Resolved());
    QString header, text;
    m_view->ShowTimeMsg(k, key, header, text, QString(), m_state.rangeBegin, m_state.rangeEnd, -1, kPageSize);
    m_view->ShowItemMsg(k, key, m_state.rangeBegin, m_state.rangeEnd, -1, kPageSize);
    m_view->SetShown(k, key);
    // Selects the list page's content filter in the text, which must already be rendered by
    // ShowItemMsg.
    m_view->FindAndSelect(keyword, 0);
    m_view->UpdatePageControls();
    LayoutPanes();
    m_view->m_msgView.repaint();
}

// Keeps web and local as exact opposites and switches the panes and controls to match. It does not
// call LayoutPanes, which would restart the timer that calls this method and so repeat it
// endlessly.
void CDlgMsgHistroy::SetWebMode(bool on) {
    m_state.web = on;
    m_state.local = !on;
    m_list->setVisible(!on);
    m_view->setVisible(!on);
    if (on) {
        if (m_web) {
            m_web->Navigate2(BuildWebHistoryUrl(m_engine, m_state.kind, m_state.subKind, m_state.key.id));
            m_web->Widget()->show();
        }
    } else {
        m_partners->show();
        if (m_web) m_web->Widget()->hide();
    }
    // The web toggle, 1013, is left out because it is the button that leads back from web mode.
    for (int id : {IDC_EXPORT, IDC_DELETE, IDC_SHOWAGAIN, IDC_SENDMSG})
        if (QPushButton* b = Button(id)) b->setEnabled(!on);
    m_range->setEnabled(!on);
    m_from->setEnabled(!on);
    m_to->setEnabled(!on);
    if (!on) {
        const QSignalBlocker block(m_range);
        // Local mode counts the chosen range anew from the current server time.
        ApplyTimeRange(m_range->currentIndex());
    }
}

// From web mode local is false, so the second branch switches back. A conversation without a web
// page also takes it and stays local.
void CDlgMsgHistroy::ToggleWebMode() {
    if (m_state.local && HasWebPage(m_state.kind) && m_state.key.id != 0)
        SetWebMode(true);
    else
        SetWebMode(false);
}

void CDlgMsgHistroy::OpenChatWithPartner() {
    tagEngineMsg msg;
    msg.wParam = m_state.key.id;
    switch (m_state.Resolved()) {
    case HK_SINGLE: msg.id = EM_OPEN_USER; break;
    case HK_GROUP: msg.id = EM_OPEN_GROUP; break;
    case HK_TEMPGROUP:
        if (m_state.key.id == 0) return;
        msg.id = EM_OPEN_TEMPGROUP;
        break;
    // Other kinds have no chat to open, so no message is sent.
    default: return;
    }
    m_engine.SendEngineMsg(msg);
}

// Places everything from the client rectangle. At 760 by 560, L is 15, T 32, R 749 and B 544: the
// partner pane takes x 15 to 195 and the page starts at x 211 with a width of 538.
void CDlgMsgHistroy::LayoutPanes() {
    const QRect r = rect();
    const int L = r.left() + 15, T = r.top() + 32, R = r.right() - 10, B = r.bottom() - 15;
    if (m_web) {
        m_web->Widget()->setGeometry(L + 196, T + 35, R - L - 193, B - T - 32);
        // Each layout restarts the single-shot timer, so a run of resizes leads to one SetWebMode,
        // 100 ms after the last. In web mode that call hides the list and message page again,
        // which are shown below.
        m_webTimer.start();
    }
    m_partners->setGeometry(L, T + 37, 181, B - T - 37);
    m_partners->show();
    const QRect page(L + 196, T + 37, R - (L + 196), B - (T + 37));
    const bool partner = !m_state.key.IsEmpty();
    // Both local pages stay shown and the one not in use gets an empty rectangle, so the key alone
    // decides which is seen.
    m_list->setGeometry(partner ? QRect() : page);
    m_view->setGeometry(partner ? page : QRect());
    m_list->show();
    m_view->show();
    m_labels[0]->setGeometry(L, T + 10, 60, 22);
    m_range->setGeometry(L + 60, T + 8, 120, 24);
    m_labels[1]->setGeometry(L, T - 18, 40, 22);
    m_from->setGeometry(L + 40, T - 20, 110, 24);
    m_labels[2]->setGeometry(L + 156, T - 18, 30, 22);
    m_to->setGeometry(L + 186, T - 20, 110, 24);
    for (int i = 0; i < 3; ++i) m_labels[i]->setVisible(i == 0 || m_from->isVisible());
    if (m_records.size() >= 5)
        for (int i = 0; i < 5; ++i) {
            const stPngInfo& rec = m_records[static_cast<size_t>(i)];
            // QRect takes inclusive corners, hence the minus one: a record from left 10 to right
            // 80 gives a width of 70.
            m_buttons[i]->setGeometry(ChangeRect(QRect(QPoint(rec.left, rec.top), QPoint(rec.right - 1, rec.bottom - 1))));
        }
}

void CDlgMsgHistroy::DoOwnDraw(QPainter* dc, QRect) {
    if (!dc) return;
    CQZSkin* skin = CQZSkin::GetInstance();
    const COLORREF c = skin ? skin->m_clrToolbarFrame : QZ_CLR_NONE;
    dc->setPen(c == QZ_CLR_NONE ? QColor(0xA8, 0xB8, 0xCC) : QZColorToQColor(c));
    dc->setBrush(Qt::NoBrush);
    const QWidget* page = m_state.key.IsEmpty() ? static_cast<QWidget*>(m_list) : m_view;
    if (m_state.web && m_web) page = m_web->Widget();
    // drawRect puts the right and bottom lines at x plus width, so 3 and 2 give an even frame: for
    // a pane from x 15 to 195 the lines fall on 12 and 198.
    for (const QWidget* w : {static_cast<const QWidget*>(m_partners), page})
        dc->drawRect(w->geometry().adjusted(-3, -3, 2, 2));
}

void CDlgMsgHistroy::ExportHistory() {
    CDBManager* store = m_engine.Store();
    // SetWebMode can enable the export button while a job is running, so this test is what
    // prevents a second start.
    if (!store || m_exporter.IsRunning()) return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString name;
    if (m_state.key.IsEmpty()) {
        name = LangFill("history.export.muti", {stamp});
    } else {
        tagUserInfo user;
        const QString real = store->GetUserInfo(m_state.key.id, user, false) ? QString::fromStdString(user.realname)
                                                                             : QString();
        name = LangFill("history.export.single", {real, stamp});
    }
    QString path = m_chooser ? m_chooser(this, name) : QString();
    if (path.isEmpty()) return;
    // Only a name without a suffix gets one: "chat" becomes "chat.txt", while "chat.log" stays.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
    tagExportJob job;
    job.path = path.toStdString();
    job.kind = m_state.kind;
    job.rangeBegin = m_state.rangeBegin;
    job.rangeEnd = m_state.rangeEnd;
    job.withPartner = !m_state.key.IsEmpty();
    job.partner = {m_state.subKind, m_state.key};
    // Switched off only once a path is chosen, so Cancel leaves the button as it was, and before
    // Start, so that the report's enabling comes last.
    if (QPushButton* b = Button(IDC_EXPORT)) b->setEnabled(false);
    m_exporter.Start(*store, std::move(job), [this](bool ok) {
        // The mode may have changed during the export, so the button follows the present mode
        // instead of simply being enabled.
        if (QPushButton* b = Button(IDC_EXPORT)) b->setEnabled(!m_state.web);
        if (m_prompter) m_prompter(this, LangText(ok ? "history.exportok" : "history.exportfailed"));
    });
}

void CDlgMsgHistroy::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window alive and merely hidden, so a running export can still
    // report to it.
    event->ignore();
    hide();
}

bool CDlgMsgHistroy::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->type() == QEvent::KeyPress) {
        hide();
        return true;
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

void CDlgMsgHistroy::resizeEvent(QResizeEvent* event) {
    CQZDlgEx::resizeEvent(event);
    LayoutPanes();
}

}  // namespace talkhub::history
