#pragma once
// The receive road of conversation packets: the IM client object that acknowledges and sorts
// incoming lines, and the waiting list of the module window that keeps them (stored while
// their window is closed) until their conversation opens or its window is found open.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"
#include "skin/TaskbarNotifier.h"
#include "talkhub/ModuleWindow.h"

namespace talkhub {

class ImSession;
class TalkhubModule;

// Writes quik_replyEx.xml with the six default quick replies when the file is missing; an
// existing file, even an empty one, is left as it is.
void CreateDefaultQuickReplies(const std::u16string& path);
// Appends a reply unless the entry (e.g. "/Log/QuikReply[2]") exists; false when the
// document does not load or cannot be saved.
bool SetQuickReply(const std::string& path, const std::string& xpath, const std::string& text);

// Window messages of the waiting list.
enum ReceiveMsg : uint32_t {
    WM_IM_OPEN_CONVERSATION = 1945,     // wParam: const tagConversation*
    WM_IM_DISCARD_CONVERSATION = 1946,  // wParam: const tagConversation*
    WM_IM_ADD_NOTICE = 1978,            // wParam key, lParam: CCmdPacket*
};

// One conversation of window messages 1945 and 1946: class 0 user, 1 work group,
// 2 temporary group, 3 broadcast, 4 short message (key text = phone).
struct tagConversation {
    uint32_t id = 0;
    int32_t cls = 0;
    std::string keyText;
};

// A packet waiting for its conversation window.
struct tagWaitPopMsg {
    uint32_t key = 0;
    std::string keyText;
    uint32_t kind = 0;
    CCmdPacket packet;
    uint64_t arrival = 0;
    uint32_t position = 0;
    bool notifier = false;
};

// A join-group pop-up: a request to join a group that the user manages, or the answer to
// the user's own request.
struct tagJoinGroupPopup {
    bool request = true;
    uint32_t applicant = 0;  // the request's applicant ("fromuid")
    uint32_t group = 0;
    uint32_t rec = 0;        // the answer's decision
    std::u16string groupName;
    std::u16string userName;  // the applicant's or the answering user's real name
    CCmdPacket packet;
};

// Sounds of the receive side; silent by default.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void Play(const std::u16string& file) = 0;
    // Plays the file over and over until Stop.
    virtual void Loop(const std::u16string& file) { Play(file); }
    virtual void Stop() {}
};

// One row of the offline-message window: class 0 user, 1 work group, 2 temporary group,
// 3 broadcast, 4 short message; count = the offline lines of the conversation.
struct LeaveMsgItem {
    uint32_t key = 0;
    std::string keyText;
    int32_t cls = 0;
    std::u16string name;
    int32_t count = 0;
};

// The font of a notice's text: face, size, and the colour and style of the line it shows.
struct tagNotifierFont {
    QString face = QStringLiteral("宋体");
    int size = 10;
    uint32_t color = 0;
    uint32_t flags = 0;
};

// What the receive road shows outside the chat windows. A missing one is a logged no-op
// (and a window lookup answers "none").
class IReceiveViews {
public:
    virtual ~IReceiveViews() = default;
    // The sliding notifier (the record's text already cut to fit) for stayMs.
    virtual void ShowNotifier(const tagNotifier& record, uint32_t stayMs);
    // The same with the text's font; by default as ShowNotifier.
    virtual void ShowStyledNotifier(const tagNotifier& record, uint32_t stayMs, const tagNotifierFont& font);
    // The offline-message window, made anew with these rows, centred and brought to the front.
    virtual void ShowLeaveMsgs(const std::vector<LeaveMsgItem>& rows);
    // The broadcast window of a sender; ShowBroadcast makes it when missing.
    virtual bool HasBroadcastWindow(uint32_t sender);
    virtual void ShowBroadcast(uint32_t sender, const CCmdPacket& packet);
    // The short-message window of a phone number; ShowSms makes it when missing.
    virtual bool HasSmsWindow(const std::string& phone);
    virtual void ShowSms(const std::string& phone, const CCmdPacket& packet);
    // The short-message status window with one "SMS_STATUS".
    virtual void ShowSmsStatus(const std::string& phone, const std::string& text, uint32_t error);
    // The window that sends a broadcast to a department, shown and centred.
    virtual void OpenBroadcastWindow(uint32_t departid, uint32_t userid);
    // The system-message window exists and is visible.
    virtual bool SystemMsgWindowVisible();
    // The application-notice display and the join-request dialog.
    virtual void ShowAppNotice(const CCmdPacket& packet);
    virtual void ShowJoinRequest(const CCmdPacket& packet);
    // A new join-group pop-up for each call; by default ShowJoinRequest of its packet.
    virtual void ShowJoinGroup(const tagJoinGroupPopup& popup);

protected:
    void Missing(const char* name);
};

