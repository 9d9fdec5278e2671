/*
 * Shows a chat window's conversation as rich text, writes its lines to the message database and
 * answers clicks on the links in it. An incoming packet is read into a Line, drawn, then stored,
 * and its acknowledgement is tied to that storing. Lost messages and received files get a running
 * link id, which keys the maps that OnLinkClicked searches; m_lock guards these maps. Sending,
 * picture transfer and window actions go through m_owner. Without a database, lines are still
 * shown but not stored.
 */
#include "DlgMsgView.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QUrl>
#if QZ_CHATMSG_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

#include <atomic>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "DlgChatmsgEdit.h"
#include "FileLinks.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace {

const QString kTitleFace = QStringLiteral("宋体");
constexpr DWORD kColorMask = 0x40000000;  // the colour part of a character format

// Link ids of both maps, from 1.
std::atomic<uint32_t> g_linkId{0};
// The counter is shared by all views of the process, so two windows do not hand out the same id.
// The pre-increment returns the new value: the first id is 1.
uint32_t NextLinkId() { return ++g_linkId; }

QString U(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

CDlgMsgView::CDlgMsgView(IMsgViewOwner& owner, QWidget* parent) : CDlgMsgViewBase(IDD, parent), m_owner(owner) {
    qzui::SetDlgCtrlID(&m_richView, IDC_RICHEDIT);
    WatchViewer();
}

CDlgMsgView::~CDlgMsgView() = default;

bool CDlgMsgView::OnInitDialog() {
    InitViewer(m_owner.GetManagerNotify());
    // The owner may have no face images; the view then keeps working without them.
    if (QZ_Base::CImageList* faces = m_owner.GetFaceImageList()) m_richView.SetImage(*faces);
    return true;
}

QString CDlgMsgView::ImageCacheDir() const { return m_strImageCache; }

// m_clock, when set, replaces the system time for titles and stored rows alike.
std::time_t CDlgMsgView::Now() const { return m_clock ? m_clock() : std::time(nullptr); }

QString CDlgMsgView::TimeText(std::time_t t) const { return chatmsg::LocalTimeText(t); }

// ---- incoming lines ------------------------------------------------------------------

void CDlgMsgView::ShowBody(const QString& text, const QString& face, int size, int color, int flags, bool own) {
    // The three callbacks leave picture handling to the owner. takeEarly asks for a picture that
    // arrived before its line, await registers a missing one by name and id, and upload hands over
    // a local file to be sent. own is just passed on to AppendBody.
    PictureSource source;
    source.cacheDir = ImageCacheDir();
    source.takeEarly = [this](const std::string& name, QString& path) { return m_owner.TakeArrivedPicture(name, path); };
    source.await = [this](const std::string& name, int id) { m_owner.AwaitPicture(name, id); };
    source.upload = [this](const QString& path) { m_owner.AddPictureToSend(path); };
    AppendBody(text, face, size, color, flags, source, own);
}

// Draws the line first and stores it afterwards. Auto replies take a separate way: they get a link
// for switching them off and return before the storing.
void CDlgMsgView::OnMessage(CCmdPacket& packet) {
    // The summary is built only when debug logging is on, since the arguments would otherwise be
    // evaluated for every message.
    if (ChatLog().IsDebugEnabled()) ChatLog().debug("CDlgMsgView::OnMessage(%s)", PacketLogSummary(packet).c_str());
    // Lives until the method returns, so title and body belong to one batch, on the early returns
    // too.
    CMsgRichEditView::AppendBatch batch(m_richView);
    const Line line = ReadLine(packet);
    const QString& face = line.face;
    const int size = line.size, color = line.color, flags = line.flags;
    std::time_t time = std::time_t(packet.GetAttribUL("time"));
    const uint32_t fromuid = line.fromuid;
    const std::string& username = line.username;
    const std::string depart = packet.GetAttrib("depart");
    const std::string& msg = line.msg;
    const bool autoreply = packet.GetAttribUL("autoreply") == 1;
    // Set by a click on the no-more link; from then on auto replies are dropped before anything is
    // drawn.
    if (autoreply && m_bNoAutoReply) return;

    QString text = U(msg);
    QString noMore;
    if (autoreply) {
        noMore = chatmsg::LangText("chatmsg.dlgmsgview.nomorewarning");
        // The link word has to be part of the text, because ReplaceToLink gets both and turns that
        // word into the link.
        text = chatmsg::LangText("chatmsg.dlgmsgview.autoreply") + text + QStringLiteral("  ") + noMore + u'\n';
    }

    tagUserInfo user;
    QString name, dept;
    // Name and department come from the same source. A user found with a name but an empty
    // department is shown with both values from the packet, not with a mixture.
    if (CDBManager* db = CDBManager::GetInstance(); db && db->GetUserInfo(fromuid, user, true) &&
                                                    !user.realname.empty() && !user.depart.empty()) {
        name = U(user.realname);
        dept = U(user.depart);
    } else {
        name = U(username);
        dept = U(depart);
    }
    // A time of 0 is replaced by the current time. The text made from it is used for the title and
    // for the stored row, so both show the same time.
    if (time == 0) time = Now();
    const QString timeText = TimeText(time);
    m_richView.AppendTitle(QStringLiteral("%1 - %2  %3").arg(dept, name, timeText), kTitleFace, 10,
                           int(kIncomingTitle), 0);
    if (autoreply) {
        // The link's parameter comes from the counter of the other links of the view: a
        // running number of its own would name the block of a lost-message tip as well.
        ++m_nAutoReplyCount;
        const uint32_t id = NextLinkId();
        // Kept so that one click can turn the links of all earlier auto replies into plain text.
        m_autoReplyLinks.push_back(id);
        m_richView.ReplaceToLink(kColorMask, 0, DWORD(color), text, noMore, kLinkType, kNoMore, id);
        m_richView.scrollToBottom();
        return;
    }
    ShowBody(text, face, size, color, flags, false);
    StoreRow(packet, line, timeText);
}

// Stores a line without showing it, under the same rules as OnMessage: auto replies are left out
// and a time of 0 becomes the current time.
void CDlgMsgView::StoreLine(const CCmdPacket& packet) {
    if (packet.GetAttribUL("autoreply") == 1) return;
    std::time_t time = std::time_t(packet.GetAttribUL("time"));
    if (time == 0) time = Now();
    StoreRow(packet, ReadLine(packet), TimeText(time));
}

// Used for shown and for merely stored lines, so both read the packet in the same way.
CDlgMsgView::Line CDlgMsgView::ReadLine(const CCmdPacket& packet) {
    Line line;
    line.face = U(packet.GetAttrib("fontface"));
    line.size = int(packet.GetAttribUL("fontsize"));
    line.color = int(packet.GetAttribUL("fontcolor"));
    line.flags = int(packet.GetAttribUL("fontflag"));
    line.fromuid = packet.GetAttribUL("fromuid");
    line.groupid = packet.GetAttribUL("groupid");
    line.username = packet.GetAttrib("username");
    line.msg = packet.GetAttrib("msg");
    return line;
}

// A groupid other than 0 makes a temporary group row, keyed by sender and group. With 0 the row is
// a single chat between the sender and the local user.
void CDlgMsgView::StoreRow(const CCmdPacket& packet, const Line& line, const QString& timeText) {
    CDBManager* db = CDBManager::GetInstance();
    // This also skips the acknowledgement below: a line that could not be stored is not
    // acknowledged from here.
    if (!db) return;
    const QString& face = line.face;
    const int size = line.size, color = line.color, flags = line.flags;
    const uint32_t fromuid = line.fromuid, groupid = line.groupid;
    const std::string& username = line.username;
    const std::string& msg = line.msg;
    const tagUserInfo& self = m_owner.GetLocalUser();
    if (groupid != 0) {
        db->InsertMsgItem(tagCmdPacketKey(fromuid), tagCmdPacketKey(groupid), S(timeText), msg, RES_MSG_TEMPGROUP,
                          S(face), unsigned(size), unsigned(color), unsigned(flags), false);
    } else {
        db->InsertMsgItemEx(username, username, tagCmdPacketKey(fromuid), tagCmdPacketKey(self.userid), S(timeText), msg,
                            RES_MSG_SINGLE, S(face), unsigned(size), unsigned(color), unsigned(flags), false);
    }
    // The callback captures this, so m_alive is handed over with it; keep the two together when
    // changing the call.
    AcknowledgeWhenStored(packet, m_alive, [this](const CCmdPacket& ack) { m_owner.Acknowledge(ack); });
}

// ---- lost lines ----------------------------------------------------------------------

void CDlgMsgView::ShowLostMessage(const tagLostMsgInfo& info) {
    const uint32_t id = NextLinkId();
    {
        // Entered before the link is drawn, so a click finds its message. The lock is released
        // again before the view is touched.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_mapLostMsg[id] = info;
    }
    const QString msg = U(info.packet.GetAttrib("msg"));
    const QString shown =
        chatmsg::PictureWordsText(msg, chatmsg::LangText("chatmsg.dlgmsgview.picture", QStringLiteral("[图片]")));
    const QString resend = chatmsg::LangText("chatmsg.dlgmsgview.resend");
    QString body = chatmsg::FormatText(chatmsg::LangText("chatmsg.dlgmsgview.losttip"), {shown, resend});
    // A language without the text still gets its resend link.
    if (!body.contains(resend)) body += u' ' + resend;
    body += u'\n';
    const QString title = chatmsg::LangText("chatmsg.dlgmsgview.systemtip", QStringLiteral("系统提醒")) + u' ' +
                          TimeText(Now());
    m_richView.AppendTitle(title, kTitleFace, 10, int(kGrey), 0);
    m_richView.ReplaceToLink(kColorMask, 0, kGrey, body, resend, kLinkType, kResend, id);
    m_richView.scrollToBottom();
}

// The last id given out by all views together, 0 while there has been none.
uint32_t CDlgMsgView::LastLinkId() { return g_linkId.load(); }

size_t CDlgMsgView::LostCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_mapLostMsg.size();
}

