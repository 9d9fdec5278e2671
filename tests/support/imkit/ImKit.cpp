/*
 * Supplies the recording doubles that the window and client tests run against. FakeHost answers
 * queries from tables filled by the test and logs queries, sets and messages, while the chat
 * manager, client, window and link doubles note what they are called with. Each double guards its
 * records with a mutex, and test hooks run with that mutex free, so they may call back into the
 * object. Untyped in and out pointers are cast according to target and id, so a caller must pass
 * exactly the type the matching branch expects.
 */
#include "ImKit.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>

#include <QString>

#include <QWidget>

#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"

namespace imkit {

void Journal::Add(std::string line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(std::move(line));
}

std::vector<std::string> Journal::Lines() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
}

size_t Journal::Count(const std::string& line) const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    // Adds the result of a whole-line comparison, so "SetTimer 1" does not count "SetTimer 1 50";
    // Starting() is there for that.
    for (auto& l : m_lines) n += l == line;
    return n;
}

std::vector<std::string> Journal::Starting(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start of the line. The prefix "SetTimer 1" also
    // finds "SetTimer 10 50", so end it with a space to pin the argument.
    for (auto& l : m_lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

void Journal::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.clear();
}

// FakeHost

void FakeHost::SetInt(int id, int value) {
    std::lock_guard<std::mutex> g(m_lock);
    m_ints[id] = value;
}

void FakeHost::SetText(int id, const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_texts[id] = text;
}

void FakeHost::SetPermission(int item, int value) {
    std::lock_guard<std::mutex> g(m_lock);
    // Items that were not set still count as answered in Query, with the value 0.
    m_permissions[item] = value;
}

void FakeHost::SetUser(const tagUserInfo& user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_user = user;
}

void FakeHost::SetKindText(int id, int kind, const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    // Keyed by id and kind together, so one id can hold several texts. Query looks here only for a
    // kind other than 0.
    m_kindTexts[{id, kind}] = text;
}

void FakeHost::OnModuleMsg(std::function<int(tagModuleMsg*)> handler) {
    std::lock_guard<std::mutex> g(m_lock);
    m_handler = std::move(handler);
}

std::vector<FakeHost::Call> FakeHost::Queries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_queries;
}

std::vector<FakeHost::Call> FakeHost::Sets() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sets;
}

void FakeHost::KeepSent(bool keep) {
    std::lock_guard<std::mutex> g(m_lock);
    // Turning this off stops further copies but keeps those already taken.
    m_keepSent = keep;
}

std::vector<FakeHost::SentMsg> FakeHost::Sent() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
}

tagUserInfo FakeHost::User() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_user;
}

void FakeHost::OnQuery(std::function<void(int id)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_queryHook = std::move(hook);
}

namespace {
// SQL LIKE with "%" only.
bool LikeMatch(const std::string& text, const std::string& pattern) {
    // `star` remembers the last "%" and `mark` the text position from which the rest of the
    // pattern was last tried, so a mismatch can go back there without recursion.
    size_t t = 0, p = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p, ++t;
        } else if (star != std::string::npos) {
            // Lets the last "%" take one more character and tries again. For "xab" against "%ab",
            // 'x' fails against 'a', mark goes to 1, and "ab" then matches to the end.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Pattern left over after trailing "%" signs means no match: "a" against "ab" stops with p at
    // 1 of 2.
    return p == pattern.size();
}
}  // namespace

