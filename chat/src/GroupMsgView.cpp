/*
 * Builds the lines of a group conversation in m_richView and stores part of them in the local
 * database. A clickable line draws a number from NextKey(), files its data in a map of the view
 * under that key and hands the key to the link. OnLinkClicked gets the code and key back later and
 * finds the data again. The derived views supply the key counter and the history kind and treat
 * their own link codes before the base does. Sending, uploads, downloads and notices go through
 * m_owner, which the view holds by reference and which has to outlive it.
 */
#include "GroupMsgView.h"

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "FileLinks.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace {

const QString kFace = QStringLiteral("宋体");
constexpr DWORD kColorMask = 0x40000000;  // the colour part of a character format
constexpr DWORD kItalic = CFE_ITALIC;     // the lost-line tip is italic

// The explicit length keeps the whole string even if it holds a zero byte.
QString U(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

// One counter per class, shared by its open windows, so two views of the same kind do not hand out
// the same key. The two classes may use equal numbers, which does no harm because the link maps
// belong to the single view.
std::atomic<uint32_t> CDlgGroupMsgView::s_keys{0};
std::atomic<uint32_t> CDlgTempGroupMsgView::s_keys{0};

// ---- shared ---------------------------------------------------------------------------

CDlgGroupViewBase::CDlgGroupViewBase(IGroupViewOwner& owner, int templateId, QWidget* parent)
    : CDlgMsgViewBase(templateId, parent), m_owner(owner) {
    qzui::SetDlgCtrlID(&m_richView, IDC_RICHEDIT);
    WatchViewer();
}

CDlgGroupViewBase::~CDlgGroupViewBase() = default;

bool CDlgGroupViewBase::OnInitDialog() {
    InitViewer(m_owner.GetManagerNotify());
    return true;
}

// With no clock set, an empty function tests false and the system time is used.
std::time_t CDlgGroupViewBase::Now() const { return m_clock ? m_clock() : std::time(nullptr); }

QString CDlgGroupViewBase::TimeText(std::time_t t) const { return chatmsg::LocalTimeText(t); }

// takeEarly fetches a picture that finished before its line; await registers the object id under
// which OnLeftButtonUp later finds the picture's name. Both callbacks hold this, so the source
// must not be used after the view is gone. m_strImageCache has to be set before the call.
CDlgMsgViewBase::PictureSource CDlgGroupViewBase::IncomingSource() {
    PictureSource source;
    source.cacheDir = m_strImageCache;
    source.takeEarly = [this](const std::string& name, QString& path) { return m_owner.TakeEarlyPicture(name, path); };
    source.await = [this](const std::string& name, int id) { m_owner.AddWaitingImage(name, id); };
    return source;
}

// The sender is filed before the link appears, so a click finds the entry. Depart "Sales",
// realname "Ann" and time "10:15" give "Sales - Ann 10:15" with "Ann" as the link. An empty
// realname leaves no word to link, so the title goes in as plain text.
void CDlgGroupViewBase::AppendSenderTitle(const tagUserInfo& sender, const QString& timeText) {
    m_richView.AppendBreak();
    const uint32_t key = NextKey();
    {
        // The inner block ends the lock before the viewer is called.
        std::lock_guard<std::mutex> guard(m_senderLock);
        m_mapSender[key] = sender;
    }
    const QString name = U(sender.realname);
    const QString title = U(sender.depart) + QStringLiteral(" - ") + name + u' ' + timeText;
    if (name.isEmpty())
        m_richView.ReplaceMsg(kColorMask, 0, kTitleColor, title);
    else
        m_richView.AddLinkText(kColorMask, 0, kTitleColor, title, name, kQuestion, kSender, key, kSenderColor);
    m_richView.AppendBreak();
}

// The whole packet is kept under the key, because the resend link has to rebuild and send the line
// from it. The tip shows only its words, with pictures replaced by a placeholder text.
void CDlgGroupViewBase::OnLostMsg(const tagLostMsgInfo& info) {
    const uint32_t key = NextKey();
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        m_mapLostMsg[key] = info;
    }
    const QString shown = chatmsg::PictureWordsText(
        U(info.packet.GetAttrib("msg")), chatmsg::LangText("chatmsg.dlgmsgview.picture", QStringLiteral("[图片]")));
    const QString resend = chatmsg::LangText("chatmsg.dlgmsgview.resend");
    QString tip = chatmsg::FormatText(chatmsg::LangText("chatmsg.dlgmsgview.losttip") + u'\n', {shown, resend});
    // A language without the text still gets its resend link.
    if (!tip.contains(resend)) tip = shown + u' ' + resend + u'\n';
    const QString title =
        chatmsg::LangText("chatmsg.dlgmsgview.systemtip", QStringLiteral("系统提醒")) + u' ' + TimeText(Now());
    m_richView.AppendTitle(title, kFace, 10, int(kGrey), 0);
    // The link is made from the word inside the tip, which is why the tip must contain it. A click
    // comes back as code 414 with this key.
    m_richView.ReplaceToLink(kColorMask, kItalic, kGrey, tip, resend, kQuestion, kResend, key);
    m_richView.scrollToBottom();
}

