/*
 * Runs the remote help pane of a chat window as a small state machine. SetState stores the state
 * and chooses the text, the button labels and which buttons show; OnButton reads that state to
 * decide what OK means and passes the action to the owning window. States 0 to 3 cover the time
 * before a connection, 4 and 6 alternate as control is given and taken back, and 5 shows the four
 * session buttons. The owner keeps the receiving session, so this pane asks for it each time and
 * copes with there being none.
 */
#include "DlgRemoteHelp.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "DesktopSession.h"
#include "DlgMsg.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/CustomMenu.h"

namespace {
QString L(const char* key) { return chatmsg::LangText(key); }
}  // namespace

CDlgRemoteHelp::CDlgRemoteHelp(CDlgMsg& owner, QWidget* parent) : CChildPane(parent), m_owner(owner) {
    CModuleStateMana state(ChatmsgModuleInfo());
    struct B {
        CQZStyleBtn* b;
        int id;
        QRect place;
    };
    // The four supporter buttons keep these places; OK and Cancel are centred by the layout.
    for (const B& b : {B{&m_btnOk, IDC_OK, QRect(10, 190, 70, 24)}, B{&m_btnCancel, IDC_CANCEL, QRect(85, 190, 70, 24)},
                       B{&m_btnRelease, IDC_RELEASE, QRect(20, 190, 125, 24)},
                       B{&m_btnDisconnect, IDC_DISCONNECT, QRect(20, 220, 125, 24)},
                       B{&m_btnFullScreen, IDC_FULLSCREEN, QRect(20, 250, 125, 24)},
                       B{&m_btnQuality, IDC_QUALITY, QRect(20, 280, 125, 24)}}) {
        b.b->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, b.place, this, b.id);
        // The handler outlives this temporary table, so it takes a copy of the id and no reference
        // to the entry.
        const int id = b.id;
        // Queued: a hang-up from a click deletes the pane with its buttons.
        connect(b.b, &QAbstractButton::clicked, this, [this, id] { OnButton(id); }, Qt::QueuedConnection);
    }
    m_text.Create(QRect(10, 160, 130, 20), this);
    m_text.SetHasLink(false);
    qzui::SetDlgCtrlID(&m_text, IDC_TEXT);
    CQZSkin* skin = CQZSkin::GetInstance();
    m_btnQuality.setText(L("chatmsg.remotehelp.normarlpeedmodel"));
    m_btnQuality.SetRightDownImagePath(skin->m_strBtnRightMenuNormal, skin->m_strBtnRightMenuOn);
    // Stays disabled until EnableReleaseControl turns it on; SetState shows and hides this button
    // but doesn't change that.
    m_btnRelease.EnableWindow(false);
    m_btnRelease.setText(L("chatmsg.remotehelp.releasectrl"));
    m_btnDisconnect.setText(L("chatmsg.remotehelp.disconnect"));
    m_btnFullScreen.setText(L("chatmsg.remotehelp.fullscreen"));
    m_picture.setParent(this);
    qzui::SetDlgCtrlID(&m_picture, IDC_PICTURE);
    m_picture.SetButtonImage(skin->m_strAppPath + QStringLiteral("/Res/IM/chatbtn/yc_icon.jpg"));
    m_picture.SetFrameColor(QZ_RGB(255, 255, 255));
    m_picture.SetSelectedFrameColor(QZ_RGB(255, 255, 255));
    m_picture.setGeometry(0, 20, 130, 130);
    m_picture.show();
    // Leaves only OK and Cancel, which have no label until SetState gives them one.
    for (CQZStyleBtn* b : {&m_btnRelease, &m_btnDisconnect, &m_btnFullScreen, &m_btnQuality}) b->hide();
}

CDlgRemoteHelp::~CDlgRemoteHelp() = default;

// Any id not listed gives the quality button, so the reference is valid for every input.
CQZStyleBtn& CDlgRemoteHelp::Button(int id) {
    switch (id) {
    case IDC_OK: return m_btnOk;
    case IDC_CANCEL: return m_btnCancel;
    case IDC_RELEASE: return m_btnRelease;
    case IDC_DISCONNECT: return m_btnDisconnect;
    case IDC_FULLSCREEN: return m_btnFullScreen;
    default: return m_btnQuality;
    }
}

void CDlgRemoteHelp::SetText(const QString& text) {
    m_strText = text;
    m_text.SetLabel(text);
}

