/*
 * Takes incoming chat lines, keeps them until a window can show them and acknowledges them to the
 * server. CIMCImpl::OnMessage drops repeats, sorts a line by group or user and by live or offline,
 * and puts it into the WaitingList, which may also write it to the store. The WaitingList orders
 * its items by conversation, drives the tray, the notifier and the unread counts, and on a timer
 * hands lines to chat windows that have opened. Its items are guarded by a recursive lock, which
 * is released before windows are called. ModuleWindow::InitReceive creates these objects in the
 * order of their dependencies and binds them to the session's timers and messages.
 */
#include "talkhub/ImReceive.h"

#include "PickerServices.h"

#include <algorithm>
#include <filesystem>

#include <QString>
#include <pugixml.hpp>

#include "chatmsg/CHATMSGManager.h"
#include "qzbase/AppLog.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {
// How many arrivals FirstArrival remembers; beyond that the oldest is forgotten and would count as
// new again.
constexpr size_t kSeenLimit = 4096;

CDBManager* Db() { return CDBManager::GetInstance(); }

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
}  // namespace

// The own id stands as both sender and receiver. False means there was no manager or the send
// failed.
bool SendDownloadOverPacket(ImSession& session, uint32_t fileid) {
    CIMManager* m = session.Manager();
    if (!m) return false;
    const uint32_t me = session.LocalUser().userid;
    CCmdPacket over("XNS_FILE", "DOWNLOAD_OVER", me, me);
    over.PutAttribUL("fileid", fileid);
    return m->SendPacket(over);
}

void CreateDefaultQuickReplies(const std::u16string& path) {
    const std::string file = QString::fromStdU16String(path).toStdString();
    // An existing file stays untouched, so replies the user has added are kept.
    if (file.empty() || std::filesystem::exists(file)) return;
    // The six replies go into the file at once.
    pugi::xml_document doc;
    doc.load_string("<?xml version=\"1.0\"?><Log></Log>");
    pugi::xml_node log = doc.child("Log");
    static const char* const keys[] = {"replyagree", "replythanks", "replythink", "replymeeting", "replysoon",
                                       "replybusy"};
    CQZSkin* skin = CQZSkin::GetInstance();
    for (const char* key : keys) {
        const QString name = QStringLiteral("talkhub.yxmeetingdlg.") + QLatin1String(key);
        QString text = skin ? skin->GetLangTextInfo(name) : QString();
        // A missing translation leaves the text's key in the file, so each of the replies still
        // gets its node.
        if (text.isEmpty()) text = name;
        std::string utf8 = text.toStdString();
        // The limit counts bytes, so the cut may fall inside a character. The way through QString
        // turns a broken tail into a replacement character and keeps the file valid UTF-8.
        if (utf8.size() > 259) utf8 = QString::fromUtf8(utf8.data(), 259).toStdString();
        log.append_child("QuikReply").text().set(utf8.c_str());
    }
    doc.save_file(file.c_str(), "", pugi::format_raw);
}

// Adds the reply unless the XPath already finds a node. True means the reply is in the file,
// whether it was there before or was written now.
bool SetQuickReply(const std::string& path, const std::string& xpath, const std::string& text) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) return false;
    try {
        if (doc.select_node(xpath.c_str())) return true;
    } catch (const pugi::xpath_exception&) {
        return false;
    }
    pugi::xml_node log = doc.child("Log");
    if (!log) return false;
    log.append_child("QuikReply").text().set(text.c_str());
    return doc.save_file(path.c_str(), "", pugi::format_raw);
}


QString WaitingList::CutNotifierText(const QString& text) {
    // 65 characters stay as they are; 66 become 62 and three dots, which is 65 again.
    return text.size() > 65 ? text.left(62) + QStringLiteral("...") : text;
}

// The waiting list.

WaitingList::WaitingList(ImSession& session, IModuleWindow& window) : m_session(session), m_window(window) {}

// Offline kinds and those of IsUnreadKind do not overlap. Kinds 3, 13, 15 and 25 are in neither,
// so lines of these kinds wait without making the tray blink.
bool WaitingList::IsOfflineKind(uint32_t k) {
    return k == 2 || k == 5 || k == 10 || k == 12 || k == 17 || k == 18 || k == 20 || k == 22;
}

bool WaitingList::IsUnreadKind(uint32_t k) {
    switch (k) {
    case 1: case 4: case 6: case 7: case 8: case 9: case 11: case 14: case 16: case 19: case 21: case 23:
    case 24: case 26:
        return true;
    default:
        return false;
    }
}

// Groups kinds into conversation classes, with the same numbers OnConversation switches on. Lines
// of one class and key form one conversation. Kinds 23 to 25 get -1 and are not grouped, so each
// such line stands alone.
int WaitingList::KindClass(uint32_t k) {
    if (InRange(k, 1, 8) || k == 26) return 0;
    if (InRange(k, 9, 13)) return 1;
    if (InRange(k, 14, 18)) return 2;
    if (k == 19 || k == 20) return 3;
    if (k == 21 || k == 22) return 4;
    return -1;
}

// The partner's typing state (user data 1 of message type 15).
bool WaitingList::IsTypingState(const CCmdPacket& packet) {
    // Only the low 16 bits of msgtype are compared, so 0x1000F still reads as 15.
    return packet.GetCmd() == "USER_DATA" && packet.GetAttribUS("subcmd") == 1 &&
           (packet.GetAttribUL("msgtype") & 0xFFFF) == 15;
}