// Works on a copy of the packet, since info is const and SendPacket takes a changeable reference.
// The cache folder is refreshed first because the picture source below reads it. Showing the body
// comes before UploadPendingPictures, as the upload callback is what queues the pictures in the
// owner.
void CDlgGroupViewBase::ResendLostMsg(const tagLostMsgInfo& info) {
    CCmdPacket packet = info.packet;
    m_strImageCache = CacheFolder(m_owner.GetManagerNotify());
    const tagUserInfo& self = m_owner.GetLocalUser();
    m_richView.AppendTitle(U(self.depart) + QStringLiteral(" - ") + U(self.realname) + u' ' + TimeText(Now()), kFace,
                           10, int(kOwnTitle), 0);
    // Only names that pass the picture-name check are read from the cache and uploaded.
    PictureSource source;
    source.cacheDir = m_strImageCache;
    source.upload = [this](const QString& path) { m_owner.AddPendingPicture(path); };
    AppendBody(U(packet.GetAttrib("msg")), U(packet.GetAttrib("fontface")), int(packet.GetAttribUL("fontsize")),
               int(packet.GetAttribUL("fontcolor")), int(packet.GetAttribUL("fontflag")), source, true);
    // Without a database the line is still sent, only not queued here.
    if (CDBManager* db = CDBManager::GetInstance())
        db->PushSendCmdPacket(RES_MSG_TYPE(MsgKind()), tagCmdPacketKey(m_owner.GetGroupID()), packet);
    m_owner.SendPacket(packet);
    // The first send stored the line: its row stays the only one.
    m_owner.UploadPendingPictures();
    m_owner.FocusInput();
}

// Each call gives a new key, even for a path already listed. Entries are not removed, so the links
// of a file can be clicked again and again.
uint32_t CDlgGroupViewBase::AddFileLink(const QString& path) {
    const uint32_t key = NextKey();
    std::lock_guard<std::mutex> guard(m_fileLock);
    m_mapFilePath[key] = path;
    return key;
}

// Counts lost lines not yet resent, since a resend click takes its entry out.
size_t CDlgGroupViewBase::LostCount() const {
    std::lock_guard<std::mutex> guard(m_fileLock);
    return m_mapLostMsg.size();
}

// Counts titles, not people: two lines from one sender make two entries.
size_t CDlgGroupViewBase::SenderCount() const {
    std::lock_guard<std::mutex> guard(m_senderLock);
    return m_mapSender.size();
}

// Takes two calls for the same question, sub and key: the first carries the grey word, the second
// has neither words nor format.
void CDlgGroupViewBase::PlainLink(const QString& word, unsigned sub, uint32_t key) {
    m_richView.ReplaceToNoLink(kColorMask, 0, kGrey, word, word, kQuestion, sub, key);
    m_richView.ReplaceToNoLink(0, 0, 0, QString(), QString(), kQuestion, sub, key);
}