// Each call starts with OK shown and the four session buttons hidden, and the cases correct that.
// Cancel isn't reset at the top, so a new state has to show or hide it itself. An unlisted number
// is stored too, but keeps the previous text and labels.
void CDlgRemoteHelp::SetState(int s) {
    m_btnOk.show();
    for (CQZStyleBtn* b : {&m_btnRelease, &m_btnDisconnect, &m_btnFullScreen, &m_btnQuality}) b->hide();
    m_nState = s;
    const QString name = m_owner.RemoteHelpPartnerName();
    const auto withName = [&](const char* key) { return chatmsg::FormatText(L(key), {name}); };
    switch (s) {
    case 0:
        SetText(withName("chatmsg.remotehelp.waitingaswer"));
        m_btnOk.hide();
        m_btnCancel.setText(L("idbtncancel"));
        m_btnCancel.show();
        break;
    case 1:
        SetText(withName("chatmsg.remotehelp.acceptorrefuse"));
        m_btnOk.setText(L("chatmsg.remotehelp.accept"));
        m_btnCancel.setText(L("chatmsg.remotehelp.refuse"));
        m_btnCancel.show();
        break;
    case 2:
        // The partner's name is passed twice because this text takes two arguments.
        SetText(chatmsg::FormatText(L("chatmsg.remotehelp.sharescreen"), {name, name}));
        m_btnOk.setText(L("idbtnok"));
        m_btnCancel.setText(L("idbtncancel"));
        m_btnCancel.show();
        break;
    case 3:
        SetText(withName("chatmsg.remotehelp.connecting"));
        // A new connection starts outside full screen, so the flag and the label left from an
        // earlier session are put back.
        m_bFullScreen = false;
        m_btnFullScreen.setText(L("chatmsg.remotehelp.fullscreen"));
        m_btnOk.hide();
        m_btnCancel.hide();
        break;
    case 4:
        SetText(L("chatmsg.remotehelp.welcome"));
        m_btnOk.setText(L("chatmsg.remotehelp.request"));
        m_btnCancel.setText(L("chatmsg.remotehelp.disconnect"));
        m_btnCancel.show();
        break;
    case 5:
        SetText(QString());
        m_btnOk.hide();
        m_btnCancel.hide();
        for (CQZStyleBtn* b : {&m_btnRelease, &m_btnDisconnect, &m_btnFullScreen, &m_btnQuality}) b->show();
        // The notice belongs to entering the state, so setting state 5 again would show it again.
        m_owner.ShowNotice(L("chatmsg.remotehelp.connectok"), false, false);
        break;
    case 6:
        SetText(L("chatmsg.remotehelp.welcomectrl"));
        m_btnOk.setText(L("chatmsg.remotehelp.stlpstrl"));
        m_btnCancel.setText(L("chatmsg.remotehelp.disconnect"));
        m_btnCancel.show();
        break;
    default: break;
    }
    // Must come last: the layout depends on which of OK and Cancel the state has left showing.
    Layout();
}

void CDlgRemoteHelp::EnableReleaseControl(bool enable) { m_btnRelease.EnableWindow(enable); }

// Changes the label only, not the session. Level 0 is low, 1 normal and 2 high; anything else
// leaves the label as it was.
void CDlgRemoteHelp::ShowQualityLevel(int level) {
    static const char* const keys[] = {"chatmsg.remotehelp.lowspeedmodel", "chatmsg.remotehelp.normarlpeedmodel",
                                       "chatmsg.remotehelp.highspeedmodel"};
    if (level < 0 || level > 2) return;
    m_btnQuality.setText(L(keys[level]));
}