// Returns 1 when a table had an answer and 0 otherwise, and logs the query in both cases. The
// first branch that fits target, id and pointers handles it; when none answers, a single-value
// `out` stays untouched.
int FakeHost::Query(const char* target, int id, void* in, void* out) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hook = m_queryHook;
    }
    // Called before the lock is taken again, so the hook can change the tables and this same query
    // sees the change.
    if (hook) hook(id);
    std::lock_guard<std::mutex> g(m_lock);
    Call call;
    call.target = target ? target : "";
    call.id = id;
    // For these ids `in` points at an int. For others it may be of another type, so it is not read
    // into the log.
    const bool intIn = id == QZ_PARAM_PERMISSION || id == QZ_PARAM_MICROBLOG || id == QZ_PARAM_RVS;
    if (intIn && in) call.inInt = *static_cast<const int*>(in);
    bool answered = false;
    if (call.target == QZ_IM_MODULE_NAME && out && id == QZ_IMQ_USERINFO && in) {
        // An unknown user id is left unanswered rather than given an empty user.
        if (auto it = m_imUsers.find(*static_cast<const uint32_t*>(in)); it != m_imUsers.end()) {
            *static_cast<tagUserInfo*>(out) = it->second;
            answered = true;
        }
    } else if (call.target == QZ_IM_MODULE_NAME && out && id == QZ_IMQ_CLIENT) {
        // The caller receives the stored pointer itself; with none set, the query goes unanswered.
        if (m_pickerNotify) {
            *static_cast<void**>(out) = m_pickerNotify;
            answered = true;
        }
    } else if (call.target == QZ_IM_MODULE_NAME && out && (id == QZ_IMQ_STAMP_CONTACT || id == QZ_IMQ_STAMP_NOTE)) {
        // The IM module's time stamps, from the integer table.
        if (auto it = m_ints.find(id); it != m_ints.end()) {
            *static_cast<uint32_t*>(out) = static_cast<uint32_t>(it->second);
            answered = true;
        }
    } else if (call.target == "contact" && in && out && id == 3029) {
        // The address book's search: "chinesename", "emailaddr" or "mobilephone" holding the
        // pattern ("%" any run), the ones beginning with it first.
        const std::string pattern = QString::fromStdU16String(*static_cast<const std::u16string*>(in)).toLower().toStdString();
        auto* found = static_cast<std::list<tagContactInfo>*>(out);
        // Holds contacts that only contain the pattern, to be spliced in after those that begin
        // with it. Both groups keep the id order of the map.
        std::list<tagContactInfo> later;
        for (const auto& [cid, c] : m_contacts) {
            bool begins = false, holds = false;
            for (const std::string* f : {&c.chinesename, &c.emailaddr, &c.mobilephone}) {
                const std::string v = QString::fromStdString(*f).toLower().toStdString();
                // One fitting field of the three is enough. An empty pattern turns into "%", which
                // makes every contact a match.
                begins = begins || LikeMatch(v, pattern + "%");
                holds = holds || LikeMatch(v, "%" + pattern + "%");
            }
            if (begins) found->push_back(c);
            else if (holds) later.push_back(c);
        }
        found->splice(found->end(), later);
        // A search that finds nobody still counts as answered, with nothing added to the list.
        answered = true;
    } else if (call.target == "contact" && in && out && (id == 3027 || id == 3028)) {
        const uint32_t key = *static_cast<const uint32_t*>(in);
        if (id == 3027) {
            // A type present with an empty list is answered; an unknown type is not. The contacts
            // are handed over as newly allocated copies that are not kept here, so the caller has
            // to delete them.
            if (auto it = m_contactTypes.find(key); it != m_contactTypes.end()) {
                for (const tagContactInfo& c : it->second)
                    static_cast<std::vector<tagContactInfo*>*>(out)->push_back(new tagContactInfo(c));
                answered = true;
            }
        } else if (auto it = m_contacts.find(key); it != m_contacts.end()) {
            *static_cast<tagContactInfo*>(out) = it->second;
            answered = true;
        }
    } else if (call.target == "contact" && out && id == 3025) {
        // These copies also pass to the caller to delete. With no groups set the query counts as
        // unanswered.
        for (const tagContactTypeInfo& g : m_contactGroups)
            static_cast<std::vector<tagContactTypeInfo*>*>(out)->push_back(new tagContactTypeInfo(g));
        answered = !m_contactGroups.empty();
    } else if (call.target == "contact" && in && out && id == 3026) {
        const int32_t key = static_cast<const tagContactTypeInfo*>(in)->typeid_;
        // The loop runs on after a match, so with a duplicate type id the last group gives the
        // name.
        for (const tagContactTypeInfo& g : m_contactGroups)
            if (g.typeid_ == key) {
                *static_cast<std::u16string*>(out) = QString::fromStdString(g.typenamechs).toStdU16String();
                answered = true;
            }
    } else if (call.target == "contact" && in && out && id == 3030) {
        // The contact of a mobile number.
        const std::string number = QString::fromStdU16String(*static_cast<const std::u16string*>(in)).toStdString();
        // An empty number is refused, or it would match contacts that have no mobile number. When
        // several share a number, the lowest id wins.
        for (const auto& [cid, c] : m_contacts)
            if (!number.empty() && c.mobilephone == number) {
                *static_cast<tagContactInfo*>(out) = c;
                answered = true;
                break;
            }
    } else if (call.target == "contact" && in && out && id == 3031) {
        // An exact lookup: unlike the search above, it minds case and takes no wildcard.
        if (auto it = m_contactNames.find(*static_cast<const std::u16string*>(in)); it != m_contactNames.end()) {
            *static_cast<uint32_t*>(out) = it->second;
            answered = true;
        }
    } else if (call.target == QZ_HOST_NAME && out) {
        // Ids with a record or a rule of their own come first. The rest look in the texts and then
        // in the integers, so an id set in both answers with its text, and `out` must be a
        // std::u16string for it.
        if (id == QZ_PARAM_PERMISSION) {
            auto it = m_permissions.find(call.inInt);
            *static_cast<int*>(out) = it == m_permissions.end() ? 0 : it->second;
            answered = true;
        } else if (id == QZ_PARAM_USERINFO) {
            *static_cast<tagUserInfo*>(out) = m_user;
            answered = true;
        } else if (id == QZ_PARAM_SERVER) {
            if (m_server) {
                *static_cast<tagServerInfo*>(out) = *m_server;
                answered = true;
            }
        } else if ((id == QZ_PARAM_MICROBLOG || id == QZ_PARAM_RVS) && call.inInt != 0) {
            // A kind without a text ends here unanswered. Kind 0 skips this branch and is looked
            // up in the plain tables by id alone.
            auto it = m_kindTexts.find({id, call.inInt});
            if (it != m_kindTexts.end()) {
                *static_cast<std::u16string*>(out) = it->second;
                answered = true;
            }
        } else if (id == QZ_PARAM_SSOURL) {
            auto it = m_texts.find(id);
            if (it != m_texts.end()) {
                auto& url = *static_cast<std::u16string*>(out);
                // `out` is also input here: the stored text is put in front of what the caller
                // passed. A stored "base" and a passed "/page" give "base/page".
                url = it->second + url;
                answered = true;
            }
        } else if (auto it = m_texts.find(id); it != m_texts.end()) {
            *static_cast<std::u16string*>(out) = it->second;
            answered = true;
        } else if (auto it2 = m_ints.find(id); it2 != m_ints.end()) {
            *static_cast<int*>(out) = it2->second;
            answered = true;
        }
    }
    call.answered = answered;
    // Logged after the hook has run, so a hook that calls Queries() does not find the current
    // query there.
    m_queries.push_back(call);
    return answered ? 1 : 0;
}

