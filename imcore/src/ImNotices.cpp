// Broadcasts, short messages and application events: shown in their open pop-ups or queued,
// stored in the history, and the notices of an event that many users get at once spread
// over single-shot timers of the module window. The single-sign-on cookie goes to the host.
#include <atomic>
#include <ctime>
#include <random>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "ImLang.h"

namespace talkhub {

namespace {

// May be null; the functions below test it before they use it.
CDBManager* Db() { return CDBManager::GetInstance(); }

constexpr int kPermBroadcast = 1060;

// Events that were not shown at once; the key of their waiting entry.
std::atomic<uint32_t> g_noticeCounter{0};

// A stamp of 0 means now. The result is in the computer's local time zone, for example "2024-03-05
// 09:07:00".
std::string TimeText(uint32_t stamp) {
    const std::time_t t = stamp ? std::time_t(stamp) : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// Appends the address in the message text's own link marks; an empty address leaves the text
// unchanged.
std::string WithLink(const std::string& text, const std::string& url) {
    return url.empty() ? text : text + "/:<hy>" + url + "</hy>";
}

struct tagEventText {
    uint32_t type = 0;
    std::string heading;  // UTF-8
    std::string body;
};

// Maps an event command to its history type, heading and body. NOTICE_MSG chooses by appid: 3
// gives type 12, the same as EMAIL, so the heading comes from "title" and the body from "content",
// where the other types use "sender" and "text". For an unknown command it returns false and
// leaves out untouched.
bool EventText(const CCmdPacket& p, tagEventText& out) {
    const std::string cmd = p.GetCmd();
    const char* key = nullptr;
    uint32_t type = 0;
    if (cmd == "IM_MSG") type = 8;
    else if (cmd == "BROADCAST") type = 9;
    else if (cmd == "DOLIST") type = 10;
    else if (cmd == "NOTICE") type = 11;
    else if (cmd == "EMAIL") type = 12;
    else if (cmd == "NOTICE_MSG") {
        switch (p.GetAttribUL("appid")) {
        case 1: type = 10; break;
        case 2: type = 11; break;
        case 3: type = 12; break;
        default: type = 8; break;
        }
    } else {
        return false;
    }
    switch (type) {
    case 8: key = "talkhub.yxmeetingdlg.msgim"; break;
    case 9: key = "talkhub.yxmeetingdlg.msgboardcast"; break;
    case 10: key = "talkhub.yxmeetingdlg.msgtodo"; break;
    case 11: key = "talkhub.yxmeetingdlg.msgtoread"; break;
    default: key = "talkhub.yxmeetingdlg.msgemail"; break;
    }
    const bool mail = type == 12;
    out.type = type;
    out.heading = LangFill(key, {QString::fromStdString(p.GetAttrib(mail ? "title" : "sender"))}).toStdString();
    out.body = WithLink(p.GetAttrib(mail ? "content" : "text"), p.GetAttrib("url"));
    return true;
}

}  // namespace

// The local user is the recipient in every row written here. A non-empty name selects
// InsertMsgItemEx, which stores the sender's name with the row; broadcasts use that, while short
// messages and events pass an empty one. Without a database nothing is stored.
void CIMCImpl::StoreHistory(const tagCmdPacketKey& from, const std::string& time, const std::string& message,
                            uint32_t type, const std::string& name) {
    if (!Db()) return;
    const tagCmdPacketKey to(m_session.LocalUser().userid);
    const std::string face = QZ_Base::Utf8ToAnsi("宋体");
    if (!name.empty())
        Db()->InsertMsgItemEx(name, name, from, to, time, message, type, face, 10, 0, 0, false);
    else
        Db()->InsertMsgItem(from, to, time, message, type, face, 10, 0, 0, false);
}

// An open window for this sender takes the packet directly; otherwise it waits under kind 19 until
// OpenBroadMsg collects it. Storing does not depend on which of the two happened.
void CIMCImpl::OnBroadcast(CCmdPacket& packet, bool store) {
    const uint32_t sender = packet.GetAttribUL("fromuid");
    const std::string time = TimeText(packet.GetAttribUL("time"));
    IReceiveViews& views = m_waiting.Views();
    if (views.HasBroadcastWindow(sender)) views.ShowBroadcast(sender, packet);
    else m_waiting.AddCmdPacketToVector(packet, sender, {}, 19, true, true);
    if (store) StoreHistory(tagCmdPacketKey(sender), time, packet.GetAttrib("msg"), 5, packet.GetAttrib("username"));
}

// Goes to the waiting list even if a window for the sender is open. Kind 20 sets it apart from a
// live broadcast, so OpenLeaveMsgDlg can list it; OpenBroadMsg takes both kinds.
void CIMCImpl::OnOfflineBroadcast(CCmdPacket& packet) {
    const uint32_t sender = packet.GetAttribUL("fromuid");
    m_waiting.AddCmdPacketToVector(packet, sender, {}, 20, true, true);
    StoreHistory(tagCmdPacketKey(sender), TimeText(packet.GetAttribUL("time")), packet.GetAttrib("msg"), 5,
                 packet.GetAttrib("username"));
}

void CIMCImpl::OnRecvSms(CCmdPacket& packet, bool store) {
    const std::string phone = packet.GetAttrib("userphone");
    IReceiveViews& views = m_waiting.Views();
    // Short messages wait with key 0 and the number as key text, so OpenSmsMsg has to search by
    // the text.
    if (views.HasSmsWindow(phone)) views.ShowSms(phone, packet);
    else m_waiting.AddCmdPacketToVector(packet, 0, phone, 21, true, true);
    if (!store) return;
    uint32_t owner = 0;
    if (Db() && !phone.empty()) Db()->GetUserIDByMobile(phone, owner);
    // A number that belongs to a known user is filed under the user id, which puts it with that
    // person's history; otherwise the number itself is the key.
    const tagCmdPacketKey from = owner ? tagCmdPacketKey(owner) : tagCmdPacketKey(phone);
    StoreHistory(from, TimeText(packet.GetAttribUL("time")), packet.GetAttrib("msg"), 4, {});
}

// Gives "Sales - Ann" for a number found in the address book. The department stored with the user
// is preferred and the department table is asked when it is empty. If any lookup of the user
// fails, the number itself is returned.
std::u16string CIMCImpl::GetNameByMobile(const std::string& phone) {
    uint32_t owner = 0;
    tagUserInfo user;
    if (Db() && !phone.empty() && Db()->GetUserIDByMobile(phone, owner) && owner &&
        Db()->GetUserInfo(owner, user, true)) {
        std::string depart = user.depart;
        tagDEPART_ITEM item;
        if (depart.empty() && Db()->GetDepartItem(user.departid, item)) depart = item.departmentname;
        // The department first, then the name.
        return QZ_Base::Utf8ToUnicode(depart + " - " + user.realname);
    }
    return QZ_Base::Utf8ToUnicode(phone);
}

// The permission value must be exactly 1; otherwise a message box is shown and false is returned
// without opening anything.
bool CIMCImpl::OpenBroadcastDlg(uint32_t departid, uint32_t userid) {
    if (m_module.PermissionValue(kPermBroadcast) != 1) {
        m_session.Views().MessageBox(LangText("im.msg.noatcl").toStdU16String(), u"QZ");
        return false;
    }
    m_waiting.Views().OpenBroadcastWindow(departid, userid);
    return true;
}

// Encodes the value of a single name=value pair. Text containing '&' is returned as it came. The
// split is at the first '=', so "k=a=b" has the value "a=b", and "token" without '=' becomes
// "token=".
std::string CIMCImpl::EncodeSsoCookie(const std::string& cookie) {
    if (cookie.find('&') != std::string::npos) return cookie;
    const size_t eq = cookie.find('=');
    const std::string name = eq == std::string::npos ? cookie : cookie.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : cookie.substr(eq + 1);
    return name + "=" + QZ_Base::UnicodeToUtf8(QZ_Base::UrlEncode(value));
}

// Picks a delay in seconds that spreads n users over about twice the time p users per second would
// need. For n = 300 and p = 50 there are 300 / 50 * 2 = 12 slots, giving 1 to 12 seconds. Below 20
// users it is 0, and a p below 10 counts as 30. The same seed gives the same delay.
uint32_t CIMCImpl::NoticeDelay(uint32_t n, uint32_t p, uint32_t seed) {
    if (n < 20) return 0;
    if (p < 10) p = 30;
    // Fewer users than one second's share: one slot, so the notice comes at once.
    uint32_t slotCount = (n / p) * 2;
    if (slotCount == 0) slotCount = 1;
    std::minstd_rand gen(seed ? seed : 1u);
    return 1 + static_cast<uint32_t>(gen() % slotCount);
}

void CIMCImpl::StoreNoticeMsg(const CCmdPacket& packet) {
    tagEventText t;
    if (!EventText(packet, t)) return;
    StoreHistory(tagCmdPacketKey(t.heading), TimeText(0), t.body, t.type, {});
}

void CIMCImpl::OnB2BCmdPacket(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    if (cmd == "IM_MSG" || cmd == "BROADCAST" || cmd == "DOLIST" || cmd == "NOTICE" || cmd == "EMAIL" ||
        cmd == "NOTICE_MSG") {
        // Stored before any of the returns below, so the history has the event even when the
        // notifier is switched off.
        StoreNoticeMsg(packet);
        IReceiveViews& views = m_waiting.Views();
        if (views.SystemMsgWindowVisible()) {
            views.ShowAppNotice(packet);
            return;
        }
        // Gives this notice a key of its own, so that OpenB2BMsg can later remove it without
        // touching the others.
        const uint32_t counter = ++g_noticeCounter;
        if (!m_session.UserSetting().isShowAppNotifier) return;
        const uint32_t n = packet.GetAttribUL("notifiercount");
        TalkhubLog().debug("同时接到该提醒的用户数 : %d", static_cast<int>(n));
        uint32_t delay = 0;
        if (n >= 20) {
            const uint32_t me = m_session.LocalUser().userid;
            // The user id in the seed sends different users to different slots; without an id the
            // time stands in. Adding appid lets one user's notices from different applications
            // fall apart too.
            const uint32_t seed = (me ? me : static_cast<uint32_t>(std::time(nullptr))) + packet.GetAttribUL("appid");
            delay = NoticeDelay(n, packet.GetAttribUL("percount"), seed);
            TalkhubLog().debug("条目提醒等待时间 : %d", static_cast<int>(delay));
        }
        // Delays of 1 and 2 seconds are not worth a timer and are treated like 0.
        if (delay < 3) {
            m_waiting.AddCmdPacketToVector(packet, counter, {}, 23, true, true);
            TalkhubLog().debug("直接提醒");
            return;
        }
        DelayNotice(packet, counter, delay);
    } else if (cmd == "NOTICE_COUNT") {
        m_session.Views().OnNoticeCount(packet);
    } else if (cmd == "SEND_SSO_INFO") {
        UpdateSsoInfo(packet);
    }
}

void CIMCImpl::DelayNotice(const CCmdPacket& packet, uint32_t counter, uint32_t delay) {
    // One single-shot timer of the module window per waiting notice.
    uint32_t id = 0;
    for (uint32_t i = 0; i < kNoticeTimerCount; ++i) {
        // The search goes on from the last number handed out and wraps round within the reserved
        // range, trying each id at most once. If all are in use, id stays 0 and the notice is
        // queued at once rather than lost.
        const uint32_t candidate = kNoticeTimerBase + (m_nextNoticeTimer++ % kNoticeTimerCount);
        if (!m_delayed.count(candidate)) {
            id = candidate;
            break;
        }
    }
    if (id == 0) {
        m_waiting.AddCmdPacketToVector(packet, counter, {}, 23, true, true);
        return;
    }
    m_delayed[id] = {counter, packet};
    m_session.RegisterTimer(id, [this, id] {
        // Stopping the timer in its own first tick makes it single-shot.
        m_session.KillTimer(id);
        auto it = m_delayed.find(id);
        if (it == m_delayed.end()) return;
        // Moved to a local and erased from the map before the message is sent, so the timer id is
        // free again and the packet's address stays valid during the call. The receiver must not
        // keep that pointer.
        tagDelayedNotice notice = std::move(it->second);
        m_delayed.erase(it);
        m_session.WindowMessage(WM_IM_ADD_NOTICE, notice.counter, reinterpret_cast<intptr_t>(&notice.packet));
    });
    m_session.SetTimer(id, static_cast<int>(delay * 1000));
}

void CIMCImpl::UpdateSsoInfo(const CCmdPacket& packet) {
    TalkhubLog().debug("CIMCImpl::UpdateSsoInfo");
    tagSsoInfo info;
    // Widened to 64 bits before the multiplication: a maxage of 5,000,000 seconds is 5,000,000,000
    // ms, which does not fit in 32 bits.
    info.expiry = m_session.Clock().NowMs() + uint64_t(packet.GetAttribUL("maxage")) * 1000;
    info.domain = packet.GetAttrib("domain");
    info.host = packet.GetAttrib("host");
    info.cookie = EncodeSsoCookie(packet.GetAttrib("cookie"));
    info.forwardhtml = packet.GetAttrib("forwardhtml");
    m_module.HostSet(QZ_PARAM_SSOINFO, nullptr, &info);
}

}  // namespace talkhub
