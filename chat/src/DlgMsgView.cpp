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
uint32_t NextLinkId() { return ++g_linkId; }

// Replaces the "%s", "%d" and "%u" of a language text in order.
QString Format(const QString& pattern, const QStringList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const QChar c = pattern[i + 1];
            if (c == u's' || c == u'd' || c == u'u') {
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (c == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

QString U(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

CDlgMsgView::CDlgMsgView(IMsgViewOwner& owner, QWidget* parent) : CDlgMsgViewBase(IDD, parent), m_owner(owner) {
    qzui::SetDlgCtrlID(&m_richView, IDC_RICHEDIT);
    m_richView.installEventFilter(this);
    m_richView.viewport()->installEventFilter(this);
    m_richView.SetHasMenu(false);
}

CDlgMsgView::~CDlgMsgView() = default;

bool CDlgMsgView::OnInitDialog() {
    CHARFORMATEX f;
    f.face = kTitleFace;
    f.heightTwips = 200;
    m_richView.SetDefaultCharFormat(f);
    m_richView.setLineWrapMode(QTextEdit::WidgetWidth);
    m_richView.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_richView.AutoURLDetect(1);
    m_richView.SetParentWnd(this);
    std::u16string dir;
    if (m_owner.GetManagerNotify().GetImageCacheDir(dir)) m_strImageCache = QString::fromStdU16String(dir);
    if (!m_strImageCache.isEmpty() && !m_strImageCache.endsWith(u'/')) m_strImageCache += u'/';
    QStringList folders;
    if (!m_strImageCache.isEmpty()) folders << m_strImageCache;
    folders << chatmsg::ProgramFile(QStringLiteral("Res/faces/big")) << chatmsg::ProgramFile(QStringLiteral("Res/IM"))
            << chatmsg::ProgramFile(QStringLiteral("Res")) << chatmsg::ProgramFile(QStringLiteral("Account"));
    m_richView.SetPictureFolders(folders);
    return true;
}

QString CDlgMsgView::ImageCacheDir() const { return m_strImageCache; }

std::time_t CDlgMsgView::Now() const { return m_clock ? m_clock() : std::time(nullptr); }

QString CDlgMsgView::TimeText(std::time_t t) const {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return QString();
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(buf);
}

// ---- incoming lines ------------------------------------------------------------------

void CDlgMsgView::ShowBody(const QString& text, const QString& face, int size, int color, int flags, bool own) {
    const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(text);
    std::list<QString> pictures, animations;
    std::list<int> pictureIds, animationIds;
    const QString placeholder = chatmsg::ProgramFile(QStringLiteral("Res/IM/sendingBmp.bmp"));
    const QString broken = chatmsg::ProgramFile(QStringLiteral("Res/IM/errorBmp.bmp"));
    bool marks = false;
    for (const chatmsg::PictureToken& t : scan.tokens) {
        if (t.kind == chatmsg::PictureToken::Other) continue;
        marks = true;
        const int id = CRichEditCtrlEx::CreateImageID();
        if (t.kind == chatmsg::PictureToken::Broken) {
            pictures.push_back(broken);
            pictureIds.push_back(id);
            continue;
        }
        const bool animated = t.kind == chatmsg::PictureToken::Animated;
        if (animated) CQZSkin::GetInstance()->m_nLastImageID = id;
        std::list<QString>& paths = animated ? animations : pictures;
        (animated ? animationIds : pictureIds).push_back(id);
        if (own) {
            const QString path = ImageCacheDir() + t.name;
            paths.push_back(path);
            m_mapImagePath[id] = S(path);
            m_owner.AddPictureToSend(path);
            continue;
        }
        QString path;
        const std::string name = S(t.name);
        if (m_owner.TakeArrivedPicture(name, path)) {
            paths.push_back(path);
            m_mapImagePath[id] = S(path);
        } else {
            m_owner.AwaitPicture(name, id);
            paths.push_back(placeholder);
        }
    }
    if (!marks) {
        m_richView.AppendMessage(scan.text, face, size, color, flags);
        return;
    }
    m_richView.AppendImageMessage(scan.text, &pictures, &animations, &pictureIds, &animationIds, face, size, color,
                                  flags);
}

void CDlgMsgView::OnMessage(CCmdPacket& packet) {
    ChatLog().debug("CDlgMsgView::OnMessage(%s)", packet.GetString().c_str());
    const QString face = U(packet.GetAttrib("fontface"));
    const int size = int(packet.GetAttribUL("fontsize"));
    const int color = int(packet.GetAttribUL("fontcolor"));
    const int flags = int(packet.GetAttribUL("fontflag"));
    std::time_t time = std::time_t(packet.GetAttribUL("time"));
    const uint32_t fromuid = packet.GetAttribUL("fromuid");
    const uint32_t groupid = packet.GetAttribUL("groupid");
    const std::string username = packet.GetAttrib("username");
    const std::string depart = packet.GetAttrib("depart");
    const std::string msg = packet.GetAttrib("msg");
    const bool autoreply = packet.GetAttribUL("autoreply") == 1;
    if (autoreply && m_bNoAutoReply) return;

    QString text = U(msg);
    const QString noMore = chatmsg::LangText("chatmsg.dlgmsgview.nomorewarning");
    if (autoreply) text = chatmsg::LangText("chatmsg.dlgmsgview.autoreply") + text + QStringLiteral("  ") + noMore + u'\n';

    tagUserInfo user;
    QString name, dept;
    if (CDBManager* db = CDBManager::GetInstance(); db && db->GetUserInfo(fromuid, user, true) &&
                                                    !user.realname.empty() && !user.depart.empty()) {
        name = U(user.realname);
        dept = U(user.depart);
    } else {
        name = U(username);
        dept = U(depart);
    }
    if (time == 0) time = Now();
    const QString timeText = TimeText(time);
    m_richView.AppendTitle(QStringLiteral("%1 - %2  %3").arg(dept, name, timeText), kTitleFace, 10,
                           int(kIncomingTitle), 0);
    if (autoreply) {
        // The link's parameter comes from the counter of the other links of the view: a
        // running number of its own would name the block of a lost-message tip as well.
        ++m_nAutoReplyCount;
        const uint32_t id = NextLinkId();
        m_autoReplyLinks.push_back(id);
        m_richView.ReplaceToLink(kColorMask, 0, DWORD(color), text, noMore, kLinkType, kNoMore, id);
        m_richView.scrollToBottom();
        return;
    }
    ShowBody(text, face, size, color, flags, false);
    StoreRow(packet, timeText);
}

void CDlgMsgView::StoreLine(const CCmdPacket& packet) {
    if (packet.GetAttribUL("autoreply") == 1) return;
    std::time_t time = std::time_t(packet.GetAttribUL("time"));
    if (time == 0) time = Now();
    StoreRow(packet, TimeText(time));
}

void CDlgMsgView::StoreRow(const CCmdPacket& packet, const QString& timeText) {
    const QString face = U(packet.GetAttrib("fontface"));
    const int size = int(packet.GetAttribUL("fontsize"));
    const int color = int(packet.GetAttribUL("fontcolor"));
    const int flags = int(packet.GetAttribUL("fontflag"));
    const uint32_t fromuid = packet.GetAttribUL("fromuid");
    const uint32_t groupid = packet.GetAttribUL("groupid");
    const std::string username = packet.GetAttrib("username");
    const std::string msg = packet.GetAttrib("msg");
    CDBManager* db = CDBManager::GetInstance();
    if (!db) return;
    const tagUserInfo& self = m_owner.GetLocalUser();
    if (groupid != 0) {
        db->InsertMsgItem(tagCmdPacketKey(fromuid), tagCmdPacketKey(groupid), S(timeText), msg, RES_MSG_TEMPGROUP,
                          S(face), unsigned(size), unsigned(color), unsigned(flags), false);
    } else {
        db->InsertMsgItemEx(username, username, tagCmdPacketKey(fromuid), tagCmdPacketKey(self.userid), S(timeText), msg,
                            RES_MSG_SINGLE, S(face), unsigned(size), unsigned(color), unsigned(flags), false);
    }
}

// ---- lost lines ----------------------------------------------------------------------

void CDlgMsgView::ShowLostMessage(const tagLostMsgInfo& info) {
    const uint32_t id = NextLinkId();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_mapLostMsg[id] = info;
    }
    const QString msg = U(info.packet.GetAttrib("msg"));
    const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(msg);
    // The tip names pictures by a word: rebuild the text with each picture token as that word.
    QString shown;
    const QString word = chatmsg::LangText("chatmsg.dlgmsgview.picture", QStringLiteral("[图片]"));
    int at = 0;
    for (const chatmsg::PictureToken& t : scan.tokens) {
        shown += QStringView(msg).mid(at, t.start - at);
        const bool picture = t.kind == chatmsg::PictureToken::Still || t.kind == chatmsg::PictureToken::Animated ||
                             (t.kind == chatmsg::PictureToken::Broken && !t.name.isEmpty());
        shown += picture ? word : QStringView(msg).mid(t.start, t.length).toString();
        at = t.start + t.length;
    }
    shown += QStringView(msg).mid(at);
    const QString resend = chatmsg::LangText("chatmsg.dlgmsgview.resend");
    QString body = Format(chatmsg::LangText("chatmsg.dlgmsgview.losttip"), {shown, resend});
    // A language without the text still gets its resend link.
    if (!body.contains(resend)) body += u' ' + resend;
    body += u'\n';
    const QString title = chatmsg::LangText("chatmsg.dlgmsgview.systemtip", QStringLiteral("系统提醒")) + u' ' +
                          TimeText(Now());
    m_richView.AppendTitle(title, kTitleFace, 10, int(kGrey), 0);
    m_richView.ReplaceToLink(kColorMask, 0, kGrey, body, resend, kLinkType, kResend, id);
    m_richView.scrollToBottom();
}

uint32_t CDlgMsgView::LastLinkId() { return g_linkId.load(); }

size_t CDlgMsgView::LostCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_mapLostMsg.size();
}

size_t CDlgMsgView::FileLinkCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_mapFileLink.size();
}

// The one-to-one window shows its file offers in the file-status panes: this view never
// holds offer links (types 21 and 22).
bool CDlgMsgView::IsFileOfferPending() const { return false; }

bool CDlgMsgView::IsFileRequestPending() const { return false; }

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

void CDlgMsgView::Notice(const QString& text, bool line, bool flag, bool store, const QString& extra) {
    m_owner.ShowNotice(text, line, flag);
    if (store) StoreSystemLine(text, extra);
}

void CDlgMsgView::AppendNoticeLine(const QString& text, bool flag) {
    const QString title = Format(chatmsg::LangText("im.sysmsg.warning"), {TimeText(Now())});
    m_richView.AppendSystemMsg(title, text, flag);
}

#define QZ_NOTICE(key, line, flag, store)                                                                    \
    Notice(Format(chatmsg::LangText(key), {name, GetFileSizeText(float(length))}), line, flag, store)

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
void CDlgMsgView::ShowFileStopped(const QString& name, uint32_t length, int reason) {
    static const char* const keys[] = {"chatmsg.dlgmsgview.eachothercancelfile", "chatmsg.dlgmsgview.changlvsendfile",
                                       "chatmsg.dlgmsgview.useroffline"};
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

void CDlgMsgView::ShowReceiveFileOK(const QString& name, const QString& path, uint32_t length) {
    const QString text = Format(chatmsg::LangText("chatmsg.dlgmsgview.receivefileok"),
                                {name, QFileInfo(path).fileName(), GetFileSizeText(float(length))});
    Notice(text, true, false, true,
           QStringLiteral("/:<fo>") + path + QStringLiteral("</fo>"));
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
        m_richView.AddLinkText(kColorMask, 0, kGrey, word + QStringLiteral("  "), word, kLinkType, sub, id, kLinkColor);
    }
    m_richView.AppendText(QStringLiteral("\n"), QString(), 0, 0, 0);
    m_richView.scrollToBottom();
}

// ---- links ---------------------------------------------------------------------------

void CDlgMsgView::PlainLink(const QString& word, unsigned sub, uint32_t param) {
    m_richView.ReplaceToNoLink(kColorMask, 0, kGrey, word, word, kLinkType, sub, param);
    m_richView.ReplaceToNoLink(0, 0, 0, QString(), QString(), kLinkType, 1, param);
}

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
            m_mapLostMsg.erase(it);
        }
        const QString resend = chatmsg::LangText("chatmsg.dlgmsgview.resend");
        PlainLink(resend, kResend, param);

        CCmdPacket packet = info.packet;
        const QString title = m_owner.GetLocalName() + QStringLiteral(" - ") + m_owner.GetLocalDepart() + u' ' +
                              TimeText(Now());
        m_richView.AppendTitle(title, kTitleFace, 10, int(kOwnTitle), 0);
        ShowBody(U(packet.GetAttrib("msg")), U(packet.GetAttrib("fontface")), int(packet.GetAttribUL("fontsize")),
                 int(packet.GetAttribUL("fontcolor")), int(packet.GetAttribUL("fontflag")), true);
        const tagUserInfo& self = m_owner.GetLocalUser();
        const tagUserInfo& peer = m_owner.GetPeerUser();
        packet.SetXns("XNS_IM");
        packet.SetCmd("MESSAGE");
        packet.SetFromUID(self.userid);
        packet.SetToUID(peer.userid);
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
        auto it = m_mapFileLink.find(param);
        if (it == m_mapFileLink.end()) return;
        path = it->second;
    }
    chatmsg::RunFileLink(this, sub == kOpenFile     ? chatmsg::kFileOpen
                               : sub == kOpenFolder ? chatmsg::kFileOpenFolder
                               : sub == kSaveAs     ? chatmsg::kFileSaveAs
                                                    : 0,
                         path);
}

