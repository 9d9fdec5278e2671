/*
 * Provides a page shown while signed out and a dialog that reminds the user of unset sync folders.
 * The page asks one callback whether the user is online again and, if so, calls a second one to go
 * back. The dialog builds its controls in OnInitDialog, ends with result 1 or 2, and writes to the
 * database just when it is confirmed with the box ticked.
 */
#include "DlgPages.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "DiskControls.h"
#include "qzcloud/QZCloudDB.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"

// ---- the offline page -------------------------------------------------------------------------

CDlgLogout::CDlgLogout(QWidget* parent)
    : QWidget(parent), m_refresh(new QPushButton(this)), m_notice(new CHyperLink(this)) {
    setObjectName(QStringLiteral("2010"));
    m_refresh->setText(DiskText("qzcloud.logout.refresh", QStringLiteral("刷新")));
    m_refresh->resize(80, 26);
    qzui::SetDlgCtrlID(m_refresh, IDC_REFRESH);
    m_notice->Create(QRect(0, 0, 200, 20), this);
    m_notice->SetHasLink(false);
    m_notice->SetLabel(DiskText("qzcloud.logout.notice", QStringLiteral("QZ已经掉线，请先登录")));
    qzui::SetDlgCtrlID(m_notice, IDC_NOTICE);
    connect(m_refresh, &QPushButton::clicked, this, [this] { Refresh(); });
}

// Both callbacks are tested first because calling an empty std::function throws; until SetOnline
// has been called the button does nothing. While still offline the page simply stays.
void CDlgLogout::Refresh() {
    if (!m_online || !m_online()) return;
    if (m_back) m_back();
}

void CDlgLogout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

void CDlgLogout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The wider of the two measurements is used so that the text fits by either. On a 600 by 400
    // page with a text 160 wide, the notice lands at (220, 150) and the 80 by 26 button at (260,
    // 187).
    const int textWidth = std::max(m_notice->GetTextWidth(), fontMetrics().horizontalAdvance(m_notice->GetLabel()));
    m_notice->setGeometry((width() - textWidth) / 2, height() / 2 - 50, textWidth, 20);
    m_refresh->move((width() - m_refresh->width()) / 2, (height() - m_refresh->height()) / 2);
}

// ---- the reminder -----------------------------------------------------------------------------

CDlgRemind::CDlgRemind(CQZCloudDB* db, QWidget* anchor) : CQZDlgEx(IDD, anchor), m_db(db), m_anchor(anchor) {}

CDlgRemind::~CDlgRemind() = default;

bool CDlgRemind::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(DiskText("qzcloud.remind.title", QStringLiteral("管理同步文件夹")));
    CQZDlgEx::OnInitDialog();
    // The size must be set before the buttons, whose positions derive from it: at 415 by 160 they
    // start at x 245 and 330, both at y 125.
    resize(415, 160);
    m_ok = new CXPButton(this);
    m_ok->setText(DiskText("idbtnok", QStringLiteral("确定")));
    m_ok->setGeometry(width() - 170, height() - 35, 70, 25);
    qzui::SetDlgCtrlID(m_ok, 1);
    m_cancel = new CXPButton(this);
    m_cancel->setText(DiskText("idbtncancel", QStringLiteral("取消")));
    m_cancel->setGeometry(width() - 85, height() - 35, 70, 25);
    qzui::SetDlgCtrlID(m_cancel, 2);
    m_check = new QCheckBox(DiskText("qzcloud.remind.never", QStringLiteral("以后不再提示")), this);
    m_check->setChecked(false);
    m_check->setGeometry(25, 80, 150, 25);
    qzui::SetDlgCtrlID(m_check, IDC_CHECK);
    m_text = new QLabel(DiskText("qzcloud.remind.text", QStringLiteral("提示:您还有同步文件夹未设置目录, 是否现在设置?")), this);
    m_text->setGeometry(25, 45, 370, 25);
    m_text->setStyleSheet(QStringLiteral("color: black; background: white;"));
    qzui::SetDlgCtrlID(m_text, IDC_TEXT);
    // Centred on the anchor's screen, or the primary one.
    QScreen* screen = m_anchor && m_anchor->screen() ? m_anchor->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the dialog keeps its position. The available area leaves out task
    // bars, so the dialog is centred in the usable part.
    if (screen) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

bool CDlgRemind::OnCommand(int id, int code) {
    if (id == 1) {
        // The tick counts on OK alone; Cancel ends the dialog without storing it.
        if (m_check && m_check->isChecked() && m_db) m_db->SetSyncTime(1, 5);
        EndDialog(1);
        return true;
    }
    if (id == 2) {
        EndDialog(2);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// Paints the strip behind the buttons, in the skin's colour if it has one. QRect::bottom() is the
// last row inside, so for a height of 160 the strip covers rows 112 to 159, exactly 48.
void CDlgRemind::DoOwnDraw(QPainter* dc, QRect rect) {
    CQZSkin* skin = CQZSkin::GetInstance();
    QColor band(0xEE, 0xF3, 0xF8);
    if (skin && skin->m_clrDlgBottomBk != QZ_CLR_NONE) band = QZColorToQColor(skin->m_clrDlgBottomBk);
    dc->fillRect(QRect(rect.left(), rect.bottom() - 47, rect.width(), 48), band);
}
