/*
 * Shows the conversation partner as a card: a square picture pane on top and up to four text rows
 * under it, two of which are links. OnInitDialog fills both from the notify interface and the
 * partner record, Layout then sizes the picture and shortens the texts, and clicks leave as
 * OnChatMsgRequest packets through the same interface. The picture pane also works alone: it falls
 * back to a default picture and reports a click if it is clickable and has a notify pointer.
 */
#include "DlgRemoteMgr.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "ChatmsgLib.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"

namespace {
void Fill(QWidget* w, COLORREF c) {
    QPainter p(w);
    p.fillRect(w->rect(), QZColorToQColor(c));
}
class Filler : public QObject {
public:
    // The filter is a QObject child of the widget it sizes, so it dies with that widget and Qt
    // takes it off the parent's filter list; m_child is not used after that.
    explicit Filler(QWidget* child) : QObject(child), m_child(child) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && watched == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        // False lets the parent go on to handle its own resize.
        return false;
    }

private:
    QWidget* m_child;
};
}  // namespace

namespace chatmsg {
void FillParent(QWidget* child) {
    if (!child || !child->parentWidget()) return;
    child->parentWidget()->installEventFilter(new Filler(child));
    // The filter reacts to later resizes alone, so the first size is set by hand.
    child->setGeometry(child->parentWidget()->rect());
}
}  // namespace chatmsg

// ---- picture pane -------------------------------------------------------------------

CDlgRemoteImage::CDlgRemoteImage(CHATMSGManagerNotify* notify, uint32_t userid, QWidget* parent)
    : CChildPane(parent), m_pNotify(notify), m_nUserId(userid), m_button(this) {
    qzui::SetDlgCtrlID(&m_button, IDC_PICTURE);
    connect(&m_button, &QPushButton::clicked, this, &CDlgRemoteImage::OnClick);
    // The partner's picture opens the partner's information; the own one is only shown.
    qzui::NameControl(&m_button, chatmsg::LangText(notify ? "chatmsg.picture.partner" : "chatmsg.picture.own"));
}

void CDlgRemoteImage::SetImage(const QString& path, bool female) {
    QString used = path;
    QImage image = used.isEmpty() ? QImage() : QImage(used);
    // An empty path and a file that does not load both end here. If the default picture does not
    // load either, the previous picture and rectangle stay.
    if (image.isNull()) {
        used = CQZSkin::GetInstance()->m_strAppPath +
               (female ? QStringLiteral("/Res/IM/girl_dt.bmp") : QStringLiteral("/Res/IM/boy_dt.bmp"));
        image = QImage(used);
        if (image.isNull()) return;
    }
    // The longer side becomes kSide and the shorter one is centred. A picture of 200 x 100 gives
    // fh = 129 * 100 / 200 = 64 and a top of (129 - 64) / 2 = 32. A square one takes the else
    // branch and fills the pane. A loaded image has no zero side, so the divisions hold.
    const int w = image.width(), h = image.height();
    if (w > h) {
        const int fh = kSide * h / w;
        m_rcImage = QRect(0, (kSide - fh) / 2, kSide, fh);
    } else {
        const int fw = kSide * w / h;
        m_rcImage = QRect((kSide - fw) / 2, 0, fw, kSide);
    }
    m_strImage = used;
    m_button.SetButtonImage(used);
    m_button.setGeometry(m_rcImage);
    m_button.show();
    m_button.repaint();
}

void CDlgRemoteImage::SetClickable(bool clickable) {
    m_bClickable = clickable;
    const Qt::CursorShape shape = clickable ? Qt::PointingHandCursor : Qt::ArrowCursor;
    // The button covers just the fitted picture, so the pane needs the same cursor for the strips
    // beside it.
    setCursor(shape);
    m_button.setCursor(shape);
}

void CDlgRemoteImage::OnClick() {
    if (!m_bClickable || !m_pNotify) return;
    CCmdPacket r;
    r.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_USERINFO);
    m_pNotify->OnChatMsgRequest(r, m_nUserId, 0);
}

// Takes presses on the strips which the button leaves free; the button itself reports through
// clicked.
void CDlgRemoteImage::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnClick();
    CChildPane::mousePressEvent(e);
}

void CDlgRemoteImage::paintEvent(QPaintEvent*) { Fill(this, CQZSkin::GetInstance()->m_clrNormalBack); }

// ---- partner card -------------------------------------------------------------------

CDlgRemoteMgr::CDlgRemoteMgr(CHATMSGManagerNotify& notify, const tagUserInfo& partner, QWidget* parent)
    : CQZDlgModel(IDD, parent), m_notify(notify), m_partner(partner) {
    if (parent) setWindowFlags(Qt::Widget);
    SetDialogSourceID(kSourceType, kSourceId);
    SetSysbtnStyle(0);
}

// The pane belongs to the unique_ptr and, as a child widget, to the card. Deleting it here takes
// it off the child list before the QWidget base deletes what is left there, so it is deleted once.
CDlgRemoteMgr::~CDlgRemoteMgr() { m_pImage.reset(); }

