/*
 * Shows a department's details and member counts on a small pop-up card, and keeps at most one
 * such card per host. ShowDepartCard fills a new card before creating it, places it beside the
 * parent and, under system type 3, asks the server for the counts, which come back through
 * UpdateCounts. Under other types the card counts in the store while it initialises. From then on
 * a tick asks the close rule whether to go; the card deletes itself on closing, and the host's
 * QPointer then turns null.
 */
#include "DlgDepartInfo.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "CardPlace.h"

#include "qzbase/CmdPacket.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {
constexpr int kCardHeight = 160;
QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }
}  // namespace

CDlgDepartInfo::CDlgDepartInfo(QWidget* parent) : CQZDlgModel(343, parent), m_close(new CPopupCloseRule(this)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    SetDialogSourceID(4, 5);
    SetSysbtnStyle(0);
    // The interval is set here, but the timer starts in OnInitDialog, once the labels are filled.
    m_tick.setInterval(100);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] { OnTick(); });
}

CDlgDepartInfo::~CDlgDepartInfo() = default;

// In count mode 1 with a store the numbers are read here; otherwise m_total and m_online keep what
// they hold, 0 on a new card.
bool CDlgDepartInfo::OnInitDialog() {
    SetCaptureHeight(0);
    CQZDlgModel::OnInitDialog();
    if (m_countMode == 1 && m_store) {
        // Negative results become 0 before the cast; -1 would otherwise show as 4294967295.
        m_total = uint32_t(std::max(0, m_store->GetChildDepartUserCount(m_depart.departmentid)));
        int online = 0;
        m_store->GetUserCount(m_depart.departmentid, true, online);
        m_online = uint32_t(std::max(0, online));
    }
    const auto orUnregistered = [](const std::string& text) {
        return text.empty() ? Lang("im.info.Unregistered") : QString::fromStdString(text);
    };
    SetLabel(0, Lang("talkhub.departinfo.total").replace(QLatin1String("%d"), QString::number(m_total)));
    SetLabel(1, Lang("talkhub.departinfo.online").replace(QLatin1String("%d"), QString::number(m_online)));
    SetLabel(2, orUnregistered(m_depart.departmentname));
    SetLabel(3, orUnregistered(m_depart.address));
    SetLabel(4, orUnregistered(m_depart.postalcode));
    SetLabel(5, orUnregistered(m_depart.fax));
    m_tick.start();
    return true;
}

// An index outside the skin's labels is ignored, so a skin with fewer labels shows fewer values.
void CDlgDepartInfo::SetLabel(int index, const QString& text) {
    if (index < 0 || index >= int(m_vecHyperLink.size())) return;
    m_vecHyperLink[size_t(index)].pCtrl->SetLabel(text);
}

QString CDlgDepartInfo::LabelText(int index) const {
    if (index < 0 || index >= int(m_vecHyperLink.size())) return {};
    return m_vecHyperLink[size_t(index)].pCtrl->GetLabel();
}

void CDlgDepartInfo::SetDepartUserCount(uint32_t total, uint32_t online, uint32_t departid) {
    // An answer may arrive after the card has changed to another department, so the id decides
    // whether it belongs here.
    if (departid != m_depart.departmentid) return;
    m_total = total;
    m_online = online;
    SetLabel(0, Lang("talkhub.departinfo.total").replace(QLatin1String("%d"), QString::number(total)));
    SetLabel(1, Lang("talkhub.departinfo.online").replace(QLatin1String("%d"), QString::number(online)));
}

void CDlgDepartInfo::showEvent(QShowEvent* e) {
    CQZDlgModel::showEvent(e);
    // Arming at the show makes the rule judge later presses and window changes against this
    // moment.
    m_close->Arm();
}

bool CDlgDepartInfo::OnTick() {
    if (!ShouldClose()) return false;
    // Stopped before close so that no further tick tests a card that is waiting for its deletion.
    m_tick.stop();
    close();
    return true;
}

// ---------------------------------------------------------------------------- holder

DepartCardHost::DepartCardHost(IImEngine& engine, QWidget* parent) : m_engine(engine), m_parent(parent) {}

// The card may already be gone, closed by itself or deleted with the parent; the pointer is null
// then.
DepartCardHost::~DepartCardHost() { delete m_card.data(); }

// With department 7 shown, a call for 7 changes nothing, a call for 9 removes the card, and a
// second call for 9 opens the new one.
void DepartCardHost::ShowDepartCard(const tagDEPART_ITEM& depart, int top) {
    if (m_card) {
        if (m_card->Depart().departmentid == depart.departmentid) return;
        delete m_card.data();  // the next request opens the new card
        return;
    }
    auto* card = new CDlgDepartInfo(m_parent);
    card->SetDepart(depart);
    card->SetStore(m_engine.Store());
    const bool server = m_engine.SystemType() == 3;
    card->SetCountMode(server ? 0 : 1);
    if (m_shouldClose) card->SetClosePredicate(m_shouldClose);
    m_card = card;
    // Beside the parent: from its right edge, flipped to its left near the screen's edge.
    const QRect parent = m_parent ? QRect(m_parent->mapToGlobal(QPoint(0, 0)), m_parent->size()) : QRect();
    // QRect::right() is the last column inside, hence the + 1: a parent at 100 with width 300
    // gives 400. Without a parent the rectangle is empty and the sum is 0.
    QRect r(parent.right() + 1, top, kCardWidth, kCardHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        r.moveTopLeft(PlaceBesideWindow(r.left(), top, kCardHeight, parent.width(), screen->geometry(),
                                        screen->availableGeometry()));
    card->Create();
    card->setGeometry(r);
    card->show();
    // The card is already visible and shows zeros until the answer comes.
    if (server) {
        const uint32_t own = m_engine.OwnUserId();
        CCmdPacket p("XNS_DEPART", "GET_DEPART_ONLINE_COUNT", own, 0);
        p.PutAttribUL("departid", depart.departmentid);
        m_engine.SendData(p);
    }
}

void DepartCardHost::UpdateCounts(uint32_t departid, uint32_t usercount, uint32_t onlinecount) {
    // The card takes the department id last, unlike this method.
    if (m_card) m_card->SetDepartUserCount(usercount, onlinecount, departid);
}

}  // namespace talkhub::org