// A code is kQuestion * 10 plus the sub number: 41 and kResend (4) make 414, and code % 10 gives
// the 4 back. This holds only while sub numbers stay below 10. Unknown codes and keys are ignored.
void CDlgGroupViewBase::OnLinkClicked(unsigned code, uint32_t key) {
    switch (code) {
    case kQuestion * 10 + kOpenFile:
    case kQuestion * 10 + kOpenFolder:
    case kQuestion * 10 + kSaveAs: {
        QString path;
        {
            // The path is copied out so that the lock is not held while the file action runs.
            std::lock_guard<std::mutex> guard(m_fileLock);
            auto it = m_mapFilePath.find(key);
            if (it == m_mapFilePath.end()) return;
            path = it->second;
        }
        const unsigned sub = code % 10;
        chatmsg::RunFileLink(this, sub == kOpenFile     ? chatmsg::kFileOpen
                                   : sub == kOpenFolder ? chatmsg::kFileOpenFolder
                                                        : chatmsg::kFileSaveAs,
                             path);
        return;
    }
    case kQuestion * 10 + kResend: {
        // Tested before the entry is taken, so an offline click leaves the link working for a
        // later try.
        if (!m_owner.IsConnected()) {
            m_richView.AppendSystemMsg(chatmsg::LangText("imgroup.syswarning"), chatmsg::LangText("imgroup.msg.stateoff"),
                                       true);
            return;
        }
        tagLostMsgInfo info;
        {
            std::lock_guard<std::mutex> guard(m_fileLock);
            auto it = m_mapLostMsg.find(key);
            if (it == m_mapLostMsg.end()) return;
            info = it->second;
            // Removing the entry under the same lock as the lookup lets a line be resent once
            // only; a second click finds no key and returns. The copy into info has to come first,
            // because erase ends the entry's life.
            m_mapLostMsg.erase(it);
        }
        PlainLink(chatmsg::LangText("chatmsg.dlgmsgview.resend"), kResend, key);
        ResendLostMsg(info);
        return;
    }
    case kQuestion * 10 + kSender: {
        uint32_t userid = 0;
        {
            std::lock_guard<std::mutex> guard(m_senderLock);
            auto it = m_mapSender.find(key);
            if (it == m_mapSender.end()) return;
            userid = it->second.userid;
        }
        // User id 0 names nobody, and a click on the own name opens no window.
        if (userid != 0 && userid != m_owner.GetLocalUser().userid) m_owner.OpenUserMsgDlg(userid);
        return;
    }
    default:
        return;
    }
}

// Picture paths are registered under their object ids before the piece is appended. Paths and ids
// are paired by position and the loop stops at the shorter list, so two paths with one id register
// only the first. The pair is there because the two iterators have different types and share one
// loop header.
void CDlgGroupViewBase::AppendOwnPiece(const chatmsg::ComposedPiece& piece,
                                       const chatmsg::GroupMessageComposer::Font& font) {
    for (auto [p, i] = std::pair{piece.jpgPaths.begin(), piece.jpgIds.begin()};
         p != piece.jpgPaths.end() && i != piece.jpgIds.end(); ++p, ++i)
        SetImagePath(*i, p->toStdString());
    if (piece.jpgPaths.empty() && piece.gifPaths.empty())
        m_richView.AppendMessage(piece.shown, font.face, font.size, font.color, font.flags);
    else
        m_richView.AppendImageMessage(piece.shown, &piece.jpgPaths, &piece.gifPaths, &piece.jpgIds, &piece.gifIds,
                                      font.face, font.size, font.color, font.flags);
}

// Whether unsent input exists is passed to the confirmation, and the window is asked to close only
// if that agrees.
void CDlgGroupViewBase::OnEscape() {
    if (ConfirmEscClose(m_owner.HasInputText())) m_owner.CloseWindow();
}

void CDlgGroupViewBase::OnLeftButtonUp() {
    const int id = SelectedObject();
    if (id < 0) return;
    std::string name;
    // The order matters: the download leaves the queue only once the id has a name. If it is no
    // longer queued, nothing starts, so a second click does not fetch the same picture twice.
    if (!m_owner.FindWaitingImageName(id, name) || !m_owner.TakeWaitingDownload(name)) return;
    ShowLoading(id);
    m_owner.DownloadfileforNoInterface(name, id);
}

// ---- work group ----------------------------------------------------------------------

CDlgGroupMsgView::CDlgGroupMsgView(IGroupViewOwner& owner, QWidget* parent)
    : CDlgGroupViewBase(owner, IDD, parent) {}

// IsWorkGroup() compares this value with 2, so it steers the wording, warning flag and sender of
// the file lines as well as the history kind.
unsigned long CDlgGroupMsgView::MsgKind() const { return RES_MSG_GROUP; }