size_t CDlgMsgView::FileLinkCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_mapFileLink.size();
}

// The one-to-one window shows its file offers in the file-status panes, not as links of
// the view: the window answers for them.
bool CDlgMsgView::IsFileOfferPending() const { return m_owner.HasFileOffer(true); }

bool CDlgMsgView::IsFileRequestPending() const { return m_owner.HasFileOffer(false); }

// ---- file notices --------------------------------------------------------------------

void CDlgMsgView::StoreSystemLine(const QString& text, const QString& extra) {
    CDBManager* db = CDBManager::GetInstance();
    if (!db) return;
    const tagUserInfo& self = m_owner.GetLocalUser();
    const tagUserInfo& peer = m_owner.GetPeerUser();
    const QString line = QStringLiteral("/:<sys>") + text + QStringLiteral("</sys>") + extra;
    db->InsertMsgItemEx(self.realname, peer.realname, tagCmdPacketKey(self.userid), tagCmdPacketKey(peer.userid),
                        S(TimeText(Now())), S(line), RES_MSG_SINGLE, S(kTitleFace), 10, 0, 0, false);
}

// The owner displays the notice; the database row is written only with store set. extra goes into
// the row alone and is not displayed.
void CDlgMsgView::Notice(const QString& text, bool line, bool flag, bool store, const QString& extra) {
    m_owner.ShowNotice(text, line, flag);
    if (store) StoreSystemLine(text, extra);
}