int WaitingList::ChatEvent(uint32_t kind, void* first, void* second) {
    CIMManager* m = m_session.Manager();
    // Without a manager the answer is 0, which WindowOpen reads as "no window".
    return m ? m->SendToChatMsgManager(kind, first, second) : 0;
}

bool WaitingList::WindowOpen(uint32_t event, uint32_t id) { return ChatEvent(event, &id) == 1; }

// Queues one line, moves its whole conversation to the front and then tells the user. The
// conversation is named by key or, for short messages, by keyText. With write the line goes to the
// store as well; lines read back from the store or meant for an open window come without it. The
// list work is done under the lock, while windows, tray and host are called after it.
void WaitingList::AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& keyText,
                                       uint32_t kind, bool notifier, bool write) {
    bool isNew = true;
    size_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // Ids and kinds only: the packet is a chat text.
        TalkhubLog().info("CYXMeetingDlg AddCmdPacketToVector(Key = %u, Type = %u, Cmd = %s, IsShowNotifier = %d, "
                          "IsWriteMsg = %d)",
                          key, kind, packet.GetCmd().c_str(), notifier ? 1 : 0, write ? 1 : 0);
        ++m_counter;
        static const std::set<uint32_t> live{1, 3, 4, 6, 7, 8, 9, 11, 13, 14, 15, 16, 19, 21, 23, 24, 26};
        // Mode 0 leads ShowWaitingMsg to the online lines, mode 1 to the leave messages. The
        // latest line decides until ShowWaitingMsg looks at the list itself.
        m_waitMode = live.count(kind) ? 0 : 1;
        auto item = std::make_unique<tagWaitPopMsg>();
        item->packet = packet;
        if (write) {
            CCmdPacket stored;
            // The copy given back by the store replaces the original, as TakeIf needs its
            // local_msg_id to delete the row. If the insert fails, the line still waits in memory.
            if (Db() && Db()->InsertWaitMsg(kind, packet, m_session.LoginId(), stored)) item->packet = stored;
            else TalkhubLog().error("AddCmdPacketToVector: the waiting line (kind %u) was not stored", kind);
        }
        const int cls = KindClass(kind);
        uint32_t position = 0;
        for (auto& it : m_items)
            if (cls >= 0 && KindClass(it->kind) == cls && it->key == key && it->keyText == keyText) {
                // Earlier lines of the conversation take the new arrival number and are renumbered
                // from 1, which keeps them together and in their old order.
                it->arrival = m_counter;
                it->position = ++position;
            }
        // No earlier line was found, so this one opens the conversation and may pop up a notifier;
        // later ones do not.
        isNew = position == 0;
        item->key = key;
        item->keyText = keyText;
        item->kind = kind;
        item->arrival = m_counter;
        item->position = position + 1;
        item->notifier = notifier;
        m_items.push_back(std::move(item));
        // Newest conversation first, oldest line first within it. After A1, A2, B1 and A3, the A
        // lines all have arrival 4 and positions 1 to 3, while B1 keeps arrival 3, so the order is
        // A1, A2, A3, B1.
        std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
            if (a->arrival != b->arrival) return a->arrival > b->arrival;
            if (a->position != b->position) return a->position < b->position;
            return a->notifier && !b->notifier;
        });
        count = m_items.size();
    }
    // The line that ends an empty list starts the timer; AfterPopMsg stops it once the list is
    // empty again.
    if (count == 1) m_session.SetTimer(TIMER_WAITPOP, 200);
    // With this setting the window opens at once, and ShowWaitingMsg refreshes tray and counts
    // through AfterPopMsg.
    if (m_session.UserSetting().isShowMsgDlgDirect) {
        ShowWaitingMsg(-1);
        return;
    }
    if (notifier && m_waitMode == 0) {
        if (isNew) {
            // The popup works on a copy, so the lock need not be held while it is shown.
            tagWaitPopMsg copy;
            {
                std::lock_guard<std::recursive_mutex> g(m_lock);
                for (auto& it : m_items)
                    if (it->kind == kind && it->key == key && it->keyText == keyText) {
                        copy = *it;
                        break;
                    }
            }
            if (kind == 23) {
                const tagNotifier notice = BuildNoticeNotifier(copy.packet, key);
                PopupNotifier(&notice, nullptr);
            } else {
                PopupNotifier(nullptr, &copy);
            }
        }
        m_session.SetTrayStatus(true, GetTrayBlinkState(kind, key));
        tagStatusBlock unread{0, CountUnread()};
        m_session.HostMsg(QZ_MESSAGE_IMAPPCOUNT, 0, &unread);
    }
}

// Mode 0 opens an online line, mode 1 the leave messages, and -1 whichever the front of the list
// calls for.
void WaitingList::ShowWaitingMsg(int mode) {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // The first item of an offline or unread kind decides; others are passed over. Offline
        // lines that were already shown lead to mode 0. If no item decides, the mode set by the
        // last added line stays.
        for (auto& it : m_items) {
            if (IsOfflineKind(it->kind)) {
                m_waitMode = m_offlineShown ? 0 : 1;
                break;
            }
            if (IsUnreadKind(it->kind)) {
                m_waitMode = 0;
                break;
            }
        }
    }
    if (mode == 0 || (mode == -1 && m_waitMode == 0)) OpenOnlineMsg();
    else if (mode == 1 || (mode == -1 && m_waitMode == 1)) OpenLeaveMsgDlg();
    AfterPopMsg();
}