// Window message 1965: brings the window to the front (raise, activate, alert).
void OnMessageSetWindowTop(QWidget* window);

// The waiting list of the module window.
class WaitingList {
public:
    WaitingList(ImSession& session, IModuleWindow& window);

    void SetViews(IReceiveViews* views) { m_views = views; }
    // Called with the caller's id when a waiting call leaves the list (opened or dropped).
    void OnCallTaken(std::function<void(uint32_t caller)> hook) { m_callTaken = std::move(hook); }
    // Takes the join requests that OpenJoinGroup hands over (unset: straight to the views).
    void OnJoinGroup(std::function<void(const CCmdPacket&)> hook) { m_joinGroup = std::move(hook); }
    IReceiveViews& Views() { return *m_views; }
    // Adds one packet; with write the packet gets its stored copy's "local_msg_id".
    void AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& keyText, uint32_t kind,
                              bool notifier, bool write);
    // The notifier of a record, of a waiting packet, or (neither) a system warning; text is
    // the text of records of kinds 1, 4, 5 and 8. Nothing when the settings turn it off.
    void PopupNotifier(const tagNotifier* record, const tagWaitPopMsg* item, const QString& text = {});
    // Window message 1147: the user clicked the notifier showing this record.
    void OnNotifierClick(const tagNotifier& record);
    // Timer 113: a reminder of the offline lines; true when it was shown.
    bool RemindOffline();
    // A notifier text of more than 65 characters: its first 62 and "...".
    static QString CutNotifierText(const QString& text);
    // Timer 100: hands the first conversation whose window is open to it. Always false.
    bool CheckWaitpopMsg();
    // Mode 0 unread, 1 offline, -1 whichever the newest arrival is.
    void ShowWaitingMsg(int mode);
    void OpenOnlineMsg();
    void OpenLeaveMsgDlg();
    void OpenUserMsg(uint32_t user, bool show);
    void OpenGroupMsg(uint32_t group, bool show);
    void OpenTempGroupMsg(uint32_t group, bool show);
    void OpenBroadMsg(uint32_t sender, bool show);
    void OpenSmsMsg(const std::string& phone, bool show);
    // With show every notice; without, the notice of this key.
    void OpenB2BMsg(uint32_t key, bool show);
    void OpenJoinGroup(uint32_t key);
    // Window message 1978: an application notice (kind 23), notified and stored.
    void AddNotice(uint32_t key, const CCmdPacket& packet);
    bool OfflineShown() const { return m_offlineShown; }
    // Window messages 1945 (show) and 1946 (discard).
    void OnConversation(const tagConversation* conv, bool show);
    void ClearAllLeaveMsg();
    // Empties the list (sign-out); stored copies stay.
    void Clear();
    // Timer 101: the stored lines of earlier sign-ins into the list (not stored again).
    void ReadWaitMsg();
    // The counts to the host and the tray blink.
    void AfterPopMsg();
    // The tray state of a waiting kind (6 a sender whose sex is set, else 5, for one-to-one).
    static int GetTrayBlinkState(uint32_t kind, uint32_t key);
    int CountUnread();
    int CountOffline();

    // Read by tests.
    std::vector<tagWaitPopMsg> Items();
    uint64_t ArrivalCounter();

    static bool IsOfflineKind(uint32_t kind);
    static bool IsTypingState(const CCmdPacket& packet);
    static bool IsUnreadKind(uint32_t kind);
    // Conversation class of a kind: 0 one-to-one, 1 work group, 2 temporary group,
    // 3 broadcast, 4 short message, -1 none (23, 24, 25 never match another item).
    static int KindClass(uint32_t kind);

private:
    // Takes the items of one conversation out of the list (their stored copies deleted);
    // the caller hands them over after the lock is released.
    std::vector<tagWaitPopMsg> Take(uint32_t key, uint32_t firstKind, uint32_t lastKind, bool extraKind26);
    // The same for any item that the predicate picks.
    std::vector<tagWaitPopMsg> TakeIf(const std::function<bool(const tagWaitPopMsg&)>& pick);
    void HandOver(uint32_t event, std::vector<tagWaitPopMsg>& items, bool show, bool (*isFileOffer)(uint32_t kind));
    bool WindowOpen(uint32_t event, uint32_t id);
    int ChatEvent(uint32_t kind, void* first, void* second = nullptr);

    ImSession& m_session;
    IModuleWindow& m_window;
    IReceiveViews m_noViews;
    IReceiveViews* m_views = &m_noViews;
    std::function<void(uint32_t)> m_callTaken;
    std::function<void(const CCmdPacket&)> m_joinGroup;
    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<tagWaitPopMsg>> m_items;
    uint64_t m_counter = 0;
    int m_waitMode = 0;
    bool m_offlineShown = false;
    bool m_offlineBlink = false;
};