void CDlgMsgView::AppendNoticeLine(const QString& text, bool flag) {
    const QString title = chatmsg::FormatText(chatmsg::LangText("im.sysmsg.warning"), {TimeText(Now())});
    m_richView.AppendSystemMsg(title, text, flag);
}

// Expects the local names name and length in the calling method. The conversion to float is exact
// up to 16777216; larger lengths may be rounded, which affects only the size shown.
#define QZ_NOTICE(key, line, flag, store)                                                                    \
    Notice(chatmsg::FormatText(chatmsg::LangText(key), {name, GetFileSizeText(float(length))}), line, flag, store)

void CDlgMsgView::ShowWaitingReceive(const QString& name, uint32_t length) {
    QZ_NOTICE("chatmsg.dlgmsgview.waitingreceive", false, false, false);
}
void CDlgMsgView::ShowFileSendCancel(const QString& name, uint32_t length) {
    QZ_NOTICE("imgroup.dlgmsgview.filesendcancel", false, false, false);
}
void CDlgMsgView::RejectFileCall(const QString& name, uint32_t length) {
    ChatLog().notice("CDlgMsgView::RejectFileCall(FileName : %s, FileLength : %u)", name.toUtf8().constData(), length);
    QZ_NOTICE("imgroup.dlgmsgview.refusereceive", false, false, true);
}
void CDlgMsgView::ShowPeerGotFile(const QString& name, uint32_t length) {
    QZ_NOTICE("chatmsg.dlgmsgview.getwendfile", false, false, false);
}
void CDlgMsgView::ShowPeerAcceptFile(const QString& name, uint32_t length) {
    QZ_NOTICE("chatmsg.dlgmsgview.eachotheracceptfile", false, false, false);
}
void CDlgMsgView::ShowPeerRefuseFile(const QString& name, uint32_t length) {
    QZ_NOTICE("chatmsg.dlgmsgview.eachotherrefusefile", false, false, true);
}
// reason is an index into keys: 0 for a cancel by the partner, 1 for the changlvsendfile text, 2
// for a user gone offline. A new reason needs a new key and a wider range check.
void CDlgMsgView::ShowFileStopped(const QString& name, uint32_t length, int reason) {
    static const char* const keys[] = {"chatmsg.dlgmsgview.eachothercancelfile", "chatmsg.dlgmsgview.changlvsendfile",
                                       "chatmsg.dlgmsgview.useroffline"};
    // Keeps the index inside the array; other values lead to a notice with empty text.
    if (reason < 0 || reason > 2) {
        Notice(QString(), false, false, false);
        return;
    }
    QZ_NOTICE(keys[reason], false, false, false);
}
void CDlgMsgView::ShowSendFileOK(const QString& name, uint32_t length) {
    QZ_NOTICE("chatmsg.dlgmsgview.sendfileok", true, true, true);
}
void CDlgMsgView::ShowConnectFailed(const QString& name, uint32_t length) {
    QZ_NOTICE("imgroup.dlgmsgview.connectfailed", false, true, false);
}
#undef QZ_NOTICE