// Opens the conversation of the first unread item, which is the one with the latest arrival. Its
// values are copied out so that the lock is free when the window is opened.
void WaitingList::OpenOnlineMsg() {
    uint32_t kind = 0, key = 0;
    std::string keyText, cmd;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (auto& it : m_items)
            if (IsUnreadKind(it->kind)) {
                kind = it->kind;
                key = it->key;
                keyText = it->keyText;
                cmd = it->packet.GetCmd();
                break;
            }
    }
    // Kind 0 means nothing unread was found. A line with neither key nor text names no
    // conversation; a join request is let through because it can do without a key.
    if (kind == 0 || (cmd != "JOIN_GROUP" && key == 0 && keyText.empty())) {
        TalkhubLog().info("OpenOnlineMsg(). PKey is null");
        return;
    }
    switch (kind) {
    case 1: case 4: case 6: case 7: case 8: case 26: OpenUserMsg(key, true); break;
    case 9: case 11: OpenGroupMsg(key, true); break;
    case 14: case 16: OpenTempGroupMsg(key, true); break;
    case 19: OpenBroadMsg(key, true); break;
    case 21: OpenSmsMsg(keyText, true); break;
    case 23: OpenB2BMsg(0, true); break;
    case 24: OpenJoinGroup(key); break;
    default: break;
    }
}

// Takes the lines of one key whose kind lies in the range, both ends included. Kind 26 lies
// outside the range of the user kinds and has to be asked for separately.
std::vector<tagWaitPopMsg> WaitingList::Take(uint32_t key, uint32_t firstKind, uint32_t lastKind, bool extraKind26) {
    return TakeIf([&](const tagWaitPopMsg& item) {
        return item.key == key && (InRange(item.kind, firstKind, lastKind) || (extraKind26 && item.kind == 26));
    });
}

// Moves the picked lines out of the list, in list order, and deletes their stored rows. The caller
// then holds the only queued copy: a line it drops does not come back with ReadWaitMsg. The
// predicate runs under the lock and should be quick.
std::vector<tagWaitPopMsg> WaitingList::TakeIf(const std::function<bool(const tagWaitPopMsg&)>& pick) {
    std::vector<tagWaitPopMsg> out;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (pick(**it)) {
            // Lines queued without a store row lack this id and just leave the list.
            if ((*it)->packet.HasAttrib("local_msg_id") && Db())
                Db()->DeleteWaitMsg(static_cast<int>((*it)->packet.GetAttribUL("local_msg_id")));
            out.push_back(std::move(**it));
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// Gives taken lines to the chat manager or, without show, discards them. The file kinds differ
// between conversation classes, so each caller passes its own test.
void WaitingList::HandOver(uint32_t event, std::vector<tagWaitPopMsg>& items, bool show,
                           bool (*isFileOffer)(uint32_t kind)) {
    for (auto& item : items) {
        // Done for shown and discarded calls alike: InitReceive binds this to the client's
        // StopRing, so the ringing ends in both cases.
        if (item.kind == 26 && item.packet.GetCmd() == "CALL" && m_callTaken) m_callTaken(item.key);
        if (show) {
            ChatEvent(event, &item.packet);
        } else if (isFileOffer(item.kind)) {
            // The offer is refused: the server need not keep the file.
            SendDownloadOverPacket(m_session, item.packet.GetAttribUL("fileid"));
        }
    }
}

void WaitingList::OpenUserMsg(uint32_t user, bool show) {
    TalkhubLog().debug("OpenUserMsg(UserID : %u, ShowDlg = %d)", user, show ? 1 : 0);
    // The window is asked for before the lines are taken, so it can be there when HandOver
    // delivers them.
    if (show && !WindowOpen(CHATMSG_HAS_USERMSGDLG, user)) m_window.WindowMessage(WM_IM_OPEN_USER, user, 0);
    // Collected under the lock, handed over after it: a chat window may add lines meanwhile.
    std::vector<tagWaitPopMsg> items = Take(user, 1, 8, true);
    HandOver(CHATMSG_USER_CMDPACKET, items, show, [](uint32_t k) { return k >= 3 && k <= 5; });
}

void WaitingList::OpenTempGroupMsg(uint32_t group, bool show) {
    TalkhubLog().notice("OpenTempGroupMsg(ulGroupID : %u, ShowDlg = %d)", group, show ? 1 : 0);
    if (show && !WindowOpen(CHATMSG_HAS_TEMPGROUPMSGDLG, group)) {
        // Unlike a user's lines, these stay in the list for now; CheckWaitpopMsg delivers them on
        // a tick that finds the window open.
        m_window.WindowMessage(WM_IM_OPEN_TEMPGROUP, group, 0);
        return;
    }
    std::vector<tagWaitPopMsg> items = Take(group, 14, 18, false);
    HandOver(CHATMSG_TEMPGROUP_CMDPACKET, items, show, [](uint32_t k) { return k == 15 || k == 16 || k == 18; });
}

// The timer's step: drops outdated typing states, then delivers the first conversation whose
// window is open. It reads a snapshot of kinds and keys, because asking for windows under the lock
// would hold up threads that add lines.
bool WaitingList::CheckWaitpopMsg() {
    TalkhubLog().debug("CYXMeetingDlg::CheckWaitpopMsg begin");
    std::vector<std::pair<uint32_t, uint32_t>> candidates;  // kind, key
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (auto& it : m_items) candidates.emplace_back(it->kind, it->key);
    }
    // A typing state waits for the window it was meant for; when that window closed before this
    // tick it means nothing any more, and left waiting it would hide the partner's next line.
    std::set<uint32_t> closed;
    // A partner already known to have no window is not asked about again.
    for (auto [kind, key] : candidates)
        if (kind == 8 && !closed.count(key) && !WindowOpen(CHATMSG_HAS_USERMSGDLG, key)) closed.insert(key);
    // Other lines of kind 8 stay, since only typing states are picked. Tray and counts are
    // refreshed only if something was removed.
    if (!closed.empty() &&
        !TakeIf([&](const tagWaitPopMsg& it) { return it.kind == 8 && closed.count(it.key) && IsTypingState(it.packet); })
             .empty())
        AfterPopMsg();
    for (auto [kind, key] : candidates) {
        const int cls = KindClass(kind);
        if (cls == 0 && WindowOpen(CHATMSG_HAS_USERMSGDLG, key)) {
            OpenUserMsg(key, true);
        } else if (cls == 1 && WindowOpen(CHATMSG_HAS_GROUPMSGDLG, key)) {
            OpenGroupMsg(key, true);
        } else if (cls == 2 && WindowOpen(CHATMSG_HAS_TEMPGROUPMSGDLG, key)) {
            OpenTempGroupMsg(key, true);
        } else if (cls == 3 && m_views->HasBroadcastWindow(key)) {
            OpenBroadMsg(key, true);
        } else if (kind == 23 && m_views->SystemMsgWindowVisible()) {
            OpenB2BMsg(0, true);
        } else {
            continue;  // short messages wait for their window's own request
        }
        AfterPopMsg();
        TalkhubLog().debug("CYXMeetingDlg::CheckWaitpopMsg end");
        // One conversation per tick: its delivery has changed the list, so the snapshot is
        // outdated. The rest follow on the next ticks.
        break;
    }
    return false;
}

// Opens a conversation, or with show false discards its lines. The class numbers are those of
// KindClass; an unknown class is logged and only tray and counts are refreshed.
void WaitingList::OnConversation(const tagConversation* conv, bool show) {
    if (!conv) return;
    switch (conv->cls) {
    case 0: OpenUserMsg(conv->id, show); break;
    case 1: OpenGroupMsg(conv->id, show); break;
    case 2: OpenTempGroupMsg(conv->id, show); break;
    case 3: OpenBroadMsg(conv->id, show); break;
    case 4: OpenSmsMsg(conv->keyText, show); break;
    default: TalkhubLog().info("conversation class %d is none", conv->cls); break;
    }
    AfterPopMsg();
}

void WaitingList::ClearAllLeaveMsg() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    TalkhubLog().info("ClearAllLeaveMsg");
    // The offline kinds plus kind 3, which IsOfflineKind leaves out. Only the list in memory
    // changes here; the stored rows stay.
    static const std::set<uint32_t> kinds{2, 3, 5, 10, 12, 17, 18, 20, 22};
    std::erase_if(m_items, [](const auto& it) { return kinds.count(it->kind) != 0; });
}