class PickerServices;

// A pending change of a work group's members, waiting for the size of its departments.
struct tagGroupMemberRequest {
    bool membersOnly = false;
    uint32_t groupid = 0;
    uint32_t userCount = 0;
    std::u16string departList;
    std::u16string addDeparts;
    std::u16string removeDeparts;
    std::u16string addUsers;
    std::u16string removeUsers;
};

// What the user chose in the picker for a work group.
struct tagWorkGroupChoice {
    std::list<tagDEPART_ITEM> departs;
    std::list<tagUserInfo> users;
    bool membersOnly = false;
};

// The user picker for a work group's members, preselected with the current ones; false
// unless the user chose OK.
class IWorkGroupPicker {
public:
    virtual ~IWorkGroupPicker() = default;
    virtual bool Choose(std::map<unsigned long, tagDEPART_ITEM>& departs, std::map<unsigned long, tagUserInfo>& users,
                        tagWorkGroupChoice& choice) = 0;
};

// Carries out a member change (the group manager's request by default).
class IGroupMemberUpdater {
public:
    virtual ~IGroupMemberUpdater() = default;
    virtual bool UpdateGroupMembers(std::vector<uint32_t>& addUsers, uint32_t groupid,
                                    std::vector<uint32_t>& removeUsers, std::vector<uint32_t>& addDeparts,
                                    std::vector<uint32_t>& removeDeparts, bool membersOnly) = 0;
};

// "DOWNLOAD_OVER" of a file offer, from the signed-in user to itself; false without a link.
bool SendDownloadOverPacket(ImSession& session, uint32_t fileid);

// The IM client object of the module window.
class CIMCImpl : public IIMClient {
public:
    CIMCImpl(TalkhubModule& module, ImSession& session, IModuleWindow& window, WaitingList& waiting);

    void SetSoundPlayer(ISoundPlayer* player) { m_sound = player; }
    void PlaySound(const std::u16string& file) {
        if (m_sound) m_sound->Play(file);
    }
    // The message sound, when both sound settings are on.
    void PlayMsgSound();
    // Acknowledges one line: "SEND_OK" in "XNS_IM" (kind 1), "XNS_GROUP" (2) or "XNS_TEMP_GROUP" (3);
    // nothing for msgid 0 or another kind. It leaves once every write the store has queued is
    // on disk (the line's row among them), so a line the server forgets is never lost here.
    bool SendOk(uint32_t msgid, uint32_t groupid, int kind);
    // Answers a colleague's line automatically while the own status is away or busy.
    void CheckAutoReply(uint32_t sender, uint32_t kind);
    void SendAutoReply(uint32_t receiver);
    // One offline short message: queued, then the next one is asked for.
    void OnOfflineSms(CCmdPacket& packet);

    // The picker services (none until set).
    void SetPicker(PickerServices* picker) { m_picker = picker; }
    IDlgMultiUserNotify* PickerNotify() override;
    void DownloadUserFace(uint32_t userid) override;
    int OnMsgUserData(uint32_t sender, CCmdPacket& packet) override;
    void OnMessage(uint32_t sender, CCmdPacket packet) override;
    void OnVideoCall(uint32_t sender, CCmdPacket& packet) override;
    void OnSetTheme(uint32_t userid, const std::string& theme) override;
    void OnFetchLeaveWord(uint32_t sender, CCmdPacket& packet) override;
    void OnRequestAsk(int16_t ret, uint32_t userid) override;
    void OnTempGroupCmd(CCmdPacket& packet) override;
    void OnUserFileCmdPacket(CCmdPacket& packet) override;
    void OnTempGroupFileCmdPacket(CCmdPacket& packet) override;
    void OnB2BCmdPacket(CCmdPacket& packet) override;
    // Tells the server that a file offer was turned down; false without a link.
    bool SendDownloadOver(uint32_t fileid);
    // The caller whose call rings (0: none); a waiting call that leaves the list stops it.
    uint32_t RingingCaller() const { return m_ringCaller; }
    void StopRing(uint32_t caller);