// ---- menu, copy, keys ----------------------------------------------------------------

void CDlgMsgView::OnContextMenu(QPoint global) {
    QMenu menu(this);
    const bool oneObject = SelectedObject() >= 0;
    const auto add = [&](const char* key, int id) {
        QAction* a = menu.addAction(chatmsg::LangText(key));
        a->setData(id);
        return a;
    };
    if (oneObject) {
        add("history.menu.copy", ID_COPY);
        add("history.menu.picsaveas", ID_PICSAVEAS);
    } else {
        add("history.menu.selectall", ID_SELECTALL);
        QAction* copy = add("history.menu.copy", ID_COPY);
        copy->setEnabled(m_richView.textCursor().hasSelection());
        menu.addSeparator();
        add("history.menu.clearall", ID_CLEARALL);
    }
    if (const int chosen = chatmsg::TrackMenu(m_tracker, menu, global)) OnViewCommand(chosen);
}

bool CDlgMsgView::OnViewCommand(int id) {
    if (id == ID_PICSAVEAS) {
        SavePicture();
        return true;
    }
    return OnCommand(id);
}

QMimeData* CDlgMsgView::SelectionMimeData() const {
    const QTextCursor sel = m_richView.textCursor();
    const int from = sel.selectionStart(), to = sel.selectionEnd();
    QString tokens, plain;
    int objects = 0;
    QImage lone;
    QString loneFile;
    const char16_t* const* faces = CRichEditCtrlEx::GetEmotions();
    for (QTextBlock b = m_richView.document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from) {
            tokens += QStringLiteral("\r\n");
            plain += QStringLiteral("\r\n");
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int fs = qMax(from, f.position()), fe = qMin(to, f.position() + f.length());
            if (fs >= fe) continue;
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat()) {
                const QString t = f.text().mid(fs - f.position(), fe - fs);
                tokens += t;
                plain += t;
                continue;
            }
            const int value = cf.intProperty(CRichEditCtrlEx::kPropValue);
            const bool animated = cf.boolProperty(CRichEditCtrlEx::kPropAnimated);
            if (animated && value >= 0 && value < CMsgMarkup::kFaceCount) {
                tokens += QString::fromUtf16(faces[value]);
                ++objects;
                loneFile = CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, value);
            } else if (animated && value >= CMsgMarkup::kFaceCount) {
                const QString p = CQZSkin::GetInstance()->m_mapImagePath.value(value);
                tokens += CMsgMarkup::GifToken(p);
                ++objects;
                loneFile = p;
            } else if (auto path = m_mapImagePath.find(value); path != m_mapImagePath.end()) {
                tokens += CMsgMarkup::PictureToken(U(path->second));
                ++objects;
                loneFile.clear();
                lone = m_richView.document()
                           ->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()))
                           .value<QImage>();
                if (lone.isNull()) lone = chatmsg::LoadPictureFile(U(path->second));
            }
        }
    }
    auto* data = new QMimeData;
    const bool hasText = !plain.trimmed().isEmpty();
    if (objects == 0) {
        if (hasText) data->setText(plain);
    } else if (objects > 1 || hasText) {
        data->setData(QString::fromLatin1(CRichEditCtrlEx::kClipboardFormat), tokens.toUtf8());
        data->setText(plain);
    } else if (!loneFile.isEmpty()) {
        data->setImageData(chatmsg::LoadPictureFile(loneFile));
        data->setUrls({QUrl::fromLocalFile(loneFile)});
    } else {
        data->setImageData(lone);
    }
    return data;
}