// Runs at sign-out. Stored rows are kept, so ReadWaitMsg can bring those lines back, and the
// arrival counter goes on from its last value.
void WaitingList::Clear() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_items.clear();
    m_offlineShown = false;
    m_offlineBlink = false;
}

// Picks the tray state for a line. Each offline kind gives 7, the same state AfterPopMsg sets for
// offline lines; an unlisted kind gives 12.
int WaitingList::GetTrayBlinkState(uint32_t kind, uint32_t key) {
    switch (kind) {
    case 1: case 4: case 6: case 7: case 8: case 26: {
        tagUserInfo user;
        // 6 needs a user found in the store with a non-zero sex; a failed lookup gives 5 just like
        // a zero.
        return Db() && Db()->GetUserInfo(key, user, false) && user.sex != 0 ? 6 : 5;
    }
    case 2: case 5: case 10: case 12: case 17: case 18: case 20: case 22: return 7;
    case 9: case 11: case 24: return 8;
    case 14: case 16: return 9;
    case 19: case 23: return 10;
    case 21: return 11;
    default: return 12;
    }
}

// To be called after each change that takes lines away: it sends both counts to the host, stops
// the timer on an empty list and sets the tray anew.
void WaitingList::AfterPopMsg() {
    TalkhubLog().debug("AfterPopMsg");
    tagStatusBlock unread{0, CountUnread()};
    tagStatusBlock offline{1, CountOffline()};
    m_session.HostMsg(QZ_MESSAGE_IMAPPCOUNT, 0, &unread);
    m_session.HostMsg(QZ_MESSAGE_IMAPPCOUNT, 0, &offline);
    std::vector<std::pair<uint32_t, uint32_t>> items;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (auto& it : m_items) items.emplace_back(it->kind, it->key);
    }
    if (items.empty()) m_session.KillTimer(TIMER_WAITPOP);
    // The first item that may blink wins, so the newest conversation decides the tray state.
    for (auto [kind, key] : items) {
        if (IsOfflineKind(kind)) {
            // Offline lines already shown are passed over, so that an unread line behind them can
            // still blink.
            if (m_offlineShown) continue;
            m_session.SetTrayStatus(true, 7);
            m_offlineBlink = true;
            return;
        }
        if (IsUnreadKind(kind)) {
            m_session.SetTrayStatus(true, GetTrayBlinkState(kind, key));
            m_offlineBlink = false;
            return;
        }
    }
    // Reached when no item calls for a blink, an empty list included.
    m_session.HostMsg(QZ_MESSAGE_TRAY, 2, nullptr);
    m_offlineBlink = false;
}