// The name as offered and the name in path are both shown, as the file may have been saved under
// another one.
void CDlgMsgView::ShowReceiveFileOK(const QString& name, const QString& path, uint32_t length) {
    const QString text = chatmsg::FormatText(chatmsg::LangText("chatmsg.dlgmsgview.receivefileok"),
                                {name, QFileInfo(path).fileName(), GetFileSizeText(float(length))});
    Notice(text, true, false, true,
           QStringLiteral("/:<fo>") + path + QStringLiteral("</fo>"));
    // One id serves all three links, since they concern the same path; sub tells which action was
    // clicked.
    const uint32_t id = NextLinkId();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_mapFileLink[id] = path;
    }
    const std::pair<const char*, unsigned> links[] = {{"imgroup.dlgmsgview.openfile", kOpenFile},
                                                      {"imgroup.dlgmsgview.openfolder", kOpenFolder},
                                                      {"imgroup.receivefile.saveas", kSaveAs}};
    for (const auto& [key, sub] : links) {
        const QString word = chatmsg::LangText(key);
        // The two spaces separate the links and are not part of the linked word.
        m_richView.AddLinkText(kColorMask, 0, kGrey, word + QStringLiteral("  "), word, kLinkType, sub, id, kLinkColor);
    }
    m_richView.AppendBreak();
    m_richView.scrollToBottom();
}

// ---- links ---------------------------------------------------------------------------

void CDlgMsgView::PlainLink(const QString& word, unsigned sub, uint32_t param) {
    m_richView.ReplaceToNoLink(kColorMask, 0, kGrey, word, word, kLinkType, sub, param);
    m_richView.ReplaceToNoLink(0, 0, 0, QString(), QString(), kLinkType, 1, param);
}