// The two maps are independent: `byId` serves the lookups by id and number and the search,
// `byType` only the listing by type. A contact needed in both has to be given in both.
void FakeHost::SetContacts(std::map<uint32_t, tagContactInfo> byId,
                           std::map<uint32_t, std::vector<tagContactInfo>> byType) {
    std::lock_guard<std::mutex> g(m_lock);
    m_contacts = std::move(byId);
    m_contactTypes = std::move(byType);
}

void FakeHost::SetContactGroups(std::vector<tagContactTypeInfo> groups) {
    std::lock_guard<std::mutex> g(m_lock);
    m_contactGroups = std::move(groups);
}

void FakeHost::SetContactNames(std::map<std::u16string, uint32_t> byName) {
    std::lock_guard<std::mutex> g(m_lock);
    m_contactNames = std::move(byName);
}

// Empty until a Set call has delivered sign-on data.
std::optional<tagSsoInfo> FakeHost::LastSso() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sso;
}

void FakeHost::SetImUser(const tagUserInfo& user) {
    std::lock_guard<std::mutex> g(m_lock);
    // A second call with the same user id replaces the first.
    m_imUsers[user.userid] = user;
}

void FakeHost::SetPickerNotify(void* notify) {
    std::lock_guard<std::mutex> g(m_lock);
    // Only the pointer is kept, so its target must outlive the queries that hand it out. Setting
    // null withdraws it.
    m_pickerNotify = notify;
}

