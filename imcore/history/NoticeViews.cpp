/*
 * Opens and feeds the windows for incoming notices and passes other views on to m_next. Sender and
 * phone pop-ups live in two maps: the first packet for a key builds and registers a window, later
 * ones append to it, and the window's closer takes the entry out again. m_popupLock guards both
 * maps and is held just for the lookup or change, not while a window is shown or filled. The
 * system window is kept and reused, whereas the leave-message list is rebuilt at each call.
 */
#include "NoticeViews.h"

#include <QApplication>
#include <QScreen>

#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {

void Centre(QWidget* w) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

void BringToFront(IImEngine& engine, QWidget* w) {
    tagEngineMsg msg;
    msg.id = EM_SETWINDOWTOP;
    msg.widget = w;
    engine.SendEngineMsg(msg);
}

}  // namespace

CNoticeViews::CNoticeViews(IImEngine& engine, IReceiveViews* next) : m_engine(engine), m_next(next) {}

CNoticeViews::~CNoticeViews() {
    // Composers that were closed and deleted earlier have left a null QPointer, and deleting null
    // does nothing.
    for (auto& c : m_composers) delete c.data();
    // The status window goes with the module's windows; its lookup may point into the module.
    CDlgMobileMsgStatus::ReleaseInstance();
}

void CNoticeViews::ShowLeaveMsgs(const std::vector<LeaveMsgItem>& rows) {
    // The assignment destroys the previous list window, so the new one holds the rows of this call
    // alone.
    m_leave = std::make_unique<CDlgLeaveMsg>(m_engine);
    m_leave->Create();
    m_leave->Empty();
    for (const LeaveMsgItem& row : rows) m_leave->AddLeaveMsgItem(row);
    Centre(m_leave.get());
    m_leave->show();
    BringToFront(m_engine, m_leave.get());
}

bool CNoticeViews::HasBroadcastWindow(uint32_t sender) {
    std::lock_guard<std::mutex> g(m_popupLock);
    return m_popups.count(sender) != 0;
}

CDlgRsvBroadcast* CNoticeViews::BroadcastWindow(uint32_t sender) {
    std::lock_guard<std::mutex> g(m_popupLock);
    auto it = m_popups.find(sender);
    return it == m_popups.end() ? nullptr : it->second.get();
}

void CNoticeViews::ShowBroadcast(uint32_t sender, const CCmdPacket& packet) {
    CDlgRsvBroadcast* dlg = BroadcastWindow(sender);
    if (!dlg) {
        auto made = std::make_unique<CDlgRsvBroadcast>(m_engine);
        made->Create();
        made->SetSender(sender);
        // The closer leads back to RemoveRsvBroadcastDlg, which finds the window by the sender id
        // given above.
        made->SetCloser([this](uint32_t id) { RemoveRsvBroadcastDlg(id); });
        // The raw pointer stays valid after the move into the map, because ownership moves and the
        // window itself does not.
        dlg = made.get();
        {
            // std::mutex is not recursive, so nothing called under this lock may come back through
            // HasBroadcastWindow, BroadcastWindow or RemoveRsvBroadcastDlg on the same thread.
            std::lock_guard<std::mutex> g(m_popupLock);
            m_popups[sender] = std::move(made);
        }
        dlg->show();
    } else {
        BringToFront(m_engine, dlg);
    }
    uint32_t time = packet.GetAttribUL("time");
    // A zero time is replaced by the engine's clock, so the title does not show 1970.
    if (time == 0) time = m_engine.Now();
    dlg->AppendSenderTitle(time);
    dlg->AppendBroadcastText(packet.GetAttrib("msg"));
    dlg->show();
    QApplication::alert(dlg);
}

void CNoticeViews::RemoveRsvBroadcastDlg(uint32_t sender) {
    // Ownership is taken out under the lock, but the window is hidden after the lock is gone, so
    // handlers run by hiding may take m_popupLock themselves. An unknown sender returns early,
    // which makes a second removal harmless.
    std::unique_ptr<CDlgRsvBroadcast> gone;
    {
        std::lock_guard<std::mutex> g(m_popupLock);
        auto it = m_popups.find(sender);
        if (it == m_popups.end()) return;
        gone = std::move(it->second);
        m_popups.erase(it);
    }
    // Released once the close click that got here has returned.
    gone->hide();
    gone.release()->deleteLater();
}

void CNoticeViews::ShowSystemMessage(const QString& caption, const QString& text, const QString& address,
                                     bool clear) {
    // Built on first use and then kept; without clear, each further message is appended below the
    // earlier ones.
    if (!m_system) {
        m_system = std::make_unique<CDlgRsvBroadcast>(m_engine);
        m_system->Create();
        m_system->SetSystemMessageMode();
    }
    if (clear) m_system->View()->ClearAllText();
    // The address travels inside the text as a marked link: text "Plan" with address "a/b" becomes
    // "Plan/:<hy>a/b</hy>". An empty address adds no mark.
    const QString body = address.isEmpty() ? text : text + QStringLiteral("/:<hy>") + address + QStringLiteral("</hy>");
    m_system->AppendSystemTitle(caption);
    m_system->AppendBroadcastText(body.toStdString());
    QApplication::alert(m_system.get());
    m_system->show();
    // Centred at each message, so a window the user has moved returns to the middle of the primary
    // screen.
    Centre(m_system.get());
    BringToFront(m_engine, m_system.get());
}

