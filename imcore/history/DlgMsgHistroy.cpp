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
#include <QPushButton>

#include "ImLang.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ServerTime.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {
const char* const kRangeKeys[] = {"history.time.recent7days", "history.time.recent3months",
                                  "history.time.recentyear", "history.time.all", "history.time.user-defined"};
const char* const kButtonKeys[] = {"history.export", "history.delete", "history.showagain", "history.sendmsg",
                                   "history.weblocal"};
constexpr int kPageSize = 20;

bool HasWebPage(uint32_t kind) {
    return kind == HK_SINGLE || kind == HK_GROUP || kind == HK_TEMPGROUP || kind == HK_ALL;
}
}  // namespace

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

CDlgMsgHistroy::CDlgMsgHistroy(CMsgHistoryState& state, IImEngine& engine, QWidget* parent)
    : QDialog(parent),
      m_state(state),
      m_engine(engine),
      m_range(new QComboBox(this)),
      m_from(new QDateEdit(this)),
      m_to(new QDateEdit(this)),
      m_partners(new CDlgMsgHisUser(*this, this)),
      m_list(new CDlgMsgHisList(*this, this)),
      m_view(new CDlgBaseMsgView(this)) {
    setWindowTitle(LangText("history.windowtext"));
    setMinimumSize(500, 450);
    m_view->setWindowFlags(Qt::Widget);
    m_view->m_msgView.setParent(m_view);
    m_view->m_msgView.setReadOnly(true);
    m_range->setObjectName(QStringLiteral("1147"));
    m_from->setObjectName(QStringLiteral("1144"));
    m_to->setObjectName(QStringLiteral("1143"));
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setMinimumDate(QDate(1970, 1, 1));
    }
    for (int i = 0; i < 5; ++i) {
        m_buttons[i] = new QPushButton(LangText(kButtonKeys[i]), this);
        m_buttons[i]->setObjectName(QString::number(IDC_EXPORT + i));
    }
    if (m_engine.PermissionValue(1084) == 0) m_buttons[4]->hide();
    m_chooser = [](QWidget* owner, const QString& name) {
        return QFileDialog::getSaveFileName(owner, QString(), name, QStringLiteral("Text Files (*.txt);;All Files (*.*)"),
                                            nullptr, QFileDialog::DontUseNativeDialog);
    };
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
    connect(m_buttons[0], &QPushButton::clicked, this, [this] { ExportHistory(); });
    connect(m_buttons[1], &QPushButton::clicked, this, [this] { m_list->OnDeleteSelected(); });
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { ShowMsgHistory(m_state.kind, m_state.key, false); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { OpenChatWithPartner(); });
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { ToggleWebMode(); });
    for (const char* key : kRangeKeys) m_range->addItem(LangText(key));
    m_range->setCurrentIndex(0);
    connect(m_range, &QComboBox::currentIndexChanged, this, [this] { OnRangeSelChange(); });
    for (QDateEdit* d : {m_from, m_to})
        connect(d, &QDateEdit::dateChanged, this, [this] {
            ReadTimeRange();
            RefreshShown();
        });
    ApplyTimeRange(0);
    resize(760, 560);
    LayoutPanes();
}

CDlgMsgHistroy::~CDlgMsgHistroy() = default;

QPushButton* CDlgMsgHistroy::Button(int id) const {
    return id >= IDC_EXPORT && id <= IDC_WEBLOCAL ? m_buttons[id - IDC_EXPORT] : nullptr;
}

QString CDlgMsgHistroy::ContactFilter() { return m_list->ContactBox().text(); }
QString CDlgMsgHistroy::ContentFilter() { return m_list->ContentBox().text(); }

void CDlgMsgHistroy::ApplyTimeRange(int choice) {
    tagRangeDates current{m_from->date(), m_to->date(), m_from->isVisible()};
    const tagRangeDates next = history::ApplyTimeRange(
        choice, QString::fromStdU16String(QZ_Base::AfxGetServerTime()), current);
    const QSignalBlocker a(m_from), b(m_to);
    m_from->setDate(next.from.isValid() ? next.from : current.from);
    m_to->setDate(next.to.isValid() ? next.to : current.to);
    if (choice >= RANGE_7DAYS && choice <= RANGE_USER) {
        m_from->setVisible(next.pickersShown);
        m_to->setVisible(next.pickersShown);
    }
    ReadTimeRange();
}