void FakeHost::SetServer(const tagServerInfo& server) {
    std::lock_guard<std::mutex> g(m_lock);
    m_server = server;
}

// A set aimed at the host with a value reports 1 even when its id is not among those stored below.
// Sets for other targets are logged and return 0.
int FakeHost::Set(const char* target, int id, void* in, void* value) {
    std::lock_guard<std::mutex> g(m_lock);
    Call call;
    call.target = target ? target : "";
    call.id = id;
    if (call.target == QZ_HOST_NAME && value) {
        // User, password and integer values land in the tables that Query reads, so a later query
        // returns what was set. Sign-on data goes to m_sso, which LastSso() reads.
        if (id == QZ_PARAM_USERINFO) m_user = *static_cast<tagUserInfo*>(value);
        else if (id == QZ_PARAM_SSOINFO) m_sso = *static_cast<tagSsoInfo*>(value);
        else if (id == QZ_PARAM_PASSWORD) m_texts[id] = *static_cast<std::u16string*>(value);
        else if (id == QZ_PARAM_ONLINE || id == QZ_PARAM_LOGINKIND || id == QZ_PARAM_KNOWLEDGEWND)
            m_ints[id] = *static_cast<int*>(value);
        call.answered = true;
    }
    (void)in;
    m_sets.push_back(call);
    return call.answered ? 1 : 0;
}

namespace {
// Copies of the address book's payloads, which live only during the call.
void KeepContactPayload(const tagModuleMsg& msg, FakeHost::SentMsg& sent) {
    // Without a payload there is nothing to copy, and the caller keeps just the message record.
    if (!msg.param2) return;
    const void* p = reinterpret_cast<const void*>(msg.param2);
    // The message id alone tells what type param2 points at, so a case added here must match what
    // the sender really passes.
    switch (msg.msgId) {
    case 3028:
        sent.hasPacket = true;
        sent.packet = *static_cast<const CCmdPacket*>(p);
        break;
    case 3227:
    case 4130:
        sent.hasContact = true;
        sent.contact = *static_cast<const tagContactInfo*>(p);
        break;
    case 3027: {
        const auto* reg = static_cast<const tagXnsRegistration*>(p);
        sent.text1 = reg->module;
        sent.text2 = reg->xns;
        break;
    }
    case 3225:
        // Copies up to the terminating NUL, which the sender's text therefore needs.
        sent.text1 = static_cast<const char16_t*>(p);
        break;
    case 2128:
        // The notes hand a tagNotifier that lives for the call; other senders' records differ.
        if (std::strcmp(msg.source, "note") == 0) {
            sent.hasNotice = true;
            sent.notice = *static_cast<const tagNotifier*>(p);
        }
        break;
    default: break;
    }
}
}  // namespace

// Keeps the copies first and calls the handler after the lock is released, so the copies show the
// message as it arrived even if the handler changes it. Without a handler the result is 1.
int FakeHost::SendModuleMsg(tagModuleMsg* msg) {
    std::function<int(tagModuleMsg*)> handler;
    {
        std::lock_guard<std::mutex> g(m_lock);
        handler = m_handler;
        if (m_keepSent) {
            SentMsg sent;
            sent.msg = *msg;
            // This id carries a packet too but has no case in KeepContactPayload, so it is copied
            // here.
            if (msg->msgId == 3029 && msg->param2) {
                sent.hasPacket = true;
                sent.packet = *reinterpret_cast<const CCmdPacket*>(msg->param2);
            }
            KeepContactPayload(*msg, sent);
            m_sent.push_back(std::move(sent));
        }
    }
    return handler ? handler(msg) : 1;
}