// Clicks arrive queued, so the state tested here is the one at delivery, which may differ from the
// one at the moment of the click. OK does nothing in states without a case.
void CDlgRemoteHelp::OnButton(int id) {
    switch (id) {
    case IDC_OK:
        switch (m_nState) {
        case 1:
            m_owner.SendDesktopMsg(22);
            SetState(3);
            break;
        case 2:
            // Hiding OK keeps the user from confirming twice. The state stays 2 until it is set
            // anew, and Cancel still ends the call.
            m_btnOk.hide();
            m_owner.OnDesktopConfirmed();
            break;
        case 4:
            // The pane changes state before the owner is told, so anything the owner does in reply
            // meets the new state. States 4 and 6 lead to each other.
            SetState(6);
            m_owner.OnDesktopControl(true);
            break;
        case 6:
            SetState(4);
            m_owner.OnDesktopControl(false);
            break;
        default: break;
        }
        break;
    // Nothing of the pane is touched after this call, because hanging up can delete it.
    case IDC_CANCEL: m_owner.HangupDesktopCall(true); break;
    case IDC_RELEASE: m_owner.SendDesktopMsg(26, 0); break;
    case IDC_DISCONNECT: {
        // Hanging up can delete this pane. The QPointer turns null in that case, so hide() runs
        // only on a living object.
        QPointer<CDlgRemoteHelp> self(this);
        m_owner.HangupDesktopCall(true);
        if (self) self->hide();
        break;
    }
    case IDC_FULLSCREEN:
        // Flipped first, so that the session and the label both follow the same new value.
        m_bFullScreen = !m_bFullScreen;
        if (CDesktopRecvSession* s = m_owner.DesktopRecvSession()) s->SetFullScreen(m_bFullScreen);
        m_btnFullScreen.setText(L(m_bFullScreen ? "chatmsg.remotehelp.stopfullscreen" : "chatmsg.remotehelp.fullscreen"));
        break;
    case IDC_QUALITY: OnQualityMenu(); break;
    default: break;
    }
}

void CDlgRemoteHelp::OnQualityMenu() {
    CModuleStateMana state(ChatmsgModuleInfo());
    CCustomMenu menu;
    menu.CreatePopupMenu();
    QMenu* popup = menu.GetSafeHmenu();
    for (auto [id, key] : {std::pair{int(ID_LOW), "chatmsg.remotehelp.lowspeedmodel"},
                           std::pair{int(ID_NORMAL), "chatmsg.remotehelp.normarlpeedmodel"},
                           std::pair{int(ID_HIGH), "chatmsg.remotehelp.highspeedmodel"}})
        popup->addAction(L(key))->setData(id);
    menu.ChangeMenuItem(popup);
    const QPoint at = m_btnQuality.mapToGlobal(QPoint(0, m_btnQuality.height()));
    const int chosen = chatmsg::TrackMenu(m_menuTracker, *popup, at);
    if (chosen < ID_LOW || chosen > ID_HIGH) return;
    // The level is the distance from the first id, so the three ids must stay consecutive in the
    // order low, normal, high; ID_NORMAL then gives 1. The button's label isn't changed here but
    // through ShowQualityLevel.
    if (CDesktopRecvSession* s = m_owner.DesktopRecvSession()) s->SetQualityLevel(chosen - ID_LOW);
}

void CDlgRemoteHelp::Layout() {
    const int w = width();
    m_picture.setGeometry(w / 2 - 65, 20, 130, 130);
    // OK and Cancel side by side when both show, else the one alone, centred.
    const bool ok = !m_btnOk.isHidden(), cancel = !m_btnCancel.isHidden();
    // The test above uses isHidden() because isVisible() would also be false for a button whose
    // pane isn't on screen yet. At width 160 with both showing, OK spans 7 to 76 and Cancel 83 to
    // 152, with the 6 pixel gap in the middle.
    const int bw = 70, bh = 24, gap = 6, top = 232;
    if (ok && cancel) {
        m_btnOk.setGeometry(w / 2 - bw - gap / 2, top, bw, bh);
        m_btnCancel.setGeometry(w / 2 + gap / 2, top, bw, bh);
    } else {
        // Both get the same centred place, so it doesn't matter which one is showing.
        m_btnOk.setGeometry(w / 2 - bw / 2, top, bw, bh);
        m_btnCancel.setGeometry(w / 2 - bw / 2, top, bw, bh);
    }
    // With top at 232 the height comes to 72, so the text ends 2 pixels above OK and Cancel; the
    // 20 is a lower limit should top be made smaller.
    m_text.setGeometry(w / 2 - 65, 158, 130, std::max(20, top - 160));
}

void CDlgRemoteHelp::resizeEvent(QResizeEvent* e) {
    CChildPane::resizeEvent(e);
    Layout();
}

void CDlgRemoteHelp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CQZSkin* skin = CQZSkin::GetInstance();
    p.fillRect(rect(), QZColorToQColor(skin->m_clrNormalBack));
    p.setPen(QZColorToQColor(skin->m_clrToolbarFrame));
    // A one pixel pen draws the right and bottom lines at x + width and y + height, so without the
    // -1 they would fall outside the pane.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