bool CDlgRemoteMgr::OnInitDialog() {
    CQZDlgModel::OnInitDialog();
    {
        CModuleStateMana state(ChatmsgModuleInfo());
        m_pImage = std::make_unique<CDlgRemoteImage>(&m_notify, m_partner.userid, this);
        m_pImage->SetClickable(true);
    }
    std::u16string face;
    m_notify.GetUserFacePath(m_partner.userid, face);
    m_pImage->SetImage(QString::fromStdU16String(face), m_partner.sex != 0);
    const QString none = chatmsg::LangText("im.info.Unregistered");
    const auto text = [&](const std::string& s) { return s.empty() ? none : QString::fromStdString(s); };
    m_texts = {text(m_partner.mobile), text(m_partner.telephone), text(m_partner.email), text(m_partner.position)};
    tagUserInfo self;
    // A partner of a higher role keeps the mobile number hidden: own role 1 against 3 shows the
    // "none" text, equal roles show the number.
    if (m_notify.GetLocalUserInfo(self) && self.role < m_partner.role) m_texts[0] = none;
    for (int i = 0; i < 4 && i < int(m_vecHyperLink.size()); ++i) {
        CHyperLink* link = m_vecHyperLink[size_t(i)].pCtrl.get();
        link->SetLabel(m_texts[i]);
        if (i == 0 || i == 2) {
            link->SetHasLink(true);
            // These ids are what OnLinkClick compares.
            link->SetDocID(i == 0 ? QStringLiteral("0") : QStringLiteral("2"));
            connect(link, &CHyperLink::linkClicked, this,
                    [this](CHyperLink*, const QString& id, const QString&) { OnLinkClick(id); });
        }
    }
    // Forces Layout to fit the new texts even when the width has not changed.
    m_nFittedWidth = -1;
    Layout();
    return true;
}

CHyperLink* CDlgRemoteMgr::Link(int i) const {
    return i >= 0 && i < int(m_vecHyperLink.size()) ? m_vecHyperLink[size_t(i)].pCtrl.get() : nullptr;
}

void CDlgRemoteMgr::SetPartnerImage(const QString& path, bool female) {
    if (!m_pImage) return;
    m_pImage->SetImage(path, female);
    update();
}

void CDlgRemoteMgr::OnLinkClick(const QString& docId) {
    CCmdPacket r;
    if (docId == u"0") {
        bool allowed = false;
        m_notify.CanSendMobileMsg(allowed);
        if (!allowed) return;
        r.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_MOBILEMSG);
    } else if (docId == u"2") {
        r.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_MAIL);
    } else {
        return;
    }
    m_notify.OnChatMsgRequest(r, 3, m_partner.userid);
}

int CDlgRemoteMgr::heightForWidth(int width) const {
    // The picture is as high as it is wide: a width of 159 leaves 129, so it ends at 6 + 129 =
    // 135. A row reaching lower wins. QRect::bottom() is the last line inside, hence the + 1
    // below.
    int bottom = kTop + std::max(0, width - 2 * kLeft);
    for (const auto& link : m_vecHyperLink) bottom = std::max(bottom, link.pCtrl->geometry().bottom() + 1);
    return bottom + kBottom;
}

void CDlgRemoteMgr::Layout() {
    if (!m_pImage) return;
    const int w = std::max(0, width() - 2 * kLeft);
    m_pImage->setGeometry(kLeft, kTop, w, w);
    m_pImage->show();
    if (m_nFittedWidth == width()) return;
    m_nFittedWidth = width();
    // A text wider than the pane (a long e-mail address) ends in "..." and shows whole as
    // the link's tooltip.
    for (int i = 0; i < 4 && i < int(m_texts.size()); ++i) {
        CHyperLink* link = Link(i);
        if (!link) continue;
        const QString& full = m_texts[i];
        const QFontMetrics metrics(link->LabelFont());
        const int room = std::max(0, width() - link->x() - 2);
        const bool fits = metrics.horizontalAdvance(full) <= room;
        // Set only what changed: a label set again re-lays the pane out, which lays it out again.
        const QString shown = fits ? full : metrics.elidedText(full, Qt::ElideRight, room);
        if (link->text() != shown) link->SetLabel(shown);
        if (!fits && link->width() != room) link->resize(room, link->height());
        if (fits) link->ActivateTooltip(false);
        else link->SetTooltipText(full, 1);
    }
}

void CDlgRemoteMgr::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    Layout();
}

void CDlgRemoteMgr::DrawBkgnd(QPainter* dc) {
    dc->fillRect(rect(), QZColorToQColor(CQZSkin::GetInstance()->m_clrChatBg));
}

void CDlgRemoteMgr::paintEvent(QPaintEvent* e) {
    CQZDlgModel::paintEvent(e);
    QPainter p(this);
    p.fillRect(rect(), QZColorToQColor(CQZSkin::GetInstance()->m_clrNormalBack));
}