// The code holds the link type in its tens and the action in its last digit, so actions must stay
// below 10. If kLinkType were 4, code 42 would be action 2, and 52 would be ignored.
void CDlgMsgView::OnLinkClicked(unsigned code, uint32_t param) {
    if (code / 10 != kLinkType) return;
    const unsigned sub = code % 10;
    if (sub == kNoMore) {
        m_bNoAutoReply = true;
        const QString noMore = chatmsg::LangText("chatmsg.dlgmsgview.nomorewarning");
        for (uint32_t i : m_autoReplyLinks) {
            PlainLink(noMore, kNoMore, i);
        }
        return;
    }
    if (sub == kResend) {
        // Checked before the entry is taken: while offline, link and message stay as they are and
        // the user can click again later.
        if (!m_owner.IsConnected()) {
            m_richView.AppendSystemMsg(chatmsg::LangText("imgroup.syswarning"), chatmsg::LangText("imgroup.msg.stateoff"),
                                       true);
            return;
        }
        tagLostMsgInfo info;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            auto it = m_mapLostMsg.find(param);
            if (it == m_mapLostMsg.end()) return;
            info = it->second;
            // Finding and erasing happen under one lock, so a message is resent only once; a
            // second click finds no entry. The copy in info lets the drawing and sending run
            // without the lock.
            m_mapLostMsg.erase(it);
        }
        const QString resend = chatmsg::LangText("chatmsg.dlgmsgview.resend");
        PlainLink(resend, kResend, param);

        CCmdPacket packet = info.packet;
        const QString title = m_owner.GetLocalName() + QStringLiteral(" - ") + m_owner.GetLocalDepart() + u' ' +
                              TimeText(Now());
        m_richView.AppendTitle(title, kTitleFace, 10, int(kOwnTitle), 0);
        // The message is shown again as an own line, with the font, size and colour saved in its
        // packet.
        ShowBody(U(packet.GetAttrib("msg")), U(packet.GetAttrib("fontface")), int(packet.GetAttribUL("fontsize")),
                 int(packet.GetAttribUL("fontcolor")), int(packet.GetAttribUL("fontflag")), true);
        const tagUserInfo& self = m_owner.GetLocalUser();
        const tagUserInfo& peer = m_owner.GetPeerUser();
        // Command and addresses are written anew, so the copy goes from the present local user to
        // the present peer whatever the saved packet held.
        packet.SetXns("XNS_IM");
        packet.SetCmd("MESSAGE");
        packet.SetFromUID(self.userid);
        packet.SetToUID(peer.userid);
        // The packet is handed to the database before it is sent. Without a database it is sent
        // all the same.
        if (CDBManager* db = CDBManager::GetInstance())
            db->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(peer.userid), packet);
        m_owner.SendPacket(packet);
        // The first send stored the line already: it is not stored twice.
        m_owner.FocusInput();
        return;
    }
    QString path;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Unlike a lost message, the entry stays in the map, so the file links can be used
        // repeatedly.
        auto it = m_mapFileLink.find(param);
        if (it == m_mapFileLink.end()) return;
        path = it->second;
    }
    // Runs after the lock is released, on a copy of the path. An action other than the three known
    // ones is passed on as 0.
    chatmsg::RunFileLink(this, sub == kOpenFile     ? chatmsg::kFileOpen
                               : sub == kOpenFolder ? chatmsg::kFileOpenFolder
                               : sub == kSaveAs     ? chatmsg::kFileSaveAs
                                                    : 0,
                         path);
}

// ---- menu, copy, keys ----------------------------------------------------------------

void CDlgMsgView::OnEscape() {
    // The confirmation is told whether the input still holds text; the window closes only if it
    // returns true.
    if (ConfirmEscClose(m_owner.HasInputText())) m_owner.CloseWindow();
}

// A click on a picture whose download is waiting starts that download again. A negative id means
// no object is selected.
void CDlgMsgView::OnLeftButtonUp() {
    const int id = SelectedObject();
    if (id < 0) return;
    std::string name;
    // The order matters: the waiting download is taken only after the id has yielded a name. If
    // either step fails, the picture is left as it is.
    if (!m_owner.GetAwaitedName(id, name) || !m_owner.TakeWaitingDownload(name)) return;
    // The loading picture is set before the restart, so a download that finishes quickly is not
    // covered by it afterwards.
    ShowLoading(id);
    m_owner.RestartDownload(name, id);
}