void CDlgMsgHistroy::ReadTimeRange() { history::ReadTimeRange({m_from->date(), m_to->date(), false}, m_state); }

void CDlgMsgHistroy::RefreshShown() {
    if (m_state.key.IsEmpty()) {
        m_list->RefreshList();
    } else {
        m_view->ShowItemMsg(static_cast<RES_MSG_TYPE>(m_state.Resolved()), m_state.key, m_state.rangeBegin,
                            m_state.rangeEnd, -1, kPageSize);
    }
    LayoutPanes();
}

void CDlgMsgHistroy::OnRangeSelChange() {
    ApplyTimeRange(m_range->currentIndex());
    RefreshShown();
    m_partners->Tree().RefillExpandedCategories();
}

void CDlgMsgHistroy::ShowMsgHistory(uint32_t kind, const tagCmdPacketKey& key, bool fromOutside) {
    m_state.kind = kind;
    m_state.key = key;
    if (HasWebPage(kind) && key.id != 0 && m_state.web && !fromOutside) {
        SetWebMode(true);
        return;
    }
    SetWebMode(false);
    if (key.IsEmpty()) {
        m_buttons[1]->setEnabled(true);
        m_list->RefreshList();
        LayoutPanes();
        return;
    }
    m_buttons[1]->setEnabled(false);
    const auto k = static_cast<RES_MSG_TYPE>(m_state.Resolved());
    QString header, text;
    m_view->ShowTimeMsg(k, key, header, text, QString(), m_state.rangeBegin, m_state.rangeEnd, -1, kPageSize);
    m_view->ShowItemMsg(k, key, m_state.rangeBegin, m_state.rangeEnd, -1, kPageSize);
    LayoutPanes();
}

void CDlgMsgHistroy::SetWebMode(bool on) {
    m_state.web = on;
    m_state.local = !on;
    for (int id : {IDC_EXPORT, IDC_DELETE, IDC_SHOWAGAIN, IDC_SENDMSG}) Button(id)->setEnabled(!on);
    m_range->setEnabled(!on);
    m_from->setEnabled(!on);
    m_to->setEnabled(!on);
    m_list->setVisible(!on);
    m_view->setVisible(!on);
    if (!on) {
        const QSignalBlocker block(m_range);
        ApplyTimeRange(m_range->currentIndex());
    }
}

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
    default: return;
    }
    m_engine.SendEngineMsg(msg);
}

void CDlgMsgHistroy::LayoutPanes() {
    const QRect r = rect();
    const int L = r.left() + 15, T = r.top() + 32, R = r.right() - 10, B = r.bottom() - 15;
    m_partners->setGeometry(L, T + 37, 181, B - T - 37);
    m_partners->show();
    const QRect page(L + 196, T + 37, R - (L + 196), B - (T + 37));
    const bool partner = !m_state.key.IsEmpty();
    m_list->setGeometry(partner ? QRect() : page);
    m_view->setGeometry(partner ? page : QRect());
    m_view->m_msgView.setGeometry(0, 0, partner ? page.width() : 0, partner ? page.height() : 0);
    m_view->m_msgView.show();
    m_range->setGeometry(L, T - 20, 160, 24);
    m_from->setGeometry(L + 170, T - 20, 110, 24);
    m_to->setGeometry(L + 290, T - 20, 110, 24);
    for (int i = 0; i < 5; ++i) m_buttons[i]->setGeometry(L + 196 + i * 84, T + 8, 80, 26);
}

void CDlgMsgHistroy::ExportHistory() {
    CDBManager* store = m_engine.Store();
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
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
    tagExportJob job;
    job.path = path.toStdString();
    job.kind = m_state.kind;
    job.rangeBegin = m_state.rangeBegin;
    job.rangeEnd = m_state.rangeEnd;
    job.withPartner = !m_state.key.IsEmpty();
    job.partner = {m_state.subKind, m_state.key};
    Button(IDC_EXPORT)->setEnabled(false);
    m_exporter.Start(*store, std::move(job), [this](bool ok) {
        Button(IDC_EXPORT)->setEnabled(!m_state.web);
        if (m_prompter) m_prompter(this, LangText(ok ? "history.exportok" : "history.exportfailed"));
    });
}

void CDlgMsgHistroy::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void CDlgMsgHistroy::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

void CDlgMsgHistroy::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutPanes();
}

}  // namespace talkhub::history
