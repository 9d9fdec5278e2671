/*
 * Shows a temporary group's people and departments in a list under a title strip with back and
 * home buttons. The constructor builds the controls and leaves a loading label covering the list.
 * Bulk loading calls AppendMember for each record and then RefreshMembers once, which sorts,
 * updates the count and uncovers the list; AddMember does the same work for a single late arrival.
 * Navigation goes to the list's walk object, whose depth decides whether a changed record set is
 * redrawn.
 */
#include "DlgTempGroupMulRece.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "ChatmsgLib.h"
#include "PngButton.h"
#include "qzui/controls/HyperLink.h"

using namespace chatmsg;

CDlgTempGroupMulRece::CDlgTempGroupMulRece(IGroupMemberOwner& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    setObjectName(QString::number(kTemplateId));
    m_images = MemberListImages();
    m_list = new CVirtualTempGroupMemListCtrl(*this, this);
    m_list->setObjectName(QString::number(IDC_MEMBERLIST));
    m_list->SetImages(m_images);
    m_loading = new QLabel(LangText("imtempgroup.loadingmem"), this);
    m_loading->setObjectName(QString::number(IDC_LOADING));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setAutoFillBackground(true);
    QPalette pal = m_loading->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
    m_loading->setPalette(pal);
    m_titleLink = new CHyperLink(this);
    m_titleLink->Create(QRect(), this);
    SetTitleText(LangText("imgroup.group.member"));
    m_back = new CPngButton(this);
    m_back->setObjectName(QString::number(IDC_BACK));
    m_back->SetPngImage(ProgramFile(QStringLiteral("Res/IM/back.png")), true);
    m_back->setGeometry(110, 2, 25, 25);
    m_home = new CPngButton(this);
    m_home->setObjectName(QString::number(IDC_HOME));
    m_home->SetPngImage(ProgramFile(QStringLiteral("Res/IM/home.png")), true);
    m_home->setGeometry(140, 2, 25, 25);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_list->Walk().GoBack(); });
    connect(m_home, &QAbstractButton::clicked, this, [this] { m_list->Walk().GoHome(); });
    Layout();
    // The label shares the list's rectangle, so it must be on top to cover it until RefreshMembers
    // hides it.
    m_loading->raise();
}

CDlgTempGroupMulRece::~CDlgTempGroupMulRece() = default;

bool CDlgTempGroupMulRece::SetTitleText(const QString& text) {
    if (!m_titleLink) return false;
    PlaceTitleLink(*m_titleLink, text, QPoint(4, 6), 29, 10);
    return true;
}

QString CDlgTempGroupMulRece::HomeTitle() const { return LangText("imgroup.group.member"); }

// The order matters: records are sorted and counted before the redraw. Inside a department (depth
// above 0) the data changes but the view is left alone.
void CDlgTempGroupMulRece::MembersChanged() {
    m_list->SortRecords();
    m_list->SetCount();
    if (m_list->Walk().Depth() == 0) m_list->Redraw();
}

bool CDlgTempGroupMulRece::UpdateUserStatus(uint32_t userid, uint8_t status) {
    m_list->UpdateUserStatus(userid, status);
    return true;
}

bool CDlgTempGroupMulRece::AppendMember(const tagGROUP_MEMBER_ITEM& member) { return m_list->AppendUnique(member); }

bool CDlgTempGroupMulRece::AddMember(const tagGROUP_MEMBER_ITEM& member) {
    if (!AppendMember(member)) return false;
    MembersChanged();
    return true;
}

// Erasing keeps the remaining order, so no sort is needed. The result is true even when no record
// matches.
bool CDlgTempGroupMulRece::DeleteMember(uint32_t id, uint32_t type) {
    m_list->EraseMember(id, type);
    m_list->SetCount();
    if (m_list->Walk().Depth() == 0) m_list->Redraw();
    return true;
}

bool CDlgTempGroupMulRece::RefreshMembers() {
    m_loading->hide();
    MembersChanged();
    return true;
}

bool CDlgTempGroupMulRece::OnDepartItem(uint32_t departid) {
    m_list->Walk().OnDepartItem(departid);
    return true;
}

void CDlgTempGroupMulRece::Layout() {
    const QRect r = rect().adjusted(6, 6, -6, -6);
    // A pane of 200 x 300 gives a list at (6, 31) sized 188 x 263; std::max keeps a very low pane
    // from producing a negative height.
    const QRect list(r.left(), r.top() + 25, r.width(), std::max(0, r.height() - 25));
    m_list->setGeometry(list);
    m_loading->setGeometry(list);
}

void CDlgTempGroupMulRece::keyPressEvent(QKeyEvent* e) {
    // Accepting these keys stops Qt from passing them to the parent, where a dialog would close or
    // press its default button.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CDlgTempGroupMulRece::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void CDlgTempGroupMulRece::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 25), SkinColour(&CQZSkin::m_clrChatBg, QColor(0xEE, 0xF3, 0xFA)));
    p.setPen(SkinColour(&CQZSkin::m_clrToolbarFrame, QColor(0xD6, 0xDE, 0xE8)));
    p.setBrush(Qt::NoBrush);
    // An outline covers one pixel more than its QRect to the right and below, so -2 leaves one
    // pixel free on each side: at width 100 the lines fall on columns 1 and 98.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