// Asks the next views alone: this object's own m_system is not counted, and without next views the
// answer is false.
bool CNoticeViews::SystemMsgWindowVisible() { return m_next && m_next->SystemMsgWindowVisible(); }

// Each call makes a separate composer, even for the same department. No smart pointer owns it: it
// is deleted by its closer, or by the destructor if still open then.
void CNoticeViews::OpenBroadcastWindow(uint32_t departid, uint32_t) {
    auto* dlg = new org::CDlgBroadcast(m_engine);
    dlg->Create();
    if (m_picker) dlg->SetPicker(m_picker);
    QPointer<org::CDlgBroadcast> guard(dlg);
    // The QPointer turns null once the composer is deleted, so a late call of the closer does
    // nothing. deleteLater lets the composer's own close handler return first.
    dlg->SetCloser([guard] {
        if (guard) guard->deleteLater();
    });
    m_composers.push_back(guard);
    dlg->AddDepartmentTarget(departid);
    dlg->show();
    BringToFront(m_engine, dlg);
    Centre(dlg);
    if (m_composerMade) m_composerMade(*dlg);
}

std::vector<org::CDlgBroadcast*> CNoticeViews::Composers() {
    std::vector<org::CDlgBroadcast*> out;
    // Entries of closed composers stay in the list as null and are skipped here.
    for (auto& c : m_composers)
        if (c) out.push_back(c.data());
    return out;
}

void CNoticeViews::ShowNotifier(const tagNotifier& record, uint32_t stayMs) {
    // The qualified call reaches the base version directly; an unqualified one would come back to
    // this override and recurse without end.
    if (m_next) m_next->ShowNotifier(record, stayMs);
    else IReceiveViews::ShowNotifier(record, stayMs);
}
void CNoticeViews::ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont& font) {
    if (m_next) m_next->ShowStyledNotifier(record, stayMs, font);
    else IReceiveViews::ShowStyledNotifier(record, stayMs, font);
}
bool CNoticeViews::HasSmsWindow(const std::string& phone) {
    std::lock_guard<std::mutex> g(m_popupLock);
    return m_sms.count(phone) != 0;
}

CDlgRsvMobileMsg* CNoticeViews::SmsWindow(const std::string& phone) {
    std::lock_guard<std::mutex> g(m_popupLock);
    auto it = m_sms.find(phone);
    return it == m_sms.end() ? nullptr : it->second.get();
}

void CNoticeViews::ShowSms(const std::string& phone, const CCmdPacket& packet) {
    CDlgRsvMobileMsg* dlg = SmsWindow(phone);
    if (!dlg) {
        auto made = std::make_unique<CDlgRsvMobileMsg>(m_engine);
        made->Create();
        // The hooks are handed over just when a pop-up is built, so they must be set on this
        // object before a number's first message arrives.
        made->SetNameOf(m_nameOf);
        made->SetNumberReply(m_numberReply);
        made->SetSenderPhone(phone);
        made->SetCloser([this](const std::string& number) { RemoveRsvMobileMsgDlg(number); });
        dlg = made.get();
        {
            std::lock_guard<std::mutex> g(m_popupLock);
            m_sms[phone] = std::move(made);
        }
        dlg->show();
        // A new pop-up is raised, while a further message to an open one just alerts;
        // ShowBroadcast does it the other way round.
        BringToFront(m_engine, dlg);
    }
    uint32_t time = packet.GetAttribUL("time");
    if (time == 0) time = m_engine.Now();
    dlg->AppendTitle(time);
    dlg->AppendText(packet.GetAttrib("msg"));
    dlg->show();
    QApplication::alert(dlg);
}

void CNoticeViews::RemoveRsvMobileMsgDlg(const std::string& phone) {
    std::unique_ptr<CDlgRsvMobileMsg> gone;
    {
        std::lock_guard<std::mutex> g(m_popupLock);
        auto it = m_sms.find(phone);
        if (it == m_sms.end()) return;
        gone = std::move(it->second);
        m_sms.erase(it);
    }
    gone->hide();
    // release() stops the unique_ptr from deleting at once; the event loop destroys the window
    // after the closer has returned.
    gone.release()->deleteLater();
}

void CNoticeViews::ShowSmsStatus(const std::string& phone, const std::string& text, uint32_t error) {
    CDlgMobileMsgStatus* status = CDlgMobileMsgStatus::GetInstance();
    // Without a status window the report is dropped.
    if (!status) return;
    // Passed on before the row is added, so the lookup is in place when the number is handled.
    if (m_contacts) status->SetContactLookup(m_contacts);
    status->AddSmsStatus(error, phone, text);
}

void CNoticeViews::ShowAppNotice(const CCmdPacket& packet) {
    if (m_next) m_next->ShowAppNotice(packet);
    else IReceiveViews::ShowAppNotice(packet);
}
void CNoticeViews::ShowJoinRequest(const CCmdPacket& packet) {
    if (m_next) m_next->ShowJoinRequest(packet);
    else IReceiveViews::ShowJoinRequest(packet);
}
void CNoticeViews::ShowJoinGroup(const tagJoinGroupPopup& popup) {
    if (m_next) m_next->ShowJoinGroup(popup);
    else IReceiveViews::ShowJoinGroup(popup);
}

}  // namespace talkhub::history