void CDlgMsgView::OnCopy() { QApplication::clipboard()->setMimeData(SelectionMimeData()); }

void CDlgMsgView::SavePicture() {
    bool animated = false;
    const int id = SelectedObject(&animated);
    if (id < 0) return;
    if (animated) {
        chatmsg::SaveAnimationAs(this, id < CMsgMarkup::kFaceCount
                                           ? CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, id)
                                           : CQZSkin::GetInstance()->m_mapImagePath.value(id));
        return;
    }
    const std::string path = GetImagePath(id);
    if (path.empty()) return;
    chatmsg::SavePictureAs(this, chatmsg::LoadPictureFile(U(path)));
}

void CDlgMsgView::OnEscape() {
    if (m_owner.HasInputText()) {
        const int answer = chatmsg::ShowMessageBox(this, chatmsg::LangText("imgroup.dlgmsgview.escclose"),
                                                   chatmsg::MB_YESNO | chatmsg::MB_ICONINFORMATION);
        if (answer != chatmsg::IDYES) return;
    }
    m_owner.CloseWindow();
}

void CDlgMsgView::OnLeftButtonUp() {
    const int id = SelectedObject();
    if (id < 0) return;
    std::string name;
    if (!m_owner.GetAwaitedName(id, name) || !m_owner.TakeWaitingDownload(name)) return;
    const QString loading = chatmsg::ProgramFile(QStringLiteral("Res/loadingImage.gif"));
    m_richView.ReplaceObjects(id, [&] { m_richView.InsertGifImage(loading, id, false); });
    m_owner.RestartDownload(name, id);
}