    // Temporary groups, join requests and work-group member changes.
    bool OpenTempGroupDlgMsg(std::list<uint32_t> users);
    void OnJoinGroupCmd(const CCmdPacket& packet);
    bool SendJoinGroupAck(uint32_t user, uint32_t group, uint32_t decision);
    void ChooseUsersForWorkGroup(const std::list<tagGROUP_MEMBER_ITEM>& members, const tagGROUP_ITEM& group);
    // A reply that matches no pending request is ignored (false).
    bool OnDepartUserCount(CCmdPacket packet);
    void ForwardCmdPacket(CCmdPacket& packet);
    // Ids as "5,7" and back; parts that are no number (blanks around one aside) are skipped.
    static std::u16string JoinIdList(const std::vector<uint32_t>& ids);
    static std::vector<uint32_t> SplitIdList(const std::u16string& text);
    void SetWorkGroupPicker(IWorkGroupPicker* picker) { m_workGroupPicker = picker; }
    // The user picker for the members of a common-contact group (departments and colleagues,
    // no work groups), run modally over parent with this client's picker services.
    std::unique_ptr<IWorkGroupPicker> MakeCommonContactPicker(QWidget* parent);
    // The receivers of contact cards: the user picker preselected with them, colleagues
    // online only (no departments, no groups); false unless the user chose OK.
    bool ChooseCardReceivers(QWidget* parent, std::list<tagUserInfo>& receivers);
    void SetMemberUpdater(IGroupMemberUpdater* updater) { m_memberUpdater = updater; }
    const std::list<tagGroupMemberRequest>& PendingMemberRequests() const { return m_memberRequests; }

    // Broadcasts, short messages and application events.
    void OnBroadcast(CCmdPacket& packet, bool store);
    void OnOfflineBroadcast(CCmdPacket& packet);
    void OnRecvSms(CCmdPacket& packet, bool store);
    // "%s - %s" with the owner's real name and department, or the number itself.
    std::u16string GetNameByMobile(const std::string& phone);
    bool OpenBroadcastDlg(uint32_t departid, uint32_t userid);
    // The cookie's value URL-encoded after its first "="; a text with "&" stays as it is.
    static std::string EncodeSsoCookie(const std::string& cookie);
    // Seconds until the notice of an event that n users get at once, per p users a second
    // pair; below 3 it is shown at once.
    static uint32_t NoticeDelay(uint32_t n, uint32_t p, uint32_t seed);
    // First timer id of the delayed notices (one single-shot timer each).
    static constexpr uint32_t kNoticeTimerBase = 20000;
    static constexpr uint32_t kNoticeTimerCount = 10000;
    size_t DelayedNotices() const { return m_delayed.size(); }
    void ShowUserCard(const tagUserInfo& user, intptr_t x, intptr_t y, intptr_t cx, intptr_t cy,
                      intptr_t flag) override;

private:
    // False when this sender's line with this number was already taken (the server repeats
    // lines whose acknowledgement it lost).
    bool FirstArrival(uint32_t sender, uint32_t msgid);
    void PlayMsgSound(uint32_t groupid);
    int ChatEvent(uint32_t kind, uint32_t id);

    TalkhubModule& m_module;
    ImSession& m_session;
    IModuleWindow& m_window;
    WaitingList& m_waiting;
    ISoundPlayer* m_sound = nullptr;
    PickerServices* m_picker = nullptr;
    uint32_t m_ringCaller = 0;
    IWorkGroupPicker* m_workGroupPicker = nullptr;
    IGroupMemberUpdater* m_memberUpdater = nullptr;
    std::list<tagGroupMemberRequest> m_memberRequests;
    void StoreHistory(const tagCmdPacketKey& from, const std::string& time, const std::string& message, uint32_t type,
                      const std::string& name);
    void StoreNoticeMsg(const CCmdPacket& packet);
    void UpdateSsoInfo(const CCmdPacket& packet);
    void DelayNotice(const CCmdPacket& packet, uint32_t counter, uint32_t delay);
    struct tagDelayedNotice {
        uint32_t counter = 0;
        CCmdPacket packet;
    };
    std::map<uint32_t, tagDelayedNotice> m_delayed;  // by timer id
    uint32_t m_nextNoticeTimer = 0;
    std::set<std::pair<uint32_t, uint32_t>> m_seen;
    std::deque<std::pair<uint32_t, uint32_t>> m_seenOrder;
    // Lines handed to their open window, which acknowledges them once it has stored them.
    std::set<std::pair<uint32_t, uint32_t>> m_windowAcks;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // for acknowledgements that come back later
};

}  // namespace talkhub