// FakeChatManager

std::atomic<int> FakeChatManager::s_deleted{0};

int FakeChatManager::OnChatmsgNotify(CCmdPacket packet, void* first, void* second) {
    Event e;
    // The event kind travels as an attribute of the packet, and it decides how `first` and
    // `second` are read.
    e.kind = packet.GetAttribUL(kChatmsgRecMsg);
    // For the three events that open a dialog, `second` points at a single byte.
    if (second && (e.kind == CHATMSG_OPEN_USERMSGDLG || e.kind == CHATMSG_OPEN_TEMPGROUPMSGDLG ||
                   e.kind == CHATMSG_OPEN_GROUPMSGDLG))
        e.flag = *static_cast<const uint8_t*>(second);
    // Picks the kinds whose `first` points at a 32-bit id. The kinds left out of the range must
    // not be read that way, so their id is not filled in from `first`.
    const bool idEvent = e.kind == CHATMSG_UPDATA_USERSTAUS || (e.kind >= CHATMSG_OPEN_USERMSGDLG && e.kind != 10 &&
                                                                 e.kind != CHATMSG_CHANGE_SKIN && e.kind <= 19);
    if (idEvent && first) e.id = *static_cast<const uint32_t*>(first);
    if (second && e.kind >= CHATMSG_ONLOST_USERMSG && e.kind <= CHATMSG_ONLOST_GROUPMSG)
        e.lost = static_cast<const tagLostMsgInfo*>(second)->packet.GetString();
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hook = m_hook;
    }
    // The hook runs before the event is stored, so it sees only earlier events.
    if (hook) hook(e.kind);
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back(e);
    // For kinds 1 to 3 `first` is a packet, copied because the pointer belongs to the caller.
    if (e.kind >= 1 && e.kind <= 3 && first) m_packets.push_back(*static_cast<const CCmdPacket*>(first));
    // The "has dialog" questions are answered from m_open by kind and id together, so an open user
    // dialog does not make a group with the same id look open. Other events return 1.
    if (e.kind == CHATMSG_HAS_USERMSGDLG || e.kind == CHATMSG_HAS_TEMPGROUPMSGDLG || e.kind == CHATMSG_HAS_GROUPMSGDLG)
        return m_open.count({e.kind, e.id}) ? 1 : 0;
    return 1;
}

// SpyClient

std::vector<CCmdPacket> SpyClient::Packets() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_packets;
}

// Callers keep the packet before they write the journal line, so a test that has seen the line
// will find the packet.
void SpyClient::Keep(const CCmdPacket& p) {
    std::lock_guard<std::mutex> g(m_lock);
    m_packets.push_back(p);
}

void SpyClient::DownloadUserFace(uint32_t userid) { journal.Add("DownloadUserFace " + std::to_string(userid)); }
int SpyClient::OnMsgUserData(uint32_t sender, CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnMsgUserData " + std::to_string(sender));
    return 1;
}
void SpyClient::OnMessage(uint32_t sender, CCmdPacket packet) {
    Keep(packet);
    journal.Add("OnMessage " + std::to_string(sender));
}
void SpyClient::OnVideoCall(uint32_t sender, CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnVideoCall " + std::to_string(sender));
}
void SpyClient::OnSetTheme(uint32_t userid, const std::string& theme) {
    journal.Add("OnSetTheme " + std::to_string(userid) + " " + theme);
}
void SpyClient::OnFetchLeaveWord(uint32_t sender, CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnFetchLeaveWord " + std::to_string(sender));
}
void SpyClient::OnRequestAsk(int16_t ret, uint32_t userid) {
    journal.Add("OnRequestAsk " + std::to_string(ret) + " " + std::to_string(userid));
}
void SpyClient::OnTempGroupCmd(CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnTempGroupCmd " + packet.GetCmd());
}
void SpyClient::OnUserFileCmdPacket(CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnUserFileCmdPacket");
}
void SpyClient::OnTempGroupFileCmdPacket(CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnTempGroupFileCmdPacket");
}
void SpyClient::OnB2BCmdPacket(CCmdPacket& packet) {
    Keep(packet);
    journal.Add("OnB2BCmdPacket " + packet.GetCmd());
}
void SpyClient::ShowUserCard(const tagUserInfo& user, intptr_t x, intptr_t y, intptr_t, intptr_t, intptr_t) {
    journal.Add("ShowUserCard " + std::to_string(user.userid) + " " + std::to_string(x) + " " + std::to_string(y));
}