bool CDlgMsgView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &m_richView || watched == m_richView.viewport()) {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                OnEscape();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) OnLeftButtonUp();
            break;
        case QEvent::ContextMenu:
            // The viewer asks its parent for the menu, with the kind of selection.
            qzui::PostMessageTo(this, CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU, 0,
                                intptr_t(m_richView.GetSelectionType() & 0xFFFF));
            return true;
        case QEvent::MouseButtonDblClick:
            if (watched == m_richView.viewport()) {
                OpenSelectedImage();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return CDlgMsgViewBase::eventFilter(watched, e);
}

void CDlgMsgView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        OnEscape();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    CDlgMsgViewBase::keyPressEvent(e);
}

void CDlgMsgView::resizeEvent(QResizeEvent* e) {
    CDlgMsgViewBase::resizeEvent(e);
    m_richView.show();
}

bool CDlgMsgView::event(QEvent* e) {
    if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
        if (n->header.hwndFrom == &m_richView) {
            if (const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>()) OnLinkClicked(n->header.code, link->key);
            return true;
        }
    }
    if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) {
        auto* m = static_cast<qzplat::CMessageEvent*>(e);
        if (m->msg == CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU) {
            OnContextMenu(QCursor::pos());
            return true;
        }
    }
    return CDlgMsgViewBase::event(e);
}
