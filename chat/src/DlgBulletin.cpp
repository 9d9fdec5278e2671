/*
 * Shows a group's bulletin text and, where permitted, a FAQ web page in the same area under two
 * link tabs. OnInitDialog makes the links and the page; a click comes back as a message through
 * event to OnLinkClick, which flips m_bNotice. Layout turns that flag into the visible widget and
 * also runs on each resize.
 */
#include "DlgBulletin.h"

#include <QKeyEvent>
#include <QPainter>

#include "ChatWebParts.h"
#include "ChatmsgLib.h"
#include "GroupMemList.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"

namespace {

CDlgBulletin::PageFactory& Factory() {
    static CDlgBulletin::PageFactory factory;
    return factory;
}

// An injected factory wins over the web library. Null is a valid result: the FAQ link then does
// nothing.
std::unique_ptr<IBulletinPage> MakePage(QWidget* parent) {
    if (Factory()) return Factory()(parent);
    // The framework's browser control, from the chat library's web views.
    const chatmsg::WebParts* parts = chatmsg::LoadWebParts();
    return parts ? parts->makeBulletinPage(parent) : nullptr;
}

}  // namespace

void CDlgBulletin::SetPageFactory(PageFactory factory) { Factory() = std::move(factory); }

CDlgBulletin::CDlgBulletin(IGroupMemberOwner& owner, CHATMSGManagerNotify& notify, QWidget* parent)
    : CChildPane(parent), m_owner(owner), m_notify(notify), m_edit(this) {
    qzui::SetDlgCtrlID(&m_edit, IDC_EDIT);
    m_edit.setReadOnly(true);
    m_edit.setFrameShape(QFrame::NoFrame);
    QPalette pal = m_edit.palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    m_edit.setPalette(pal);
}

CDlgBulletin::~CDlgBulletin() {
    // The page's widget is a child of the pane; the pane's children go after this.
    if (m_page) {
        // Deleting the widget by hand also takes it off the pane's list of children, so Qt does
        // not delete it a second time.
        delete m_page->Widget();
        m_page.reset();
    }
}

// Without permission the notice label is no link and neither FAQ link nor page is made, so the
// pane stays on the text.
bool CDlgBulletin::OnInitDialog() {
    bool permitted = false;
    m_notify.CanUseRvsAsk(permitted);
    const auto makeLink = [this](const char* key, const QString& item, bool link, int left) {
        auto* l = new CHyperLink(this);
        l->Create(QRect(), this);
        l->SetLabel(chatmsg::LangText(key));
        l->SetHasLink(link);
        l->SetRcvMsgWnd(this);
        l->SetDocID(item);
        const QFontMetrics fm(l->LabelFont());
        const int w = fm.horizontalAdvance(l->GetLabel()), h = fm.height();
        // Both corners are inclusive. With left 0 and a text width of 40 the label spans x 2 to
        // 42; the FAQ link then gets left 45 and starts at 47.
        l->setGeometry(QRect(QPoint(left + 2, 2), QPoint(left + w + 2, h + 6)));
        return l;
    };
    m_notice = makeLink("imgroup.group.notice", QStringLiteral("0"), permitted, 0);
    if (permitted) {
        m_faq = makeLink("imgroup.group.faq", QStringLiteral("1"), true, m_notice->geometry().right() + 3);
        m_page = MakePage(this);
        if (m_page) {
            qzui::SetDlgCtrlID(m_page->Widget(), IDC_PAGE);
            m_page->Widget()->hide();
        }
    }
    Layout();
    return true;
}

void CDlgBulletin::SetBulletinText(const QString& text) { m_edit.setPlainText(text); }

QString CDlgBulletin::BulletinText() const { return m_edit.toPlainText(); }

// A click on the tab already shown changes nothing. Each switch from notice to FAQ builds the
// address again from base, path and group number and loads it anew.
void CDlgBulletin::OnLinkClick(const QString& item) {
    if (item == u"0" && !m_bNotice) {
        m_bNotice = true;
        Layout();
        return;
    }
    if (item != u"1" || !m_bNotice || !m_page) return;
    m_bNotice = false;
    Layout();
    std::u16string base;
    m_notify.GetRvsAskUrl(base);
    std::u16string url = base + QString::fromLatin1(kFaqPath).toStdU16String() +
                         QString::number(m_owner.GetGroupID()).toStdU16String();
    // The sign-on form may carry a portal token: it is never logged.
    m_notify.GetSsoUrl(url);
    m_page->Navigate(QString::fromStdU16String(url));
}

void CDlgBulletin::Layout() {
    // Leaves the tab strip on top and 2 pixels on the other sides: a pane 200 wide gives content
    // 196 wide.
    const QRect r = rect().adjusted(2, kTabStrip, -2, -2);
    QWidget* page = m_page ? m_page->Widget() : nullptr;
    if (m_bNotice) {
        m_edit.setGeometry(r);
        m_edit.show();
        if (page) page->hide();
    } else if (page) {
        page->setGeometry(r);
        page->show();
        m_edit.hide();
    }
}

bool CDlgBulletin::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == QZ_MSG_LINK_CLICK) {
            // The cast relies on the message number just tested.
            OnLinkClick(static_cast<const CHyperLinkClickEvent*>(m)->m_strItemData);
            return true;
        }
    }
    return CChildPane::event(e);
}

void CDlgBulletin::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    Layout();
}

void CDlgBulletin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const COLORREF strip = CQZSkin::GetInstance()->m_clrTabStyleBottom;
    // A skin without a strip colour gets a fixed light blue.
    p.fillRect(QRect(0, 0, width(), kTabStrip),
               strip == QZ_CLR_NONE ? QColor(0xE4, 0xEC, 0xF7) : QZColorToQColor(strip));
}

void CDlgBulletin::keyPressEvent(QKeyEvent* e) {
    // Returning without ignoring the event leaves it accepted, so neither the base class nor a
    // parent widget acts on these keys.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    CChildPane::keyPressEvent(e);
}