// SpyWindow

SpyWindow::SpyWindow() = default;

SpyWindow::~SpyWindow() {
    delete m_widget;
    std::lock_guard<std::mutex> g(m_lock);
    m_batch.clear();
}

void SpyWindow::Record(const std::string& line) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The call name runs up to the first space; without a space it is the whole line. A
        // repeated call overwrites the thread noted before.
        const std::string name = line.substr(0, line.find(' '));
        m_threads[name] = std::this_thread::get_id();
    }
    // Written last, so once a line is visible ThreadOf already knows its thread.
    journal.Add(line);
}

std::thread::id SpyWindow::ThreadOf(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_threads.find(name);
    // A default thread id means that no such call was recorded; it equals no running thread's id.
    return it == m_threads.end() ? std::thread::id() : it->second;
}

std::vector<SpyWindow::WindowMsg> SpyWindow::Messages() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_messages;
}

std::vector<CCmdPacket> SpyWindow::Batch() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_batch;
}

std::vector<tagUserInfo> SpyWindow::Notified() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_notified;
}

void SpyWindow::Create(QWidget* parent) {
    // A second Create keeps the first widget and ignores the new parent, but is still recorded.
    if (!m_widget) {
        m_widget = new QWidget(parent);
        m_widget->hide();
    }
    hasHandle = true;
    Record("Create");
}

intptr_t SpyWindow::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // The handler runs before the message is stored, so a message it sends in turn to this window
    // is listed ahead of the outer one.
    intptr_t r = onMessage ? onMessage(msg, wParam, lParam) : 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_messages.push_back({msg, wParam, lParam, std::this_thread::get_id()});
    }
    Record("WindowMessage " + std::to_string(msg));
    return r;
}

void SpyWindow::SetTimer(uint32_t id, int periodMs) {
    Record("SetTimer " + std::to_string(id) + " " + std::to_string(periodMs));
}

void SpyWindow::UpdateUserInfoFromDB(bool send, bool changeFace) {
    Record("UpdateUserInfoFromDB " + std::to_string(send) + " " + std::to_string(changeFace));
}

void SpyWindow::OnContactModuleMsg(bool byType, const std::u16string& ids) {
    Record("OnContactModuleMsg " + std::to_string(byType) + " " + QZ_Base::UnicodeToUtf8(ids));
}

bool SpyWindow::PostCardWindow(intptr_t lParam) {
    Record("PostCardWindow " + std::to_string(lParam));
    return true;
}

void SpyWindow::ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) {
    Record("ShowGroupSettingDlg " + std::to_string(group.groupid) + " " + std::to_string(editable));
}

void SpyWindow::ClearStructureFlags() {
    rootDownload = false;
    structureRequested = false;
    Record("ClearStructureFlags");
}

void SpyWindow::QueueStructurePacket(CCmdPacket* packet) {
    // Takes ownership of the packet and frees it on return; the batch holds a copy. The pointer
    // must not be null, as it is dereferenced below.
    std::unique_ptr<CCmdPacket> owned(packet);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_batch.push_back(*owned);
    }
    Record("QueueStructurePacket " + owned->GetCmd());
}

void SpyWindow::SaveUserDomain(const std::u16string& account, const std::u16string& domain) {
    Record("SaveUserDomain " + QZ_Base::UnicodeToUtf8(account) + " " + QZ_Base::UnicodeToUtf8(domain));
}

void SpyWindow::OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online) {
    Record("OnUpdateUserStatus " + std::to_string(userid) + " " + std::to_string(status) + " " +
           std::to_string(online));
}

