/*
 * Connects the server link with the rest of the IM client. Packets from the link enter
 * CIMManager::OnRecvCmdPacket, which queues them for the structure worker during a download or
 * brings them to the UI thread, where RouteParsed hands them by namespace to the window, the group
 * and department managers, CIMCMgr or another module. Requests go the other way, built as packets
 * and sent through SendPacket under m_linkLock, the lock under which ReleaseManager withdraws the
 * link. Nothing can be sent before CreateManagers has set that link. Jobs posted to the UI thread
 * check m_alive, so they do nothing once the manager is gone.
 */
#include "talkhub/IMManager.h"

#include "DepartMgr.h"
#include "GroupMgr.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "basecvt/BaseCvt.h"
#include <arpa/inet.h>
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"
#include "talkhub/UsageCount.h"

// Handed to posix_spawn so that the started program gets this process's environment.
extern char** environ;

namespace talkhub {

namespace {

std::mutex g_factoriesLock;
tagManagerFactories g_factories;

CDBManager* Db() { return CDBManager::GetInstance(); }

// The stamps an end of structure carries, for the next request's "changes since".
void StoreStructureStamps(const CCmdPacket& packet) {
    // A stamp of 0 leaves the stored one as it is, so an end that carries only one of the two
    // replaces only that one. The pairs 0,0 and 3,3 keep them apart in the store.
    const uint32_t updatetime = packet.GetAttribUL("updatetime");
    const uint32_t usertime = packet.GetAttribUL("usertime");
    if (updatetime) Db()->UpdateTimeStamp(0, 0, updatetime);
    if (usertime) Db()->UpdateTimeStamp(3, 3, usertime);
}

// The roots of a download are queued with its other items: the worker stores them in the
// download's transaction before its end works out who is visible from them. Handed to the UI
// thread instead, they could be stored only after that, and every user but the own one hidden.
bool IsBatchCommand(const std::string& cmd) {
    // Built once, on the first call; C++ makes that initialisation safe when the link's thread and
    // the UI thread arrive together. A command not listed here is routed normally even while a
    // download runs.
    static const std::set<std::string> batch = {
        "ENTERPRISE_INDEX",       "DEPARTMENT_INDEX",      "ENTERPRISE_NOTICE",     "DEPARTMENT_NOTICE",
        "DEPART_RELATIONSHIP",    "DEPART_ITEM",           "DEPART_MEMBER_ITEM",    "GROUP_ITEM",
        "GROUP_MEMBER_ITEM",      "USER_ITEM",             "UPDATE_STRUCTURE_BEGIN", "UPDATE_STRUCTURE_END",
        "ROOT_DEPART_ITEM_BEGIN", "ROOT_DEPART_ITEM",      "ROOT_DEPART_ITEM_END",  "UPDATE_USER_STATUS_BEGIN",
        "UPDATE_USER_STATUS",     "UPDATE_USER_STATUS_END"};
    return batch.count(cmd) != 0;
}

// A dotted address as a number in host order; 0 for anything else. Names are not looked up:
// the dispatch runs on the UI thread.
uint32_t DottedAddress(const std::string& text) {
    // inet_pton takes only the complete four-part form, so shortened addresses give 0 as well. The
    // all-zero address also gives 0 and can't be told from a failure.
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    return ntohl(a.s_addr);
}

bool IsIndexCommand(const std::string& cmd) {
    return cmd == "ENTERPRISE_INDEX" || cmd == "DEPARTMENT_INDEX" || cmd == "ENTERPRISE_NOTICE" ||
           cmd == "DEPARTMENT_NOTICE" || cmd == "DEPART_RELATIONSHIP";
}

bool IsWebAddress(const std::string& text) {
    auto starts = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (text.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

}  // namespace

// Reaches only managers constructed afterwards, since the constructor takes a copy of the set.
void SetManagerFactories(tagManagerFactories factories) {
    std::lock_guard<std::mutex> g(g_factoriesLock);
    g_factories = std::move(factories);
}

// Relay lists.

void CMCUManager::Clear() {
    // Both lists are emptied in one hold of the lock, so no other caller can get in between and
    // find one cleared and the other still full.
    CAutoLock g(&m_lock);
    m_list1.clear();
    m_list2.clear();
}

void CMCUManager::AddMcu(tagMcuServerAddr entry) {
    CAutoLock g(&m_lock);
    m_list1.push_back(std::move(entry));
}

void CMCUManager::AddMcu2(tagMcuServerAddr entry) {
    CAutoLock g(&m_lock);
    m_list2.push_back(std::move(entry));
}

// Expects m_lock to be held by the caller, as does Next. The result is the position of the entry,
// 0 here, or -1 for an empty list; out may be null when only the position is wanted.
int CMCUManager::First(const std::deque<tagMcuServerAddr>& list, tagMcuServerAddr* out) {
    if (list.empty()) return -1;
    if (out) *out = list.front();
    return 0;
}

// Walks the list in a circle. With three entries, index 0 gives entry 1, index 1 gives entry 2,
// and index 2 gives entry 0 again, so a caller that tries each relay once must stop by itself when
// the position comes round. An index past the end, such as -1 turned into unsigned, also yields
// the first entry.
int CMCUManager::Next(const std::deque<tagMcuServerAddr>& list, unsigned index, tagMcuServerAddr* out) {
    if (static_cast<size_t>(index) + 1 < list.size()) {
        if (out) *out = list[index + 1];
        return static_cast<int>(index + 1);
    }
    return First(list, out);
}

int CMCUManager::GetFirstMcu(tagMcuServerAddr* out) {
    CAutoLock g(&m_lock);
    return First(m_list1, out);
}

int CMCUManager::GetNextMcu(unsigned index, tagMcuServerAddr* out) {
    CAutoLock g(&m_lock);
    return Next(m_list1, index, out);
}

int CMCUManager::GetFirstMcu2(tagMcuServerAddr* out) {
    CAutoLock g(&m_lock);
    return First(m_list2, out);
}

int CMCUManager::GetNextMcu2(unsigned index, tagMcuServerAddr* out) {
    CAutoLock g(&m_lock);
    return Next(m_list2, index, out);
}

size_t CMCUManager::McuCount() const {
    CAutoLock g(&m_lock);
    return m_list1.size();
}

size_t CMCUManager::McuCount2() const {
    CAutoLock g(&m_lock);
    return m_list2.size();
}

// Program start.

bool SpawnLauncher::Launch(const std::string& program, const std::string& argument) {
    // Refuses a missing or non-executable program before a child is made. The path must be
    // complete, as posix_spawn does not search PATH. The argument travels as one argv entry
    // without a shell, so spaces and quotes in it have no special meaning.
    if (access(program.c_str(), X_OK) != 0) return false;
    // argv needs writable char pointers, hence the copies; they only have to last until
    // posix_spawn returns.
    std::string prog = program, arg = argument;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Someone must collect the child's exit status, or it stays behind as a zombie. A detached
    // thread does it so that the caller is not held up while the program runs. The true below
    // therefore means started, not finished or successful.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

std::string EncodeLoginInfo(const std::string& url, const std::string& account, uint32_t serverTime,
                            uint32_t now) {
    // The encoder is loaded from the application folder for each call and closed again. A missing
    // library, a missing function or a failed encoding all end in an empty string.
    const std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::GetAppPath()) + "basecvt.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return {};
    std::string result;
    auto encode = reinterpret_cast<PFN_EncodeLoginParam>(dlsym(lib, "EncodeLoginParam"));
    if (encode) {
        tagLoginParam param{url.c_str(), account.c_str(), serverTime, now};
        // Called twice: with no buffer it reports the length, then it fills one. If need is 40,
        // the buffer has 41 bytes and a second result from 1 to 40 is accepted; a larger one is
        // dropped, so a length that changed between the calls is not trusted.
        const int need = encode(param, nullptr, 0);
        if (need > 0) {
            std::string out(static_cast<size_t>(need) + 1, '\0');
            const int n = encode(param, out.data(), static_cast<int>(out.size()));
            if (n > 0 && n <= need) result.assign(out.data(), static_cast<size_t>(n));
        }
    }
    // encode must not be called past this point. result holds its own characters and outlives the
    // library.
    dlclose(lib);
    return result;
}

// The manager.

CIMManager::CIMManager(TalkhubModule& module, IModuleWindow& window)
    : CCHATMSGInterface(module, window, *this), m_module(module), m_window(window), m_imc(*this),
      m_launcher(std::make_shared<SpawnLauncher>()) {
    {
        // A private copy keeps create and delete functions paired for this manager's whole life,
        // even if the global set is replaced in the meantime.
        std::lock_guard<std::mutex> g(g_factoriesLock);
        m_factories = g_factories;
    }
    // Each of these five falls back to the built-in version when left empty, so tests or other
    // hosts can replace just one. The files factory is passed on as it is.
    if (!m_factories.link) m_factories.link = [](CSRVLINKManagerNotify& n) { return CreateSRVLINKManager(n); };
    if (!m_factories.chat) m_factories.chat = [](CHATMSGManagerNotify& n) { return CreateChatmsgManager(n); };
    if (!m_factories.deleteChat) m_factories.deleteChat = [](CHATMSGManager* m) { DeleteChatmsgManager(m); };
    if (!m_factories.group)
        m_factories.group = [](CIMManager& owner) { return std::make_unique<CGroupMgrC>(owner); };
    if (!m_factories.depart)
        m_factories.depart = [](CIMManager& owner) { return std::make_unique<CDepartMgrC>(owner); };
    m_files = std::make_unique<CImFileManager>(module, window, *this, m_factories.files);
    m_p2p = std::make_unique<ImP2PLink>(*this);
    // Comes last because the module can reach this manager from here on, and m_files and m_p2p
    // must exist by then.
    module.AttachManager(this);
}

CIMManager::~CIMManager() {
    // Goes first: jobs still waiting on the UI thread hold a weak pointer to it and now drop out
    // instead of using a destroyed manager.
    m_alive.reset();
    m_module.DetachManager(this);
    // The link is the source of incoming packets, so it is taken down ahead of the parts that work
    // on them.
    ReleaseManager();
    m_p2p->Release();
    m_files.reset();
    // The chat manager is held by plain pointer and must go back through the delete function of
    // the set that created it.
    if (m_chat) m_factories.deleteChat(m_chat);
    m_chat = nullptr;
}

bool CIMManager::HostOnline() { return m_module.IsOnline(); }

bool CIMManager::SkipLinkCheck() { return HostOnline(); }

bool CIMManager::CanDispatchDirect() { return m_window.IsStructureRequested(); }

// A packet takes one of three ways: into the structure queue, over to the UI thread, or straight
// to RouteParsed. The first two move it away, so the caller must not read it afterwards.
void CIMManager::OnRecvCmdPacket(CCmdPacket& packet, uint32_t reserved, uint32_t reason) {
    // Copied out before the packet can be moved, because the end tests below still need it.
    const std::string cmd = packet.GetCmd();
    m_window.OnAnyPacket();
    if ((m_window.IsRootDownload() || m_window.IsStructureRequested()) && IsBatchCommand(cmd)) {
        // The caller's packet is taken, not copied: the link reads each packet into one of
        // its own and drops it after this call.
        m_window.QueueStructurePacket(new CCmdPacket(std::move(packet)));
        const int kind = m_window.RefreshKind();
        // Which packet ends a download depends on its kind. Kind 3 ends with the structure or root
        // list; the others go on until the user statuses are complete, so for them
        // UPDATE_STRUCTURE_END is queued and the flags stay. Cleared too early, they would let the
        // remaining status packets go past the queue.
        if (((cmd == "UPDATE_STRUCTURE_END" || cmd == "ROOT_DEPART_ITEM_END") && kind == 3) ||
            (cmd == "UPDATE_USER_STATUS_END" && kind != 3)) {
            m_window.ClearStructureFlags();
            m_window.ResetDepart();
        }
        return;
    }
    // Set here on the receiving thread, not only in RouteParsed: the root items may follow before
    // the UI thread gets to the posted packet, and they must already find the flag to be queued.
    if (cmd == "ROOT_DEPART_ITEM_BEGIN") m_window.SetRootDownload();
    // Off the UI thread (a requested download) only the batching above runs here; the rest
    // goes to the UI thread in arrival order.
    UiThread* ui = m_module.Ui();
    if (ui && !ui->OnUiThread()) {
        // The job owns the packet, since the caller's is gone by the time it runs. The weak
        // pointer does not keep the manager alive; it only tells the job whether there still is
        // one.
        ui->Post([this, alive = std::weak_ptr<int>(m_alive), copy = std::move(packet), reserved, reason]() mutable {
            if (alive.lock()) Route(copy, reserved, reason);
        });
        return;
    }
    RouteParsed(packet, packet.GetXns(), cmd, reason);
}

int CIMManager::Route(CCmdPacket& packet, uint32_t, uint32_t reason) {
    return RouteParsed(packet, packet.GetXns(), packet.GetCmd(), reason);
}

// The first three tests are extra steps, not branches: after them the packet still goes to its
// namespace's handler below. The result is 1 only when another module took the packet; a namespace
// that nobody registered gives 0 like the handled ones.
int CIMManager::RouteParsed(CCmdPacket& packet, const std::string& xns, const std::string& cmd, uint32_t reason) {
    // A copy this time, because the same packet is still routed further down. Index commands get
    // here when no download was there to queue them.
    if (IsIndexCommand(cmd)) m_window.QueueStructurePacket(new CCmdPacket(packet));
    if (xns == "XNS_DEPART" && (cmd == "UPDATE_STRUCTURE_END" || cmd == "ROOT_DEPART_ITEM_END")) {
        // A refresh's answer is not batched: its items went to the store as they came, and
        // its end refills the tree (the request cleared the roots) and keeps the stamps.
        StoreStructureStamps(packet);
        m_window.AfterUpdateStructure();
    }
    if (cmd == "ROOT_DEPART_ITEM_BEGIN") {
        if (m_window.IsWindowVisible() && m_window.CanShowLoading()) m_window.ShowLoadingWnd();
        // The structure worker begins the store's transaction on its own thread.
        m_window.SetRootDownload();
    }
    if (xns == "XNS_IM") {
        if (cmd == "LOGIN") {
            // This answer carries sign-on data and not a login result, so neither ret nor the
            // local id is looked at.
            if (packet.GetAttribUC("logintype") == 1) {
                m_window.OnSsoLoginInfo(packet);
            } else {
                const uint16_t ret = packet.GetAttribUS("ret");
                if (ret != 0) {
                    // Forgetting the id makes a later success answer count for nothing until
                    // LOCAL_USER_INFO has named the user again.
                    m_localUserId = 0;
                    m_window.OnLoginError(ret);
                } else if (m_localUserId != 0 && packet.GetFromUID() == m_localUserId) {
                    // Success is accepted only for the user already known from LOCAL_USER_INFO, so
                    // that packet has to arrive before this answer. For another sender, or with no
                    // id yet, the answer is dropped silently.
                    m_window.OnLoginSuccess(packet);
                }
            }
        } else if (cmd == "CHANGE_PASSWORD") {
            m_window.OnChangePasswordResult(packet);
        } else if (cmd == "LOCAL_NAT_ADDR") {
            const uint32_t natip = packet.GetAttribUL("natip");
            const uint16_t natport = packet.GetAttribUS("natport");
            // Kept for SendEncodedLogin, which puts the server's time into the encoded login data.
            m_serverTime = packet.GetAttribUL("time");
            if (m_link) m_link->SetNatAddress(natip, natport);
        } else if (cmd == "LOCAL_USER_INFO") {
            m_localUserId = packet.GetAttribUL("userid");
            tagUserInfo user;
            Db()->PopCmdPacketToUserInfo(packet, user);
            m_module.StoreLocalUserInfo(user);
            // The UTF-16 key selects the overload that returns UTF-16 text.
            m_window.SaveUserDomain(packet.GetAttrib(std::u16string(u"account")),
                                    packet.GetAttrib(std::u16string(u"domain")));
        } else if (cmd == "SEARCH_FRIEND") {
            tagUserInfo user;
            Db()->PopCmdPacketToUserInfo(packet, user);
        } else if (cmd == "SEARCH_USER_INFO") {
            tagUserInfo user;
            Db()->PopCmdPacketToUserInfo(packet, user);
            Db()->UpdateUserItem(user);
            // An answer without a department, id 0, must not wipe the one already stored.
            if (user.departid != 0) Db()->UpdateUserDepartId(user.userid, user.departid);
        } else if (cmd == "LIFE") {
            m_window.OnLifeAnswer(packet);
        } else if (cmd == "MCU_ITEM") {
            OnMcuItem(packet);
        } else if (cmd == "KICK_OUT") {
            // Being thrown out takes the same path as a lost link, with a fixed reason in place of
            // the link's own.
            m_window.OnDisconnected(2);
        } else {
            m_imc.Dispatch(packet, xns, cmd);
        }
    } else if (xns == "XNS_GROUP") {
        if (m_group) m_group->OnCmdPacket(packet);
    } else if (xns == "XNS_DEPART") {
        if (m_depart) m_depart->OnCmdPacket(packet);
    } else if (xns == "XNS_FS" || xns == "XNS_FS_GROUP") {
        // consumed
    } else if (xns == "XNS_B2B") {
        if (IIMClient* client = m_window.Client()) client->OnB2BCmdPacket(packet);
    } else if (xns == "XNS_FILE" || xns == "XNS_TEMP_GROUP" || xns == "XNS_COMMON_CONTACT") {
        m_imc.Dispatch(packet, xns, cmd);
    } else if (xns == "XNS_LU") {
        OnUpdateNotice(packet);
    } else if (xns == kSrvlinkStatusXns) {
        // The link reports its own state as a packet too, so connects and disconnects pass through
        // the same thread change as data and keep their place among it.
        const uint32_t status = packet.GetAttribUL(kSrvlinkStatusKey);
        if (status == kSrvlinkConnected) m_window.OnConnected();
        else if (status == kSrvlinkDisconnected) m_window.OnDisconnected(reason);
    } else {
        return RelayToModule(packet, xns) ? 1 : 0;
    }
    return 0;
}

void CIMManager::OnMcuItem(CCmdPacket& packet) {
    tagMcuServerAddr entry;
    entry.sip0 = packet.GetAttrib("ip0");
    entry.sip1 = packet.GetAttrib("ip1");
    entry.sip2 = packet.GetAttrib("ip2");
    entry.port = packet.GetAttribUS("port");
    entry.ip0 = DottedAddress(entry.sip0);
    entry.ip1 = DottedAddress(entry.sip1);
    entry.ip2 = DottedAddress(entry.sip2);
    // The server sends one kind of relay item, and it feeds both lists: creating and joining start
    // out with the same relays. An address that is not in dotted form keeps its text, with 0 as
    // its number.
    AddMcu(entry);
    AddMcu2(entry);
    TalkhubLog().info("CYXMeetingDlg OnGetMCU");
    m_window.OnGetMCU();
}

void CIMManager::OnUpdateNotice(CCmdPacket& packet) {
    const std::string version = packet.GetAttrib("version");
    const std::string updateurl = packet.GetAttrib("updateurl");
    const std::string url = packet.GetAttrib("url");
    const bool force = packet.GetAttribUC("isforce") != 0;
    std::string argument;
    std::string address;
    if (!updateurl.empty()) {
        // Version and address share one argument. For version 7, a forced update gives
        // "-ui-vs7-vs" followed by the address, an optional one "-vs7-vs" and the address. In the
        // older form below, "-ui" alone marks a forced update.
        argument = std::string(force ? "-ui-vs" : "-vs") + version + "-vs" + updateurl;
        address = updateurl;
    } else {
        argument = std::string(force ? "-ui" : "") + url;
        address = url;
    }
    // Server text goes to a program: only a web address, on one line.
    if (!IsWebAddress(address) || argument.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        TalkhubLog().error("CIMManager update notice refused: not a web address");
        return;
    }
    const std::string program = QZ_Base::UnicodeToUtf8(QZ_Base::GetAppPath()) + "QZDownLoad";
    if (!m_launcher || !m_launcher->Launch(program, argument))
        TalkhubLog().error("CIMManager update downloader could not be started");
}

bool CIMManager::RelayToModule(CCmdPacket& packet, const std::string& packetXns) {
    const std::u16string xns = QZ_Base::Utf8ToUnicode(packetXns);
    std::u16string target;
    {
        CAutoLock g(&m_xnsLock);
        // The map is keyed by module, so the namespace has to be searched among the values.
        // RegisterXnsModule keeps those unique, so the first hit is the only one.
        for (auto& [module, ns] : m_xnsMap) {
            if (ns == xns) {
                target = module;
                break;
            }
        }
    }
    if (target.empty()) return false;
    // Sent without the namespace lock: the module may register or relay in its handler.
    const std::string name = QZ_Base::UnicodeToUtf8(target);
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_RELAY_PACKET;
    msg.sync = 1;
    // Registration has already refused names that don't fit, so nothing is cut here; the limit
    // leaves the last byte of the zeroed record as terminator.
    std::memcpy(msg.target, name.data(), std::min(name.size(), sizeof(msg.target) - 1));
    // The caller's packet itself is passed, not a copy. A handler that needs it after
    // SendModuleMsg has returned must make its own.
    msg.param2 = reinterpret_cast<intptr_t>(&packet);
    TalkhubLog().debug("talkhub transport msg to %s", name.c_str());
    m_module.SendModuleMsg(&msg);
    return true;
}

// Pairs one module with one namespace. A module or namespace already in the map is refused, even
// when the same pair is registered again; nothing is replaced. The check and the insertion share
// one hold of the lock, so two threads can't both claim a namespace.
bool CIMManager::RegisterXnsModule(const tagXnsRegistration* record) {
    if (!record || record->module.empty() || record->xns.empty()) return false;
    // The module name must fit the module-message record.
    if (QZ_Base::UnicodeToUtf8(record->module).size() >= sizeof(tagModuleMsg::target)) return false;
    CAutoLock g(&m_xnsLock);
    for (auto& [module, ns] : m_xnsMap)
        if (module == record->module || ns == record->xns) return false;
    m_xnsMap[record->module] = record->xns;
    return true;
}

// Returns a copy, so the caller can go through it without holding the lock.
std::map<std::u16string, std::u16string> CIMManager::XnsMap() {
    CAutoLock g(&m_xnsLock);
    return m_xnsMap;
}

// May be called again for a new connection: the old link is dropped and a new one made, while
// existing department, group and chat managers are kept.
bool CIMManager::CreateManagers() {
    ReleaseManager();
    TalkhubLog().debug("begin CreateSRVLINKManager");
    CSRVLINKManager* link = m_factories.link(*this);
    if (!link) {
        TalkhubLog().error("CreateSRVLINKManager failed");
        return false;
    }
    {
        // The factory above has run with the lock free; only the pointer is stored under it.
        CAutoLock g(&m_linkLock);
        m_link = link;
    }
    if (!m_depart && m_factories.depart) m_depart = m_factories.depart(*this);
    if (!m_group && m_factories.group) m_group = m_factories.group(*this);
    if (!m_chat) {
        // The chat manager sees this object only through its CCHATMSGInterface side, where its
        // requests and questions arrive.
        m_chat = m_factories.chat(static_cast<CCHATMSGInterface&>(*this));
        if (!m_chat) {
            TalkhubLog().error("CreateChatmsgManager failed");
            return false;
        }
    }
    return true;
}

// Withdraws the pointer under the lock and releases the link outside it. Whoever tries to send in
// the meantime finds no link and gets false, instead of waiting for the lock or using a link that
// is going away. A second call finds null and only clears the relay lists.
void CIMManager::ReleaseManager() {
    CSRVLINKManager* link = nullptr;
    {
        CAutoLock g(&m_linkLock);
        link = m_link;
        m_link = nullptr;
    }
    if (link) {
        // The end packets that a waiting download needs would have come over this link, so it has
        // to be aborted or it would wait for nothing.
        if (m_window.IsDownloadWaiting()) m_window.AbortStructureDownload();
        link->Release();
    }
    // The relay servers belong to one server link.
    Clear();
}

bool CIMManager::SendPacket(const CCmdPacket& packet) {
    // Held for the whole SendData call, so ReleaseManager can't take the link away in the middle
    // of a send. Without a link the packet is dropped and the result is false.
    CAutoLock g(&m_linkLock);
    return m_link ? m_link->SendData(packet) : false;
}

bool CIMManager::GetSessionInfo(tagSessionInfo& info) {
    CAutoLock g(&m_linkLock);
    if (!m_link) return false;
    m_link->GetSessionInfo(info);
    return true;
}

bool CIMManager::SetSessionValues(uint32_t natip, uint16_t natport) {
    CAutoLock g(&m_linkLock);
    if (!m_link) return false;
    m_link->SetSessionValues(natip, natport);
    return true;
}

// Requests.

bool CIMManager::SendPasswordLogin(const std::string& account, const std::string& password,
                                   const std::string& version, uint8_t status) {
    // Only the account goes to the log; the password must stay out of it.
    TalkhubLog().debug("SRVLINKRouter Login account : %s", account.c_str());
    CCmdPacket p("XNS_IM", "LOGIN", 0, 0);
    // The login type decides which fields go along: 0 with username and userpass, 1 with logininfo
    // alone, 3 with username and a token in logininfo.
    p.PutAttribUC("logintype", 0);
    p.PutAttrib("username", account);
    p.PutAttrib("userpass", password);
    p.PutAttrib("version", version);
    p.PutAttribUC("status", status);
    return SendPacket(p);
}

bool CIMManager::SendEncodedLogin(uint8_t status, const std::string& version, const std::string& url,
                                  const std::string& account) {
    TalkhubLog().debug("SRVLINKRouter Login account : %s", account.c_str());
    if (!m_link) return false;
    // Uses the time from LOCAL_NAT_ADDR, so that packet should have arrived before this kind of
    // login is sent. The local time goes in next to it.
    const std::string info =
        EncodeLoginInfo(url, account, m_serverTime, static_cast<uint32_t>(std::time(nullptr)));
    CCmdPacket p("XNS_IM", "LOGIN", 0, 0);
    p.PutAttribUC("logintype", 1);
    p.PutAttrib("logininfo", info);
    p.PutAttribUC("status", status);
    p.PutAttrib("version", version);
    return SendPacket(p);
}

bool CIMManager::SendTokenLogin(const std::string& account, const std::string& token, const std::string& version) {
    TalkhubLog().debug("SRVLINKRouter Login account : %s", account.c_str());
    CCmdPacket p("XNS_IM", "LOGIN", 0, 0);
    p.PutAttrib("username", account);
    p.PutAttribUC("logintype", 3);
    p.PutAttrib("logininfo", token);
    p.PutAttrib("version", version);
    return SendPacket(p);
}

bool CIMManager::SendLoginLog(const std::string& version) {
    // The log is a side matter: an exception while its texts are gathered is noted and becomes
    // false, and does not reach the login that called it.
    try {
        std::string nat, local;
        {
            // The lock covers only the reading of the addresses. Collecting the usage and system
            // texts happens after it, so other senders are not held up, and SendPacket takes the
            // lock again itself.
            CAutoLock g(&m_linkLock);
            if (!m_link) return false;
            m_link->GetAddressTexts(nat, local);
        }
        const uint32_t uid = m_localUserId;
        CCmdPacket p("XNS_IM", "LOGIN_LOG", uid, uid);
        p.PutAttrib("natip", nat);
        p.PutAttrib("localip", local);
        p.PutAttrib("version", version);
        p.PutAttrib("appcount", BuildAppCountText(m_module.UserConfigPath()));
        p.PutAttrib("osversion", BuildOsVersionText());
        return SendPacket(p);
    } catch (const std::exception& e) {
        TalkhubLog().error("CIMManager::SendLoginLog failed: %s", e.what());
        return false;
    }
}

bool CIMManager::SendLoginLog() { return SendLoginLog(QZ_Base::UnicodeToUtf8(m_window.VersionText())); }

bool CIMManager::SendGetSsoInfo(const std::string& account, const std::string& password, const std::string& domain) {
    // Account and domain may be logged, the password may not.
    TalkhubLog().debug("CIMManager::SendGetSsoInfo account : %s domain : %s", account.c_str(), domain.c_str());
    const uint32_t uid = m_localUserId;
    CCmdPacket p("XNS_B2B", "GET_SSO_INFO", uid, uid);
    p.PutAttrib("account", account);
    p.PutAttrib("password", password);
    p.PutAttrib("domain", domain);
    return SendPacket(p);
}

bool CIMManager::SendGetSsoInfo(const std::string& account) {
    TalkhubLog().debug("CIMManager::SendGetSsoInfo account : %s", account.c_str());
    const uint32_t uid = m_localUserId;
    CCmdPacket p("XNS_B2B", "GET_SSO_INFO", uid, uid);
    p.PutAttrib("account", account);
    return SendPacket(p);
}

// Structure operations.

bool CIMManager::OnUserItem(CCmdPacket packet) {
    tagUserInfo received;
    Db()->PopCmdPacketToUserInfo(packet, received);
    Db()->UpdateUserItem(received);
    tagUserInfo user;
    // Read back after the update so that the window gets the record as the store now holds it; the
    // received one is used only if that lookup fails.
    if (!Db()->GetUserInfo(received.userid, user, true)) user = received;
    // The test for 0 keeps a user item from being taken for the own one before an id is known.
    const bool own = m_localUserId != 0 && user.userid == m_localUserId;
    if (own) {
        // The signed-in user's department is the one the host holds; other users keep theirs.
        const tagUserInfo host = m_module.LocalUser();
        user.depart = host.depart;
        user.departid = host.departid;
    }
    m_window.NotifyUserInfo(user);
    if (own) {
        Db()->SetLocalUserInfo(user);
        // The host receives the address of this local copy, which is good only while HostSet runs.
        tagUserInfo copy = user;
        m_module.HostSet(QZ_PARAM_USERINFO, nullptr, &copy);
        m_window.SetupOwnFace();
    }
    return true;
}

bool CIMManager::StoreGroupItem(const CCmdPacket& packet) { return Db()->UpdateGroupItem(packet); }
bool CIMManager::StoreGroupMemberItem(const CCmdPacket& packet) { return Db()->UpdateGroupMemberItem(packet); }
bool CIMManager::StoreDepartItem(const CCmdPacket& packet) { return Db()->UpdateDepartItem(packet); }
bool CIMManager::StoreRootDepart(const CCmdPacket& packet) { return Db()->InsertRootDepart(packet.GetAttribUL("departid")); }
bool CIMManager::StoreDepartMemberItem(const CCmdPacket& packet) { return Db()->UpdateDepartMemberItem(packet); }
bool CIMManager::StoreDepartRelationship(const CCmdPacket& packet) { return Db()->UpdateDepartRelationship(packet); }
// Opens the transaction that CommitStructure closes; the items stored in between take effect
// together.
bool CIMManager::BeginStructure(CCmdPacket) { return Db()->BeginStruct(); }

// The two halves are methods of their own, so the end of a structure can also be carried out in
// two separate steps. Their order must stay: preparation works inside the open transaction.
bool CIMManager::EndStructure(CCmdPacket packet) {
    PrepareEndStructure(packet);
    return CommitStructure();
}

void CIMManager::PrepareEndStructure(const CCmdPacket& packet) {
    StoreStructureStamps(packet);
    // Has to come after all items are stored, because who is visible is worked out from them. A
    // refresh of kind 3 leaves the relations as they are.
    if (m_window.RefreshKind() != 3) Db()->ResetAllUserRelation();
}

bool CIMManager::CommitStructure() {
    const bool ok = Db()->CommitStruct();
    // Comes after the commit so that the window refills its tree from committed data. It runs even
    // if the commit failed; only the result tells the caller.
    OnWindowThread([this] { m_window.AfterUpdateStructure(); });
    return ok;
}

void CIMManager::DatabaseDownload(CCmdPacket) {
    const std::u16string folder = m_module.UserFolder();
    char stamp[16] = {0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the local struct; localtime would use a buffer shared by all
    // threads.
    localtime_r(&now, &local);
    // Eight characters and a zero, well within the 16 bytes. At 14:05:09 the file becomes
    // "structural.db14-05-09", so downloads at different times of a day don't overwrite each
    // other.
    std::strftime(stamp, sizeof(stamp), "%H-%M-%S", &local);
    auto record = std::make_shared<tagImFileTransReq>();
    record->fileName = "structural.db";
    record->localPath = QZ_Base::UnicodeToUtf8(folder) + "structural.db" + stamp;
    record->fileType = 4;
    // The job holds a share of the record, since this method may have returned before the job
    // runs. The window gets a bare pointer, valid only while it handles the message.
    OnWindowThread([this, record] {
        m_window.WindowMessage(WM_IM_DOWNLOAD, 2, reinterpret_cast<intptr_t>(record.get()));
    });
    tagModuleMsg msg{};
    msg.msgId = QZ_MESSAGE_LOGIN;
    msg.sync = 1;
    std::memcpy(msg.target, QZ_HOST_NAME, sizeof(QZ_HOST_NAME) - 1);
    msg.param1 = QZ_LOGIN_DOWNLOAD;
    msg.param2 = 0;
    m_module.SendModuleMsg(&msg);
}

// Called for every index row, so that a burst of rows leads to one refresh after the last of them.
// With rows at 0 and 1500 ms, the timer of the first is stopped and the new one runs out at 3500
// ms.
void CIMManager::RestartIndexTimer() {
    OnWindowThread([this] {
        if (m_window.IndexRefreshState() == 1) m_window.KillTimer(TIMER_APPINDEX);
        m_window.SetTimer(TIMER_APPINDEX, 2000);
    });
}

bool CIMManager::StoreDepartmentIndex(const CCmdPacket& packet) {
    tagDepartmentIndex row;
    row.id = packet.GetAttribUL("id");
    row.departmentid = packet.GetAttribUL("departmentid");
    row.enterpriseindex = packet.GetAttribUL("enterpriseindex");
    row.updatetime = packet.GetAttribUL("updatetime");
    row.valid = packet.GetAttribUC("valid");
    const bool ok = Db()->UpdateDepartmentIndex(row);
    RestartIndexTimer();
    return ok;
}

bool CIMManager::StoreEnterpriseIndex(const CCmdPacket& packet) {
    tagEnterpriseIndex entry;
    entry.id = packet.GetAttribUL("id");
    entry.indexname = packet.GetAttrib("indexname");
    entry.type = packet.GetAttribUC("moduletype");
    // The sense is turned round here: indextype 0 gives true, any other value false.
    entry.origin = packet.GetAttribUC("indextype") == 0;
    entry.img = packet.GetAttrib("iconname");
    entry.url = packet.GetAttrib("url");
    entry.homepage = packet.GetAttrib("homepage");
    // Sent as unsigned; the cast brings negative positions back, 4294967295 becoming -1.
    entry.sortid = static_cast<int32_t>(packet.GetAttribUL("sortid"));
    entry.updatetime = packet.GetAttribUL("updatetime");
    entry.valid = packet.GetAttribUC("valid");
    entry.cIsHide = packet.GetAttribBL("ishide");
    // Not read from the packet: every row stored here starts as not forced.
    entry.isforce = false;
    const bool ok = Db()->UpdateEnterpriseIndex(entry);
    RestartIndexTimer();
    return ok;
}

// Runs the job at once when already on the UI thread or when there is none. Otherwise it returns
// before the job has run, so a job must own what it uses and not refer to the caller's locals. A
// posted job is dropped when the manager is gone.
void CIMManager::OnWindowThread(std::function<void()> job) {
    UiThread* ui = m_module.Ui();
    if (ui && !ui->OnUiThread()) {
        ui->Post([alive = std::weak_ptr<int>(m_alive), job = std::move(job)] {
            if (alive.lock()) job();
        });
    } else {
        job();
    }
}

// Receive side.

void CIMManager::OnUserData(uint32_t sender, CCmdPacket& packet) {
    // This one subcommand goes to the window and works without a client; other user data needs a
    // client and is dropped when there is none.
    if (packet.GetAttribUS("subcmd") == 14) {
        m_window.P2PTakePacket(packet);
        return;
    }
    if (IIMClient* client = m_window.Client()) client->OnMsgUserData(sender, packet);
}

void CIMManager::OnReplayEnd(int kind) {
    // kind indexes a two-element array, so anything but 0 and 1 is turned away first.
    if (kind < 0 || kind > 1) return;
    // The two replays may end in either order, and the timer starts when the second one does.
    // After ends 1 and 0 it starts once; another 0 finds before already true and changes nothing
    // until ClearReplayMarks.
    const bool before = m_replayEnded[0] && m_replayEnded[1];
    m_replayEnded[kind] = true;
    if (!before && m_replayEnded[0] && m_replayEnded[1]) m_window.SetTimer(TIMER_READ_WAITING, 100);
}

void CIMManager::ClearReplayMarks() { m_replayEnded[0] = m_replayEnded[1] = false; }

void CIMManager::OnStatusArrival(int kind, CCmdPacket& packet) {
    // Kind 1 names a department; the rest carry a group id, such as the 3 that Dispatch passes for
    // GET_USER_STATUS.
    const uint32_t id = packet.GetAttribUL(kind == 1 ? "departid" : "groupid");
    m_window.AddStatusArrived(kind, id);
}

// The last stop for packets without a branch in Dispatch. File packets are sorted by sendtype and
// dropped if it is unknown; everything else, whatever its command, goes to the client as a
// temporary group command.
void CIMManager::OnOtherPacket(CCmdPacket& packet) {
    IIMClient* client = m_window.Client();
    if (packet.GetXns() == "XNS_FILE") {
        switch (packet.GetAttribUC("sendtype")) {
        case 0:
            m_window.WindowMessage(WM_IM_FILECMD, reinterpret_cast<uintptr_t>(&packet), 0);
            break;
        case 1:
            if (client) client->OnUserFileCmdPacket(packet);
            break;
        case 2:
            m_window.GroupFileCmdPacket(packet);
            break;
        case 3:
            if (client) client->OnTempGroupFileCmdPacket(packet);
            break;
        default:
            break;
        }
        return;
    }
    if (client) client->OnTempGroupCmd(packet);
}

// The receive dispatcher and the everyday requests.

void CIMCMgr::OnRecvCmdPacket(CCmdPacket& packet) { Dispatch(packet, packet.GetXns(), packet.GetCmd()); }

// Past the contact test, branches look at the command alone, so a name has the same effect from
// XNS_IM, XNS_FILE or XNS_TEMP_GROUP. A command added here must therefore be unique across them.
// Without a client, packets meant for it are dropped, while store and window steps still run.
void CIMCMgr::Dispatch(CCmdPacket& packet, const std::string& xns, const std::string& cmd) {
    if (xns == "XNS_COMMON_CONTACT") {
        OnCommonContact(packet);
        return;
    }
    IModuleWindow& window = m_owner.Window();
    IIMClient* client = window.Client();
    const uint32_t sender = packet.GetFromUID();
    if (cmd == "USER_ITEM") {
        m_owner.OnUserItem(packet);
    } else if (cmd == "GROUP_ITEM" || cmd == "DELETE_GROUP") {
        // known, no action
    } else if (cmd == "USER_DATA") {
        m_owner.OnUserData(sender, packet);
    } else if (cmd == "MESSAGE" || cmd == "TEMP_GROUP_MSG") {
        if (client) client->OnMessage(sender, packet);
    } else if (cmd == "SET_THEME") {
        if (client) client->OnSetTheme(sender, packet.GetAttrib("theme"));
    } else if (cmd == "UPDATE_USER_STATUS_BEGIN") {
        window.SetStatusUpdating(true);
        // One transaction holds all statuses up to UPDATE_USER_STATUS_END, which spares a commit
        // for each user.
        Db()->BeginStruct();
    } else if (cmd == "UPDATE_USER_STATUS") {
        if (window.HasHandle())
            window.OnUpdateUserStatus(sender, packet.GetAttribUC("status"), packet.GetAttribUL("online"));
    } else if (cmd == "UPDATE_USER_STATUS_END") {
        // The list's statuses are committed before its end is handled: the count and the
        // listeners read them from the windows' connection.
        Db()->CommitStruct();
        window.SetStatusUpdating(false);
        if (window.RefreshKind() != 3) window.UpdateOnlineCount();
        // The batch's packets waited for the UI thread all at once: their memory, and the
        // pages the download and the batch wrote, go back.
        Db()->ReleaseDownloadMemory();
        QZ_Base::ReleaseFreeMemory();
    } else if (cmd == "FETCH_LEAVEWORD") {
        if (client) client->OnFetchLeaveWord(sender, packet);
    } else if (cmd == "USER_LEAVE_MSG_END") {
        m_owner.OnReplayEnd(0);
    } else if (cmd == "REQUEST_ASK") {
        // The code is read as unsigned and turned back into a signed one: 65535 becomes -1.
        if (client) client->OnRequestAsk(static_cast<int16_t>(packet.GetAttribUS("ret")), packet.GetAttribUL("userid"));
    } else if (cmd == "EXIT_TEMP_GROUP") {
        if (client) client->OnTempGroupCmd(packet);
    } else if (cmd == "SEND_OK") {
        Db()->PopRecvCmdPacket(packet.GetAttribUL("msgid"));
    } else if (cmd == "GET_USER_STATUS") {
        m_owner.OnStatusArrival(3, packet);
    } else if (cmd == "CALL" || cmd == "CALL_ACK" || cmd == "ANSWER" || cmd == "HUANGUP") {
        if (client) client->OnVideoCall(sender, packet);
    } else {
        m_owner.OnOtherPacket(packet);
    }
}

// A nonzero state means the item exists, zero that it was removed. The store is changed first and
// the window told afterwards, in both cases, so the window can rely on the store being up to date.
void CIMCMgr::OnCommonContact(CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    IModuleWindow& window = m_owner.Window();
    if (cmd == "COMMON_CONTACT_GROUP_ITEM") {
        const uint32_t id = packet.GetAttribUL("groupid");
        std::string name = packet.GetAttrib("groupname");
        const uint8_t state = packet.GetAttribUC("state");
        if (state) {
            // The same item announces new and renamed groups alike, so the store is asked which of
            // the two it is.
            if (Db()->IsCommonContactsGroupExist(id)) Db()->RenameCommonContactItem(id, name);
            else Db()->AddCommonContactsGroup(id, name);
        } else {
            Db()->DeleteCommonContactItem(id);
        }
        window.UpdateCommonGroupItem(id, name, state);
    } else if (cmd == "COMMON_CONTACT_MEMBER_ITEM") {
        const uint32_t groupid = packet.GetAttribUL("groupid");
        const uint32_t type = packet.GetAttribUL("type");
        const uint32_t keyid = packet.GetAttribUL("keyid");
        const uint8_t state = packet.GetAttribUC("state");
        const auto t = static_cast<COMMON_CONTACT_TYPE>(type);
        if (state) {
            // A member sent again is not added twice, yet the window still hears of it.
            if (!Db()->IsCommonContactMemberExist(groupid, t, keyid)) Db()->AddCommonContactsMember(groupid, t, keyid);
        } else {
            Db()->DeleteCommonContactMember(groupid, t, keyid);
        }
        window.UpdateCommonMemberItem(groupid, type, keyid, state);
    } else if (cmd == "UPDATE_COMMON_CONTACT_LIST") {
        // Contacts have a stamp pair of their own, apart from the two that StoreStructureStamps
        // keeps.
        Db()->UpdateTimeStamp(4, 4, packet.GetAttribUL("updatetime"));
    }
}

namespace {
// Puts the local user's id in as sender, as it stands at that moment; a request built before
// LOCAL_USER_INFO has arrived does not carry the new id.
CCmdPacket Request(CIMManager& owner, const char* xns, const char* cmd, uint32_t to) {
    return CCmdPacket(xns, cmd, owner.LocalUserId(), to);
}
}  // namespace

bool CIMCMgr::SendUpdateUserStatus(uint8_t status) {
    // Requests on the user's own behalf name the local user as receiver as well as sender.
    CCmdPacket p = Request(m_owner, "XNS_IM", "UPDATE_USER_STATUS", m_owner.LocalUserId());
    p.PutAttribUC("status", status);
    return m_owner.SendPacket(p);
}

bool CIMCMgr::SendUpdateDepart(uint32_t departid, uint32_t updatetime) {
    CCmdPacket p = Request(m_owner, "XNS_DEPART", "UPDATE_DEPART", m_owner.LocalUserId());
    p.PutAttribUL("departid", departid);
    p.PutAttribUL("updatetime", updatetime);
    return m_owner.SendPacket(p);
}

// Sends the full record, with no marking of what changed, so u must be complete: a field left
// empty goes out empty. The receiver in the header and the userid in the body are separate and may
// differ.
bool CIMCMgr::SendUpdateUserInfo(const tagUserInfo& u, uint32_t toUserId) {
    CCmdPacket p = Request(m_owner, "XNS_IM", "UPDATE_USER_INFO", toUserId);
    p.PutAttribUL("userid", u.userid);
    p.PutAttrib("account", u.account);
    p.PutAttrib("realname", u.realname);
    p.PutAttrib("password", u.password);
    p.PutAttribUC("sex", u.sex);
    p.PutAttribUL("birthday", u.birthday);
    p.PutAttrib("telephone", u.telephone);
    p.PutAttrib("mobile", u.mobile);
    p.PutAttrib("email", u.email);
    p.PutAttrib("position", u.position);
    p.PutAttrib("signature", u.signature);
    p.PutAttrib("depart", u.depart);
    p.PutAttrib("shortno", u.shortno);
    p.PutAttrib("nativeplace", u.nativeplace);
    p.PutAttrib("homepage", u.homepage);
    p.PutAttrib("domain", u.domain);
    p.PutAttrib("picture", u.picture);
    p.PutAttrib("userkey", u.userkey);
    p.PutAttribUL("updatetime", u.updatetime);
    // The profile's fields (telephone, mobile, e-mail, ...) are the user's own: none is logged.
    TalkhubLog().notice("UpdateUserInfo : user %u, updatetime %u", unsigned(m_owner.LocalUserId()), unsigned(u.updatetime));
    return m_owner.SendPacket(p);
}

bool CIMCMgr::SendGetUserLeaveMsg() {
    return m_owner.SendPacket(Request(m_owner, "XNS_IM", "GET_USER_LEAVE_MSG", m_owner.LocalUserId()));
}

bool CIMCMgr::SendGetOfflineSms() {
    return m_owner.SendPacket(Request(m_owner, "XNS_IM", "GET_OFFLINE_SMS", m_owner.LocalUserId()));
}

// Changes nothing locally. The store and the window learn of a group when OnCommonContact handles
// a COMMON_CONTACT_GROUP_ITEM, so true only says that the link took the request. The same holds
// for the other contact requests below.
bool CIMCMgr::SendAddCommonContactGroup(const std::string& groupname) {
    CCmdPacket p = Request(m_owner, "XNS_COMMON_CONTACT", "ADD_GROUP", m_owner.LocalUserId());
    p.PutAttrib("groupname", groupname);
    return m_owner.SendPacket(p);
}

bool CIMCMgr::SendModifyCommonContactGroup(uint32_t groupid, const std::string& groupname) {
    CCmdPacket p = Request(m_owner, "XNS_COMMON_CONTACT", "MODIFY_GROUP", m_owner.LocalUserId());
    p.PutAttrib("groupname", groupname);
    p.PutAttribUL("groupid", groupid);
    return m_owner.SendPacket(p);
}

bool CIMCMgr::SendDeleteCommonContactGroup(uint32_t groupid) {
    CCmdPacket p = Request(m_owner, "XNS_COMMON_CONTACT", "DELETE_GROUP", m_owner.LocalUserId());
    p.PutAttribUL("groupid", groupid);
    return m_owner.SendPacket(p);
}

// Adding and deleting differ only in the command. type tells what sort of id keyid is, so the two
// must be passed as a matching pair; neither is checked here.
bool CIMCMgr::SendContactMember(const char* cmd, uint32_t groupid, uint32_t type, uint32_t keyid) {
    CCmdPacket p = Request(m_owner, "XNS_COMMON_CONTACT", cmd, m_owner.LocalUserId());
    p.PutAttribUL("groupid", groupid);
    p.PutAttribUL("type", type);
    p.PutAttribUL("keyid", keyid);
    return m_owner.SendPacket(p);
}

bool CIMCMgr::SendAddCommonContact(uint32_t groupid, uint32_t type, uint32_t keyid) {
    return SendContactMember("ADD_COMMON_CONTACT", groupid, type, keyid);
}

bool CIMCMgr::SendDeleteCommonContact(uint32_t groupid, uint32_t type, uint32_t keyid) {
    return SendContactMember("DELETE_COMMON_CONTACT", groupid, type, keyid);
}

}  // namespace talkhub