// Puts the stored lines of this login back into the list. The row holds the kind and the packet
// but not the key, so the key is worked out again from the packet according to the kind.
void WaitingList::ReadWaitMsg() {
    // Stopping its own timer makes this a single run per start.
    m_session.KillTimer(TIMER_READ_WAITING);
    std::list<tagWaitMsg> rows;
    if (!Db() || !Db()->SelectWaitMsg(m_session.LoginId(), rows)) return;
    uint32_t notices = 0;
    for (tagWaitMsg& row : rows) {
        const uint32_t kind = static_cast<uint32_t>(row.msgtype);
        const CCmdPacket& p = row.packet;
        // Kinds run from 1 to 26. A negative stored value becomes a huge unsigned one and is
        // refused here too.
        if (p.GetCmd().empty() || kind == 0 || kind > 26) {
            TalkhubLog().error("ReadWaitMsg: stored line %d (kind %u) does not read, skipped", row.msgid, kind);
            continue;
        }
        uint32_t key = 0;
        std::string keyText;
        bool notifier = true;
        switch (kind) {
        case 1: case 2: case 6: case 7: case 8: case 19: case 20: key = p.GetFromUID(); break;
        // Of these three only kind 4 may pop up a notifier; kinds 3 and 5 are queued quietly. The
        // two groups of "recipient" kinds below work alike, with 11 and 16.
        case 3: case 4: case 5: key = p.GetAttribUL("sender"); notifier = kind == 4; break;
        case 9: case 10: case 14: case 17: key = p.GetAttribUL("groupid"); break;
        case 11: case 12: case 13: key = p.GetAttribUL("recipient"); notifier = kind == 11; break;
        case 15: case 16: case 18: key = p.GetAttribUL("recipient"); notifier = kind == 16; break;
        case 21: case 22: keyText = p.GetAttrib("userphone"); break;
        // Notices have no conversation of their own, so they are numbered 1, 2, 3 and so on. That
        // also gives them the non-zero key OpenOnlineMsg asks for.
        case 23: key = ++notices; break;
        default: break;
        }
        // A kind 4 line without a sender attribute falls back to the packet's sender; with key 0
        // OpenOnlineMsg would refuse to open it.
        if (kind == 4 && key == 0 && keyText.empty()) key = p.GetFromUID();
        TalkhubLog().debug("ReadWaitMsg(FromUID = %u, Msgtype = %u)", key, kind);
        AddCmdPacketToVector(p, key, keyText, kind, notifier, false);
    }
}

// Counts lines, not conversations. Kinds above 22 are all included, so a line of kind 25 counts
// here although IsUnreadKind does not name it.
int WaitingList::CountUnread() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const auto& it) {
        const uint32_t k = it->kind;
        return k < 2 || k > 22 || k == 4 || k == 6 || k == 7 || k == 8 || k == 9 || k == 11 || k == 14 ||
               k == 16 || k == 19 || k == 21;
    }));
}

int WaitingList::CountOffline() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return static_cast<int>(
        std::count_if(m_items.begin(), m_items.end(), [](const auto& it) { return IsOfflineKind(it->kind); }));
}

// Returns copies, which the caller can read without the lock while the list changes.
std::vector<tagWaitPopMsg> WaitingList::Items() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<tagWaitPopMsg> out;
    for (auto& it : m_items) out.push_back(*it);
    return out;
}

uint64_t WaitingList::ArrivalCounter() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_counter;
}

// The IM client object.

CIMCImpl::CIMCImpl(TalkhubModule& module, ImSession& session, IModuleWindow& window, WaitingList& waiting)
    : m_module(module), m_session(session), m_window(window), m_waiting(waiting) {}

int CIMCImpl::ChatEvent(uint32_t kind, uint32_t id) {
    CIMManager* m = m_session.Manager();
    // The chat manager gets the address of this call's own copy of the id, which ends with the
    // call.
    return m ? m->SendToChatMsgManager(kind, &id, nullptr) : 0;
}

// Acknowledges a line to the server once the store reports its writes as durable. The kind, 1 to
// 3, selects the namespace. True means the acknowledgement was sent or, with a store, only
// scheduled; a msgid of 0 cannot be acknowledged and gives false.
bool CIMCImpl::SendOk(uint32_t msgid, uint32_t groupid, int kind) {
    TalkhubLog().info("SendOk(GroupID = %u, MsgID = %u)", groupid, msgid);
    static const char* const xns[] = {"XNS_IM", "XNS_GROUP", "XNS_TEMP_GROUP"};
    if (msgid == 0 || kind < 1 || kind > 3 || !m_session.Manager()) return false;
    CCmdPacket ok(xns[kind - 1], "SEND_OK", 0, 0);
    ok.PutAttribUL("msgid", msgid);
    if (groupid) ok.PutAttribUL("groupid", groupid);
    TalkhubLog().notice("CYXMeetingDlg::SendOk(%s, msgid %u, groupid %u)", xns[kind - 1], msgid, groupid);
    CDBManager* db = Db();
    // Without a store there is no write to wait for.
    if (!db) return m_session.Manager()->SendPacket(ok);
    // The callback may run after this object is gone, so it tests the weak pointer before it
    // touches any member.
    std::weak_ptr<int> alive = m_alive;
    db->WhenDurableOnMainThread([this, alive, ok](bool durable) {
        if (alive.expired()) return;
        // A line whose row did not reach the disk stays with the server, which sends it again.
        if (!durable) {
            TalkhubLog().error("SendOk: msgid %u is not acknowledged, its row was not stored", ok.GetAttribUL("msgid"));
            return;
        }
        // The manager is asked for again, as the session may have lost it while the write was
        // pending.
        if (CIMManager* m = m_session.Manager()) m->SendPacket(ok);
    });
    return true;
}