// Dropping the undo stacks keeps the removed text from being brought back. The view is read-only
// afterwards, whatever it was before.
void CDlgGroupMsgView::ClearAll() {
    m_richView.setReadOnly(false);
    QTextCursor c(m_richView.document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    m_richView.document()->clearUndoRedoStacks();
    m_richView.setReadOnly(true);
}

void CDlgGroupMsgView::OnLinkClicked(unsigned code, uint32_t key) {
    // The base knows no code 311 and would drop it in its default branch, so it is taken out here.
    if (code == kAskLink) {
        m_owner.OnAskLink(key);
        return;
    }
    CDlgGroupViewBase::OnLinkClicked(code, key);
}

// ---- temporary group -----------------------------------------------------------------

CDlgTempGroupMsgView::CDlgTempGroupMsgView(IGroupViewOwner& owner, QWidget* parent)
    : CDlgGroupViewBase(owner, IDD, parent) {}

unsigned long CDlgTempGroupMsgView::MsgKind() const { return RES_MSG_TEMPGROUP; }

bool CDlgTempGroupMsgView::HasPendingSendOffer() const {
    _ASKFORINFO info;
    return m_richView.FindAsk(21, info, 0) != 0;
}

bool CDlgTempGroupMsgView::HasPendingReceiveOffer() const {
    _ASKFORINFO info;
    return m_richView.FindAsk(22, info, 0) != 0;
}

// Reads the packet, settles who sent it, then shows title and body. An automatic reply leaves
// after being shown; other lines go on to the database and the acknowledgement.
void CDlgTempGroupMsgView::OnMessage(CCmdPacket& packet) {
    ChatLog().debug("CDlgTempGroupMsgView::OnMessage(%s)", PacketLogSummary(packet).c_str());
    CMsgRichEditView::AppendBatch batch(m_richView);
    const std::string fontface = packet.GetAttrib("fontface");
    const unsigned fontsize = packet.GetAttribUL("fontsize");
    const unsigned fontcolor = packet.GetAttribUL("fontcolor");
    const unsigned fontflag = packet.GetAttribUL("fontflag");
    std::time_t time = std::time_t(packet.GetAttribUL("time"));
    const uint32_t fromuid = packet.GetAttribUL("fromuid");
    const uint32_t groupid = packet.GetAttribUL("groupid");
    const std::string msg = packet.GetAttrib("msg");
    const bool autoreply = packet.GetAttribUL("autoreply") == 1;
    const std::string groupname = packet.GetAttrib("groupname");
    const std::string username = packet.GetAttrib("username");
    const std::string depart = packet.GetAttrib("depart");
    // Returning before the title is added means a suppressed reply leaves no trace in the view.
    if (autoreply && m_bNoMoreAutoReply) return;

    const QString noMore = chatmsg::LangText("chatmsg.dlgmsgview.nomorewarning");
    QString text = U(msg);
    // The "no more" words are put into the text itself because ReplaceToLink needs them there to
    // turn them into the link.
    if (autoreply) text = chatmsg::LangText("chatmsg.dlgmsgview.autoreply") + text + noMore + u'\n';

    tagUserInfo sender;
    if (CDBManager* db = CDBManager::GetInstance()) db->GetUserInfo(fromuid, sender, true);
    // Set after the lookup, so the link carries the packet's id whatever the database returned.
    sender.userid = fromuid;
    // One missing field replaces both, so name and department come from the same source: a record
    // with "Ann" but no department takes username and depart from the packet.
    if (sender.realname.empty() || sender.depart.empty()) {
        sender.realname = username;
        sender.depart = depart;
    }
    // A time of 0 means none was given. The resulting text serves both the title and the stored
    // row, so they agree.
    if (time == 0) time = Now();
    const QString timeText = TimeText(time);
    AppendSenderTitle(sender, timeText);

    if (autoreply) {
        // The link's key comes from the view's key counter: a running number of its own would
        // name the block of a lost-line tip as well.
        ++m_nAutoReplyCount;
        const uint32_t key = NextKey();
        // Remembered so that one click can turn the links of all earlier replies plain.
        m_autoReplyKeys.push_back(key);
        m_richView.ReplaceToLink(kColorMask, 0, DWORD(fontcolor), text, noMore, kQuestion, kNoMore, key);
        m_richView.scrollToBottom();
        return;
    }
    AppendBody(text, U(fontface), int(fontsize), int(fontcolor), int(fontflag), IncomingSource(), false);
    m_richView.scrollToBottom();

    CDBManager* db = CDBManager::GetInstance();
    if (!db) return;
    // A group id of 0 marks a line that belongs to no group; it is stored as a one-to-one line
    // from the sender to the local user.
    if (groupid != 0) {
        db->InsertMsgItemEx(username, groupname, tagCmdPacketKey(fromuid), tagCmdPacketKey(groupid), S(timeText), msg,
                            RES_MSG_TEMPGROUP, fontface, fontsize, fontcolor, fontflag, false);
    } else {
        db->InsertMsgItem(tagCmdPacketKey(fromuid), tagCmdPacketKey(m_owner.GetLocalUser().userid), S(timeText), msg,
                          RES_MSG_SINGLE, fontface, fontsize, fontcolor, fontflag, false);
    }
    // Reached only after an insert, so a line without a database is shown but not acknowledged.
    // m_alive goes along because the callback holds this and may run later.
    AcknowledgeWhenStored(packet, m_alive, [this](const CCmdPacket& ack) { m_owner.Acknowledge(ack); });
}

void CDlgTempGroupMsgView::OnLinkClicked(unsigned code, uint32_t key) {
    // Ignores which link was clicked: the flag stops later replies in OnMessage, and every "no
    // more" link so far becomes plain text. Nothing sets the flag back, so it lasts as long as the
    // view.
    if (code == kQuestion * 10 + kNoMore) {
        m_bNoMoreAutoReply = true;
        const QString noMore = chatmsg::LangText("chatmsg.dlgmsgview.nomorewarning");
        for (uint32_t k : m_autoReplyKeys) PlainLink(noMore, kNoMore, k);
        return;
    }
    CDlgGroupViewBase::OnLinkClicked(code, key);
}

// ---- file-transfer lines ----------------------------------------------------------------

namespace {

// A float holds whole numbers exactly up to 16777216, so larger sizes may be rounded; use the
// result for display only.
QString SizeText(uint64_t size) { return GetFileSizeText(float(size)); }

// The file name of a path: what follows the last '/' or '\', the whole text without one.
QString NameOfPath(const QString& path) {
    // A missing separator gives -1, so the maximum picks the later of the two. For "C:\a/b.txt"
    // the positions are 4 and 2, and the text from 5 on is "b.txt". A path ending in a separator
    // gives an empty name.
    const qsizetype at = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return at < 0 ? path : path.mid(at + 1);
}

}  // namespace

void CDlgGroupViewBase::StoreFileLine(const QString& text, const QString& sender, const QString& extra) {
    CDBManager* db = CDBManager::GetInstance();
    if (!db) return;
    const uint32_t group = m_owner.GetGroupID();
    QString topic = m_owner.GetGroupTitle();
    if (IsWorkGroup()) {
        tagGROUP_ITEM item;
        // The stored group name wins for a work group; the window title remains if the lookup
        // fails.
        if (db->GetGroupInfo(group, item)) topic = U(item.groupname);
    }
    // The tags mark the text as a system line, and extra stays outside them.
    const QString line = QStringLiteral("/:<sys>") + text + QStringLiteral("</sys>") + extra;
    // The face is stored in UTF-8 like every other text of the row.
    db->InsertMsgItemEx(S(sender), S(topic), tagCmdPacketKey(m_owner.GetLocalUser().userid), tagCmdPacketKey(group),
                        S(TimeText(Now())), S(line), RES_MSG_TYPE(MsgKind()), S(kFace), 10, 0, 0, false);
}

void CDlgGroupViewBase::FileNotice(const char* key, const QStringList& args, bool warning, bool inView, bool store,
                                   const QString& sender, const QString& extra) {
    // A missing translation shows the key itself. A null key gives an empty text, which still goes
    // to the owner and, if asked, to the history.
    const QString text = key ? chatmsg::FormatText(chatmsg::LangText(key, QString::fromLatin1(key)), args) : QString();
    m_owner.ShowNotice(text, warning, inView);
    if (store) StoreFileLine(text, sender, extra);
}

void CDlgGroupViewBase::ShowSendFile(const QString& name, uint64_t size, std::time_t when, const QString& who) {
    m_richView.moveCursor(QTextCursor::End);
    FileNotice("imgroup.dlgmsgview.sendfile", {who, u'(' + TimeText(when) + u')', name, SizeText(size)}, false, false,
               false);
}

void CDlgGroupViewBase::ShowGetSendFile(const QString& name, uint64_t size) {
    m_richView.moveCursor(QTextCursor::End);
    FileNotice("chatmsg.dlgmsgview.getwendfile", {name, SizeText(size)}, false, false, false);
}

void CDlgGroupViewBase::ShowPeerAcceptFile(const QString& name, uint64_t size) {
    FileNotice("chatmsg.dlgmsgview.eachotheracceptfile", {name, SizeText(size)}, false, false, false);
}

void CDlgGroupViewBase::ShowPeerRefuseFile(const QString& name, uint64_t size) {
    FileNotice("chatmsg.dlgmsgview.eachotherrefusefile", {name, SizeText(size)}, false, false, true);
}

void CDlgGroupViewBase::ShowPeerCancelFile(const QString& name, uint64_t size, int reason) {
    static const char* const keys[] = {"chatmsg.dlgmsgview.eachothercancelfile", "chatmsg.dlgmsgview.changlvsendfile",
                                       "chatmsg.dlgmsgview.useroffline"};
    // The range test guards the index: reason 2 picks the last key, while 3 or -1 passes null and
    // ends in an empty text.
    FileNotice(reason >= 0 && reason <= 2 ? keys[reason] : nullptr, {name, SizeText(size)}, false, false, false);
}

void CDlgGroupViewBase::ShowFileSendCancelled(const QString& name, uint64_t size) {
    FileNotice("imgroup.dlgmsgview.filesendcancel", {name, SizeText(size)}, true, false, false);
}

void CDlgGroupViewBase::ShowRefuseReceive(const QString& name, uint64_t size) {
    if (!IsWorkGroup())
        ChatLog().debug("CDlgTempGroupMsgView::RejectFileCall(FileName : %s, FileLength : %llu)",
                        name.toUtf8().constData(), static_cast<unsigned long long>(size));
    FileNotice("imgroup.dlgmsgview.refusereceive", {name, SizeText(size)}, IsWorkGroup(), false, true,
               IsWorkGroup() ? m_owner.GetGroupTitle() : QString());
}

void CDlgGroupViewBase::ShowSendFileOk(const QString& name, uint64_t size) {
    const QString self = U(m_owner.GetLocalUser().realname);
    if (IsWorkGroup())
        FileNotice("imgroup.dlgmsgview.sendfileok", {name, SizeText(size)}, true, false, true, self);
    else
        FileNotice("chatmsg.dlgmsgview.sendfileok", {name, SizeText(size)}, true, true, true, self);
}

// The notice comes first, so its system line stands above the links. The text names only the file,
// while the row's extra part keeps the full path. One key serves all three links; the sub number
// tells them apart.
void CDlgGroupViewBase::ShowReceiveFileOk(const QString& who, const QString& path, uint64_t size) {
    m_richView.moveCursor(QTextCursor::End);
    FileNotice(IsWorkGroup() ? "imgroup.dlgmsgview.receivefileok" : "chatmsg.dlgmsgview.receivefileok",
               {who, NameOfPath(path), SizeText(size)}, false, true, true,
               IsWorkGroup() ? U(m_owner.GetLocalUser().realname) : QString(),
               QStringLiteral("/:<fo>") + path + QStringLiteral("</fo>"));
    const uint32_t key = AddFileLink(path);
    const QString open = chatmsg::LangText("imgroup.dlgmsgview.openfile");
    QString openText = chatmsg::FormatText(chatmsg::LangText("imgroup.dlgmsgview.openfilelink"), {open});
    // The link word must occur in its text, so a template without it is replaced by the word
    // alone.
    if (!openText.contains(open)) openText = open;
    const QString folder = chatmsg::LangText("imgroup.dlgmsgview.openfolder");
    const QString saveAs = chatmsg::LangText("imgroup.receivefile.saveas");
    const QString gap = QStringLiteral("   ");
    m_richView.AddLinkText(kColorMask, 0, kGrey, openText, open, kQuestion, kOpenFile, key, kLinkColor);
    m_richView.AppendText(gap, QString(), 0, 0, 0);
    m_richView.AddLinkText(kColorMask, 0, kGrey, folder, folder, kQuestion, kOpenFolder, key, kLinkColor);
    m_richView.AppendText(gap, QString(), 0, 0, 0);
    m_richView.AddLinkText(kColorMask, 0, kGrey, saveAs, saveAs, kQuestion, kSaveAs, key, kLinkColor);
    m_richView.AppendBreak();
    m_richView.scrollToBottom();
}

void CDlgGroupViewBase::ShowConnectFailed(const QString& name, uint64_t size) {
    FileNotice("imgroup.dlgmsgview.connectfailed", {name, SizeText(size)}, true, false, false);
}

QString CDlgGroupViewBase::FileLinkPath(uint32_t key) const {
    // The path is copied under the lock; an unknown key gives an empty string.
    std::lock_guard<std::mutex> guard(m_fileLock);
    auto it = m_mapFilePath.find(key);
    return it == m_mapFilePath.end() ? QString() : it->second;
}
