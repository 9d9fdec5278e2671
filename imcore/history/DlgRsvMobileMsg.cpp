/*
 * Shows the short messages of one telephone number and chooses the route for a reply. SetNameOf
 * has to come before SetSenderPhone, which resolves the name once and stores the caption, and
 * SetSenderPhone before AppendTitle, which repeats that caption in the heading lines. OnReply
 * looks for the number's owner in the store and either posts an engine message or calls the number
 * callback.
 */
#include "DlgRsvMobileMsg.h"

#include <QPainter>
#include <QResizeEvent>

#include "ImLang.h"
#include "PopupText.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {

constexpr COLORREF kHeadColor = 0xF00000;  // blue 240

}  // namespace

CDlgRsvMobileMsg::CDlgRsvMobileMsg(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_reply(new QPushButton(QString::fromUtf8("\xE5\x9B\x9E\xE5\xA4\x8D(&R)"), this)),   // 回复(&R)
      m_close(new QPushButton(QString::fromUtf8("\xE5\x85\xB3\xE9\x97\xAD(&C)"), this)) {  // 关闭(&C)
    resize(360, 260);
    m_view.setParent(this);
    m_view.setObjectName(QString::number(IDC_VIEW));
    m_reply->setObjectName(QString::number(IDC_REPLY));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    connect(m_reply, &QPushButton::clicked, this, [this] { OnReply(); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
}

CDlgRsvMobileMsg::~CDlgRsvMobileMsg() = default;

bool CDlgRsvMobileMsg::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    SetupMessageView(m_view);
    return true;
}

void CDlgRsvMobileMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    const int w = width(), h = height();
    m_view.setGeometry(6, 34, w - 12, h - 70);
    // The buttons sit inside the 30-pixel bar that paintEvent fills: at height 260 the bar starts
    // at y 230 and the buttons take 234 to 255, with 4 pixels free above and below. Change both
    // places together.
    m_reply->setGeometry(w - 150, h - 26, 68, 22);
    m_close->setGeometry(w - 76, h - 26, 68, 22);
}

void CDlgRsvMobileMsg::paintEvent(QPaintEvent* e) {
    CQZDlgEx::paintEvent(e);
    // The button bar.
    QPainter p(this);
    // The palette's button colour stands in when there is no skin or the skin leaves its colour
    // unset.
    QColor bar = palette().color(QPalette::Button);
    if (CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE) bar = QZColorToQColor(skin->m_clrMainDlgBk);
    p.fillRect(QRect(0, height() - 30, width(), 30), bar);
}

void CDlgRsvMobileMsg::SetSenderPhone(const std::string& number) {
    m_number = number;
    // Without a name callback the number itself becomes the name.
    const QString name = m_nameOf ? m_nameOf(number) : QString::fromStdString(number);
    m_caption = LangFill("talkhub.rsvmobilemsg.title", {name});
    setWindowTitle(m_caption);
}

void CDlgRsvMobileMsg::AppendTitle(uint32_t time) {
    m_view.AppendTitle(QStringLiteral("%1 %2").arg(m_caption, PopupTime(time)), PopupFace(), 10,
                       int(kHeadColor), 0);
}

void CDlgRsvMobileMsg::AppendText(const std::string& utf8) {
    m_view.AppendMessage(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), PopupFace(), 10, 0, 0);
}

void CDlgRsvMobileMsg::OnReply() {
    uint32_t owner = 0;
    CDBManager* db = m_engine.Store();
    // An owner of 0 counts as no user even when the lookup succeeds, so the message is never
    // posted for user 0.
    if (db && !m_number.empty() && db->GetUserIDByMobile(m_number, owner) && owner) {
        tagEngineMsg msg;
        msg.id = EM_MOBILEMSG;
        msg.wParam = 3;
        msg.lParam = static_cast<intptr_t>(owner);
        m_engine.PostEngineMsg(std::move(msg));
        return;
    }
    // Reached without a store, with an empty number or when no user owns it. The callback
    // therefore has to cope with an empty string.
    if (m_numberReply) m_numberReply(m_number);
}

void CDlgRsvMobileMsg::OnClose() {
    hide();
    if (m_closer) m_closer(m_number);
}

// A rejected dialog takes the same way out as the close button, so the closer is told as well.
void CDlgRsvMobileMsg::reject() { OnClose(); }

}  // namespace talkhub::history