// Remembers a line by its conversation id and msgid, and returns false for a repeat. OnMessage
// passes the group id as sender for group lines. A msgid of 0 identifies nothing, so such a line
// counts as new.
bool CIMCImpl::FirstArrival(uint32_t sender, uint32_t msgid) {
    if (msgid == 0) return true;
    if (!m_seen.insert({sender, msgid}).second) return false;
    m_seenOrder.emplace_back(sender, msgid);
    // Entry 4097 pushes out the oldest one. It leaves m_windowAcks too, so that set cannot keep
    // lines the seen list has forgotten.
    if (m_seenOrder.size() > kSeenLimit) {
        m_windowAcks.erase(m_seenOrder.front());
        m_seen.erase(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
    return true;
}

void CIMCImpl::PlayMsgSound(uint32_t groupid) {
    // A shielded group makes no sound.
    if (Db() && Db()->IsShieldGroup(0, groupid)) return;
    PlayMsgSound();
}

void CIMCImpl::PlayMsgSound() {
    const tagUserSetting& s = m_session.UserSetting();
    // Both the general sound switch and the one for messages must be on.
    if (!s.enableSound || !s.enableSoundMsg) return;
    if (m_sound) m_sound->Play(s.soundMsg);
}

// The way of each incoming line: a repeat is answered and dropped; a new one goes to its open
// window through the waiting list, or waits as a stored line with a notifier. The acknowledgement
// comes last, unless the window has taken it over. The packet is a copy of its own, which the
// waiting list copies again.
void CIMCImpl::OnMessage(uint32_t sender, CCmdPacket packet) {
    TalkhubLog().notice("CIMCImpl::OnMessage(UserID : %u)", sender);
    const uint32_t groupid = packet.GetAttribUL("groupid");
    const uint32_t msgid = packet.GetAttribUL("msgid");
    const uint32_t offlineflag = packet.GetAttribUL("offlineflag");
    const std::string cmd = packet.GetCmd();
    TalkhubLog().notice("Cmd : %s", cmd.c_str());
    const int ackKind = groupid ? 3 : 1;
    // msgids are told apart per group, or per sender outside a group, so the same number from two
    // senders makes two lines.
    const std::pair<uint32_t, uint32_t> line{groupid ? groupid : sender, msgid};
    // A repeat of a line already taken is acknowledged again and goes no further; one whose
    // first copy waits in its window to be stored is acknowledged by the window.
    if (!FirstArrival(line.first, msgid)) {
        TalkhubLog().info("OnMessage: line %u of %u arrived again", msgid, sender);
        if (!m_windowAcks.count(line)) SendOk(msgid, groupid, ackKind);
        return;
    }
    // Offline lines are known by their command or by a non-zero offlineflag, and then take kind 2
    // or 17 instead of 1 or 14.
    const bool offline = cmd == "FETCH_LEAVEWORD" || offlineflag != 0;
    const bool liveTemp = cmd == "TEMP_GROUP_MSG" && !offline;
    const bool liveUser = cmd == "MESSAGE" && !offline;
    const bool autoreply = packet.GetAttribUL("autoreply") == 1;
    // The open window stores the line and then acknowledges it (an automatic reply is never
    // stored: acknowledged here).
    auto toWindow = [&](uint32_t key, uint32_t kind) {
        // No notifier and no store row: the timer's next tick finds the window open and hands the
        // line over.
        m_waiting.AddCmdPacketToVector(packet, key, {}, kind, false, false);
        if (autoreply || msgid == 0) return;
        // Marks the line as the window's to acknowledge, so neither the end of OnMessage nor a
        // repeat sends SendOk for it.
        m_windowAcks.insert(line);
    };
    if (groupid) {
        if (ChatEvent(CHATMSG_HAS_TEMPGROUPMSGDLG, groupid) == 1) {
            if (liveTemp) toWindow(groupid, 14);
            else if (offline) toWindow(groupid, 17);
        } else if (!(Db() && Db()->IsShieldGroup(0, groupid))) {
            // Reached for groups that are not shielded. A shielded one without a window keeps no
            // line, but the line is still acknowledged below, so the server does not go on sending
            // it.
            if (liveTemp) m_waiting.AddCmdPacketToVector(packet, groupid, {}, 14, true, true);
            else if (offline) m_waiting.AddCmdPacketToVector(packet, groupid, {}, 17, true, true);
        }
    } else {
        // Never an answer to an automatic reply: two away clients would answer each other.
        if (liveUser && !autoreply) CheckAutoReply(sender, 1);
        // Opened before the window test below, so the line can go straight to that window.
        if (packet.GetAttribUL("msgtype") == 9) m_window.WindowMessage(WM_IM_OPEN_USER, sender, 0);
        if (ChatEvent(CHATMSG_HAS_USERMSGDLG, sender) == 1) {
            CIMManager* m = m_session.Manager();
            CHATMSGManager* chat = m ? m->ChatManager() : nullptr;
            if (autoreply && chat && chat->IsUserMsgDlgFlag(sender)) {
                // This automatic reply is acknowledged but not shown, and it makes no sound.
                SendOk(msgid, groupid, ackKind);
                return;
            }
            if (offline) toWindow(sender, 2);
            else if (liveUser) toWindow(sender, 1);
        } else {
            // The row is written before SendOk is called, which makes the acknowledgement wait for
            // it.
            if (offline) m_waiting.AddCmdPacketToVector(packet, sender, {}, 2, true, true);
            else if (liveUser) m_waiting.AddCmdPacketToVector(packet, sender, {}, 1, true, true);
        }
    }
    // Stored as a waiting line, or not kept: acknowledged once what was queued is on disk.
    if (!m_windowAcks.count(line)) SendOk(msgid, groupid, ackKind);
    // Offline lines may come many at a time and stay silent.
    if (!offline) PlayMsgSound(groupid);
}

// Answers only if the setting is on, the own status is 1 or 2 and the sender is in the store with
// status 0. OnMessage passes kind 1.
void CIMCImpl::CheckAutoReply(uint32_t sender, uint32_t kind) {
    const tagUserInfo me = m_module.LocalUser();
    if (!m_session.UserSetting().isAutoReply || (me.status != 1 && me.status != 2)) return;
    tagUserInfo from;
    if (!Db() || !Db()->GetUserInfo(sender, from, false) || from.status != 0) return;
    if (kind == 1 || kind == 3 || kind == 4 || kind == 7) SendAutoReply(sender);
}

void CIMCImpl::SendAutoReply(uint32_t receiver) {
    const tagUserInfo me = m_module.LocalUser();
    CIMManager* m = m_session.Manager();
    if (!m) return;
    CCmdPacket p("XNS_IM", "MESSAGE", me.userid, receiver);
    p.PutAttrib("depart", me.depart);
    p.PutAttrib("username", me.realname);
    p.PutAttrib("msg", m_session.UserSetting().autoReply);
    // The mark by which the receiver's OnMessage knows not to answer in turn.
    p.PutAttribUL("autoreply", 1);
    TalkhubLog().info("SendAutoReply(%u)", receiver);
    m->SendPacket(p);
}

// OnMessage knows a leave word by its FETCH_LEAVEWORD command, so it needs no path of its own.
void CIMCImpl::OnFetchLeaveWord(uint32_t sender, CCmdPacket& packet) { OnMessage(sender, packet); }

// Opens a chat window for answer 2 only, and only if the user is in the store with an account and
// has no window yet.
void CIMCImpl::OnRequestAsk(int16_t ret, uint32_t userid) {
    if (ret != 2 || !Db()) return;
    tagUserInfo user;
    if (!Db()->GetUserInfo(userid, user, false) || user.account.empty()) return;
    if (ChatEvent(CHATMSG_HAS_USERMSGDLG, userid) == 1) return;
    CIMManager* m = m_session.Manager();
    if (!m) return;
    uint32_t id = userid;
    bool flag = false;
    m->SendToChatMsgManager(CHATMSG_OPEN_USERMSGDLG, &id, &flag);
}

// The other roads come with their own steps.
void CIMCImpl::DownloadUserFace(uint32_t userid) { m_session.DownloadUserFace(userid); }
void CIMCImpl::OnSetTheme(uint32_t userid, const std::string& theme) {
    if (m_picker) m_picker->OnSetTheme(userid, theme);
}
// Null until a picker has been set; InitReceive therefore asks for it at each use.
IDlgMultiUserNotify* CIMCImpl::PickerNotify() { return m_picker; }
void CIMCImpl::OnOfflineSms(CCmdPacket& packet) {
    // A short message has no user id, so the key is 0 and the phone number in keyText names the
    // conversation.
    m_waiting.AddCmdPacketToVector(packet, 0, packet.GetAttrib("userphone"), 22, true, true);
    // Each message taken in is followed by a further request for offline ones.
    if (CIMManager* m = m_session.Manager()) m->Requests().SendGetOfflineSms();
}
// A chat window's request: the card beside the window's screen rectangle, its top at y.
void CIMCImpl::ShowUserCard(const tagUserInfo& user, intptr_t x, intptr_t y, intptr_t cx, intptr_t cy, intptr_t) {
    if (m_picker) m_picker->ShowUserCardBeside(user, QRect(int(x), int(y), int(cx), int(cy)), int(y));
}

}  // namespace talkhub

#include "talkhub/ImModuleWindow.h"

#include "DlgAllGroup.h"
#include "talkhub/ModuleSounds.h"
#include "DlgRsvCard.h"
#include "NoticeViews.h"
#include "DlgMobileMsg.h"
#include "SnsPopups.h"

namespace talkhub {

// Builds the receiving side once the session exists, since nearly every object here is given a
// reference to it. Objects that take another one by reference or raw pointer are created after it,
// and this window owns them all. The timers and handlers come last, when what they call is in
// place.
void ModuleWindow::InitReceive() {
    m_waiting = std::make_unique<WaitingList>(*m_session, *this);
    // The client keeps a reference to the waiting list, so the list has to be made first.
    m_client = std::make_unique<CIMCImpl>(m_module, *m_session, *this, *m_waiting);
    m_sounds = std::make_unique<CModuleSounds>();
    m_client->SetSoundPlayer(m_sounds.get());
    m_session->SetReceiveRoad(m_waiting.get(), m_client.get());
    // HandOver reports a taken call here, whether it was opened or discarded.
    m_waiting->OnCallTaken([this](uint32_t caller) { m_client->StopRing(caller); });
    m_waiting->OnJoinGroup([this](const CCmdPacket& p) { m_client->OnJoinGroupCmd(p); });
    m_account = std::make_unique<AccountRequests>(m_module, *m_session);
    m_account->Install();
    org::tagCardRoad cards;
    cards.query = [this](int id, void* in, void* out) { return m_module.QueryContact(id, in, out); };
    cards.addContact = [this](const tagContactInfo& c) { return m_account->SendAddContactInfo(c); };
    cards.popupClosed = [this](uint32_t sender) {
        if (m_account) m_account->CardPopupClosed(sender);
    };
    cards.pickReceivers = [this](QWidget* over, std::list<tagUserInfo>& receivers) {
        return m_client && m_client->ChooseCardReceivers(over, receivers);
    };
    m_cardViews = std::make_unique<org::CCardViews>(*m_session, std::move(cards));
    m_accountViews.SetCards(m_cardViews.get());
    m_account->SetViews(&m_accountViews);
    // Made before the notice views, which take its raw pointer.
    m_notifier = std::make_unique<NotifierView>([this](const tagNotifier& r) { m_waiting->OnNotifierClick(r); });
    m_noticeViews = std::make_unique<history::CNoticeViews>(*m_session, m_notifier.get());
    // The picker's notification is looked up when a composer asks for it.
    m_noticeViews->SetBroadcastPicker([this](const org::CDlgBroadcast::DepartMap& d,
                                             const org::CDlgBroadcast::GroupMap& g,
                                             const org::CDlgBroadcast::UserMap& u, org::CDlgBroadcast::tagPick& out) {
        return org::MakeBroadcastPicker(*m_session, m_client->PickerNotify(), nullptr)(d, g, u, out);
    });
    m_noticeViews->SetNameByMobile([this](const std::string& phone) {
        return QString::fromStdU16String(m_client->GetNameByMobile(phone));
    });
    m_noticeViews->SetContactLookup([this](const std::string& phone, tagContactInfo& contact) {
        const std::u16string number = QString::fromStdString(phone).toStdU16String();
        // The query takes its input as an untyped, non-const pointer; it points to the local
        // number, which lives until the call returns.
        return m_module.QueryContact(3030, const_cast<std::u16string*>(&number), &contact) != 0;
    });
    m_snsPopups = std::make_unique<history::CSnsPopups>();
    m_smsViews = std::make_unique<history::CMobileMsgViews>(*m_session);
    m_accountViews.SetMobileMsg(m_smsViews.get());
    m_groupLeave = std::make_unique<GroupLeaveViews>(*m_session);
    m_accountViews.SetGroups(m_groupLeave.get());
    // The composer of a number that belongs to no user, with the number typed in.
    m_noticeViews->SetNumberReply([this](const std::string& number) {
        m_smsViews->OpenMobileMsgDlg(3, history::CDlgMobileMsg::NO_TARGET, number);
    });
    // CheckWaitpopMsg uses these views without a null test, so they must be set before the timer
    // can tick.
    m_waiting->SetViews(m_noticeViews.get());
    m_notifier->SetJoinGroupView([this](const tagJoinGroupPopup& popup) {
        org::ShowJoinGroupPopup(popup, [this](uint32_t user, uint32_t group, uint32_t rec) {
            return m_client && m_client->SendJoinGroupAck(user, group, rec);
        });
    });
    m_session->RegisterHandler(CTaskbarNotifier::WM_NOTIFIER_CLICK, [this](uintptr_t w, intptr_t) -> intptr_t {
        // The message carries a pointer to the sender's notifier data, which is read during this
        // call; null is ignored.
        if (w) m_waiting->OnNotifierClick(*reinterpret_cast<const tagNotifier*>(w));
        return 0;
    });
    m_session->RegisterTimer(TIMER_LEAVEMSG, [this] {
        // The reminder sounds only if RemindOffline returns true.
        if (m_waiting->RemindOffline()) m_client->PlayMsgSound();
    });
    m_session->RegisterTimer(TIMER_WAITPOP, [this] { m_waiting->CheckWaitpopMsg(); });
    m_session->RegisterTimer(TIMER_READ_WAITING, [this] {
        m_waiting->ReadWaitMsg();
        // ReadWaitMsg only adds lines, so tray and both counts are refreshed once afterwards. The
        // offline reminder is started last, when the stored lines are in the list.
        m_waiting->AfterPopMsg();
        m_session->SetTimer(TIMER_LEAVEMSG, 3000);
    });
    m_session->OnSignOut([this] { m_waiting->Clear(); });
    m_session->RegisterHandler(WM_IM_OPEN_CONVERSATION, [this](uintptr_t w, intptr_t) -> intptr_t {
        // Opening and discarding share one path and differ only in the flag. OnConversation tests
        // the pointer for null itself.
        m_waiting->OnConversation(reinterpret_cast<const tagConversation*>(w), true);
        return 0;
    });
    m_session->RegisterHandler(WM_IM_DISCARD_CONVERSATION, [this](uintptr_t w, intptr_t) -> intptr_t {
        m_waiting->OnConversation(reinterpret_cast<const tagConversation*>(w), false);
        return 0;
    });
    m_session->RegisterHandler(WM_IM_ADD_NOTICE, [this](uintptr_t w, intptr_t l) -> intptr_t {
        // The packet comes by address in the second parameter; without one there is no notice to
        // add.
        if (l) m_waiting->AddNotice(static_cast<uint32_t>(w), *reinterpret_cast<const CCmdPacket*>(l));
        return 0;
    });
    m_session->RegisterHandler(WM_IM_SETWINDOWTOP, [](uintptr_t w, intptr_t) -> intptr_t {
        OnMessageSetWindowTop(reinterpret_cast<QWidget*>(w));
        return 0;
    });
    m_session->RegisterHandler(WM_IM_SHOWUNREAD, [this](uintptr_t, intptr_t) -> intptr_t {
        // The three messages differ in the mode: 0 for unread lines, 1 for offline ones, -1 to let
        // the list decide.
        m_waiting->ShowWaitingMsg(0);
        return 0;
    });
    m_session->RegisterHandler(WM_IM_SHOWOFFLINE, [this](uintptr_t, intptr_t) -> intptr_t {
        m_waiting->ShowWaitingMsg(1);
        return 0;
    });
    m_session->RegisterHandler(WM_IM_SHOWMSG, [this](uintptr_t, intptr_t) -> intptr_t {
        m_waiting->ShowWaitingMsg(-1);
        return 0;
    });
}

}  // namespace talkhub