void SpyWindow::NotifyUserInfo(const tagUserInfo& user) {
    {
        // The lock ends before Record, which takes the same mutex and would deadlock if it were
        // still held.
        std::lock_guard<std::mutex> g(m_lock);
        m_notified.push_back(user);
    }
    Record("NotifyUserInfo " + std::to_string(user.userid));
}

bool SpyWindow::P2PTakePacket(CCmdPacket&) {
    Record("P2PTakePacket");
    // The test decides through hasP2P whether the packet counts as taken; the packet itself is not
    // kept.
    return hasP2P;
}

void SpyWindow::AddStatusArrived(int kind, uint32_t id) {
    Record("AddStatusArrived " + std::to_string(kind) + " " + std::to_string(id));
}

void SpyWindow::UpdateCommonGroupItem(uint32_t groupid, const std::string& name, uint8_t state) {
    Record("UpdateCommonGroupItem " + std::to_string(groupid) + " " + name + " " + std::to_string(state));
}

void SpyWindow::UpdateCommonMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, uint8_t state) {
    Record("UpdateCommonMemberItem " + std::to_string(groupid) + " " + std::to_string(type) + " " +
           std::to_string(keyid) + " " + std::to_string(state));
}

// MemoryLink

bool MemoryLink::SendData(const CCmdPacket& packet) {
    CCmdPacket copy = packet;
    // The recorded packet carries this extra attribute, so a test comparing it with the one it
    // passed in must allow for that.
    copy.PutAttribUL("utf-8", 1);
    std::lock_guard<std::mutex> g(m_record->lock);
    m_record->sent.push_back(copy);
    return true;
}

bool MemoryLink::Release() {
    // The count lives in the shared record, so it can still be read after the link has deleted
    // itself. Nothing may touch the link once this returns.
    ++m_record->released;
    delete this;
    return true;
}

void MemoryLink::SetNatAddress(uint32_t natip, uint16_t natport) {
    std::lock_guard<std::mutex> g(m_record->lock);
    m_record->nat.push_back({natip, natport});
}

void MemoryLink::GetAddressTexts(std::string& natText, std::string& localText) {
    std::lock_guard<std::mutex> g(m_record->lock);
    // Both texts come from the record, where a test can set them while holding its lock.
    natText = m_record->natText;
    localText = m_record->localText;
}

talkhub::tagManagerFactories MemoryFactories(std::shared_ptr<LinkRecord> record, CHATMSGManager* chat) {
    talkhub::tagManagerFactories f;
    // Each call makes a new link, and all of them write to the one record, which the captured
    // shared_ptr keeps alive.
    f.link = [record](CSRVLINKManagerNotify&) { return new MemoryLink(record); };
    f.chat = [chat](CHATMSGManagerNotify&) { return chat; };
    // Does nothing, because `chat` belongs to whoever called MemoryFactories and must not be
    // deleted by the user of the factories.
    f.deleteChat = [](CHATMSGManager*) {};
    return f;
}

// Counts this process's threads through /proc, where each has a folder with its name in `comm`.
// Linux keeps at most 15 characters of a thread name, so a longer `name` finds nothing.
int ThreadsNamed(const std::string& name) {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips "." and "..", which are not threads.
            if (e->d_name[0] == '.') continue;
            char comm[32] = {};
            const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
            // A thread can end between the listing and this open; the open then fails and the
            // thread is not counted.
            if (FILE* f = fopen(path.c_str(), "r")) {
                // The kernel ends the name with a newline, so it is part of the comparison; a
                // thread named "io" reads as "io\n".
                if (fgets(comm, sizeof comm, f) && std::string(comm) == name + "\n") ++n;
                fclose(f);
            }
        }
        closedir(d);
    }
    return n;
}

// Polls up to 2000 times with 1 ms between tries, so it waits about two seconds at least before
// giving up. The wait matters because a finished thread can linger in /proc for a moment.
bool NoThreadNamed(const std::string& name) {
    for (int i = 0; i < 2000; ++i) {
        if (ThreadsNamed(name) == 0) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace imkit
