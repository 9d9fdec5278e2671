/*
 * Shows the stored messages of one conversation page by page in a rich-text view, and finds the
 * first message of a given day or with a given keyword. Both uses start in PrepareRange, which
 * fills in missing time bounds and remembers conversation, range, page count and current page in
 * members that the later loading steps read. Rows then come from the database manager and are
 * either drawn by RenderItem, which turns tokens in the body into pictures and links, or walked by
 * FindFirst. Link targets stay in a locked map under the numeric ids handed to the view, so a link
 * can be resolved later.
 */
#include "msgctl/DlgBaseMsgView.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>

#include <cstdio>

#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/RichEditCtrlEx.h"
#include "srvlink/DBManager.h"

namespace {

// Seven days in seconds (7 * 86400), the default reach of a range whose begin is not given.
constexpr std::time_t kWeek = 604800;
const QString kHeaderFace = QStringLiteral("宋体");
constexpr int kHeaderColour = 0xF00000;
constexpr unsigned kSystemColour = 0x545454;
constexpr unsigned kLinkColour = 0xFF0000;

const QString kPicOpen = QStringLiteral("/:<bo>");
const QString kPicClose = QStringLiteral("</bo>");
const QString kGifMarker = QStringLiteral("/:<gifo>");

QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

// The language text of a key, or the fall-back while the language lacks it.
QString LangOr(const char* key, const QString& fallback) {
    // A lookup that gives back the key itself counts as missing, just like an empty text.
    const QString text = Lang(key);
    return text.isEmpty() || text == QLatin1String(key) ? fallback : text;
}

// The length is passed along, so a zero byte inside the text does not cut it short.
QString U8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Only the local date is taken from t; the time of day comes from the tail. With "00:00:00" any
// moment of 2024-05-20 gives "2024-05-20 00:00:00". The result is empty when the time cannot be
// converted.
std::string FormatDay(std::time_t t, const char* tail) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tail);
    return text;
}

// A date-time text "%d-%d-%d %d:%d:%d" as local time; false when it does not read as a date.
bool ReadDateTime(const std::string& text, std::time_t& out) {
    std::tm tm{};
    // All six numbers must be read, so a date without a time of day is refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return false;
    // Only the date fields are range-checked. A day past the end of a short month is carried over
    // by mktime, so 2023-02-31 becomes 3 March.
    if (tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31) return false;
    // A tm counts years from 1900 and months from 0, so 2024-05 is held as 124 and 4.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    out = std::mktime(&tm);
    return out != std::time_t(-1);
}

// The last path component of a name, or empty for "." and "..".
QString PlainName(const QString& name) {
    // Both separators count, whichever comes last: "docs\a/b.txt" gives "b.txt", and a name ending
    // in a separator gives an empty text.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString plain = cut >= 0 ? name.mid(cut + 1) : name;
    if (plain == QLatin1String(".") || plain == QLatin1String("..")) plain.clear();
    return plain;
}

// Removes the six-character opening token at `open` with its text and closing token, and
// returns the text; without a closing token only the opening one goes and the text is empty.
QString CutToken(QString& body, qsizetype open, const QString& closing) {
    // Six is the length of "/:<fo>" and of "/:<hy>", the two tokens this is called for.
    const qsizetype textAt = open + 6;
    const qsizetype close = body.indexOf(closing, textAt);
    if (close < 0) {
        body.remove(open, 6);
        return QString();
    }
    const QString text = body.mid(textAt, close - textAt);
    // With "/:<fo>a.txt</fo>" at 0 the text starts at 6, the closing token at 11, and 11 + 5 - 0 =
    // 16 characters go.
    body.remove(open, close + closing.size() - open);
    return text;
}

// Rounds up, which gives the 1-based page of the count-th message: a full page is still page 1,
// one message more is page 2, and 0 gives 0.
int PageOf(size_t count) { return int((count + CDlgBaseMsgView::kPageSize - 1) / CDlgBaseMsgView::kPageSize); }

}  // namespace

// Shared by all dialogs of this class, so links in two open dialogs get different ids. It is
// raised before use, which makes the first id 1.
uint32_t CDlgBaseMsgView::m_ulFileLinkID = 0;

CDlgBaseMsgView::CDlgBaseMsgView(unsigned nIDTemplate, QWidget* pParent) : QDialog(pParent) {
    setProperty("templateId", nIDTemplate);
}

CDlgBaseMsgView::CDlgBaseMsgView(QWidget* pParent) : QDialog(pParent) {}

CDlgBaseMsgView::~CDlgBaseMsgView() {
    CAutoLock lock(&m_csLink);
    m_mapLink.clear();
}

// An installed clock takes precedence over the system time, so the default ranges can be computed
// for a chosen moment.
std::time_t CDlgBaseMsgView::Now() const { return m_clock ? m_clock() : std::time(nullptr); }

// An unknown id gives an empty text, which a caller cannot tell from a link stored with an empty
// target.
QString CDlgBaseMsgView::GetLinkTarget(uint32_t linkId) {
    CAutoLock lock(&m_csLink);
    auto it = m_mapLink.find(linkId);
    return it == m_mapLink.end() ? QString() : it->second;
}

// Drawing another page does not remove earlier entries, so the ids of a previous page still
// resolve.
uint32_t CDlgBaseMsgView::AddLink(const QString& target) {
    const uint32_t id = ++m_ulFileLinkID;
    CAutoLock lock(&m_csLink);
    m_mapLink[id] = target;
    return id;
}

// Counts for the remembered key and type, not for arguments, so both members must be set before
// the call.
void CDlgBaseMsgView::SetCountPage(std::string begin, std::string end) {
    CDBManager::GetInstance()->SelectMsgItemCount(m_msgKey, m_eMsgType, std::move(begin), std::move(end), kPageSize,
                                                  m_nPageCount);
}

// Fills empty bounds in place and settles the page. With both bounds empty the range starts a week
// before the newest stored message: newest 2024-05-20 14:03:00 gives begin 2024-05-13 00:00:00.
// serverClock selects whose time is used for defaults and also how page is read.
void CDlgBaseMsgView::PrepareRange(RES_MSG_TYPE type, const tagCmdPacketKey& key, std::string& begin,
                                   std::string& end, int page, bool serverClock) {
    CDBManager* store = CDBManager::GetInstance();
    const std::string serverNow = QString::fromStdU16String(QZ_Base::AfxGetServerTime()).toStdString();
    if (begin.empty()) {
        if (end.empty()) {
            // The end text is only borrowed here to receive the newest message's time. It is
            // cleared again below so that the real upper bound is still chosen from the clock.
            store->GetLastMsgTime(key, type, end);
            std::time_t newest = 0;
            if (!end.empty() && ReadDateTime(end, newest)) begin = FormatDay(newest - kWeek, "00:00:00");
            end.clear();
        }
        // Reached when an end was given without a begin, or when no readable newest time was
        // found; the week is then counted back from now.
        if (begin.empty()) {
            std::time_t now = Now();
            // ReadDateTime may already have overwritten now when it fails, so the local time is
            // fetched afresh.
            if (serverClock && !ReadDateTime(serverNow, now)) now = Now();
            begin = FormatDay(now - kWeek, "00:00:00");
        }
    }
    // The server variant ends at the server's present time, the local one at the end of today. A
    // later call with an empty end therefore recounts once the server text has moved on.
    if (end.empty()) end = serverClock ? serverNow : FormatDay(Now(), "23:59:59");

    // A change of conversation always recounts: the page count belongs to the remembered key.
    if (type != m_eMsgType || key != m_msgKey || page == -1 || begin != m_strBeginTime || end != m_strEndTime) {
        // SetCountPage reads these two members, so they must be changed before it runs.
        m_eMsgType = type;
        m_msgKey = key;
        SetCountPage(begin, end);
    }
    if (serverClock) {
        // With 7 pages, page 3 selects 3 and page 0 selects 7. A negative page keeps the current
        // one, or takes the last if none was chosen yet.
        if (page >= 1)
            m_nCurPage = page;
        else if (page == 0 || m_nCurPage == 0)
            m_nCurPage = m_nPageCount;
    } else {
        // Here -1 means the last page and any other number is taken as it is. The searches walk
        // the whole range, so this value does not limit them.
        m_nCurPage = page == -1 ? m_nPageCount : page;
    }
    // Stored only after the comparison above; stored earlier, a changed range would look unchanged
    // and keep the old page count.
    m_strBeginTime = begin;
    m_strEndTime = end;
}

// Redraws the view with one page and returns 1 if it held any message, otherwise 0.
int CDlgBaseMsgView::ShowItemMsg(RES_MSG_TYPE type, tagCmdPacketKey key, std::string begin, std::string end, int page,
                                 int pageSize) {
    PrepareRange(type, key, begin, end, page, true);

    // Repainting is held back until all rows are in, so the page does not appear piece by piece.
    m_msgView.setUpdatesEnabled(false);
    m_msgView.ClearAllText();
    // Pictures are read from the viewer's picture folder beside its own folders.
    QString folder = m_msgView.m_strPicPathPrefix;
    // The list is reset before it is read back, so that the folder put in front by an earlier call
    // is not added a second time.
    m_msgView.SetPictureFolders({});
    QStringList folders = m_msgView.GetPictureFolders();
    if (!folder.isEmpty()) folders.prepend(QFileInfo(folder).absoluteFilePath());
    m_msgView.SetPictureFolders(folders);

    std::list<tagMSG_DBITEM> rows;
    CDBManager::GetInstance()->SelectMsgItem(key, type, begin, end, m_nCurPage, pageSize, rows);
    for (const tagMSG_DBITEM& row : rows) RenderItem(row);

    m_msgView.setUpdatesEnabled(true);
    // Appending works at the end of the text; the cursor is brought back so that the page opens at
    // its first message.
    m_msgView.moveCursor(QTextCursor::Start);
    m_msgView.ensureCursorVisible();
    m_msgView.update();
    update();
    m_msgView.setReadOnly(true);
    return rows.empty() ? 0 : 1;
}

// Gives the absolute path of a picture named in a message, or an empty text if the name is not a
// plain one or no such file lies in the folder. "../a.jpg" fails because its plain form "a.jpg"
// differs from it.
QString CDlgBaseMsgView::PictureFile(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty() || name != PlainName(name)) return QString();
    const QFileInfo dir(folder);
    const QFileInfo file(dir.absoluteFilePath() + u'/' + name);
    // A link inside the folder must not lead out of it.
    if (!file.isFile()) return QString();
    // Both sides are resolved, because the picture folder may itself be reached through a link.
    const QString canonicalDir = QFileInfo(dir.absoluteFilePath()).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    // The added slash matters: without it a file in "/pics2" would pass as lying in "/pics".
    if (canonicalDir.isEmpty() || !canonical.startsWith(canonicalDir + u'/')) return QString();
    return file.absoluteFilePath();
}

// Rewrites the picture tokens of a body and collects their files in text order. A .jpg or a
// missing file keeps its opening token and gets one entry in pictures; a .gif becomes the other
// marker with one entry in animations and one id. "x/:<bo>a.jpg</bo>y" becomes "x/:<bo>y".
CDlgBaseMsgView::PictureLists CDlgBaseMsgView::ReadPictures(const QString& body, const QString& folder,
                                                            const QString& error) {
    PictureLists out;
    out.body = body;
    QString& text = out.body;
    // The search resumes behind each handled token. Since the opening token may stay in the text,
    // starting again from 0 would meet the same one once more.
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(kPicOpen, pos);
        if (open < 0) break;
        const qsizetype nameAt = open + kPicOpen.size();
        const qsizetype close = text.indexOf(kPicClose, nameAt);
        if (close < 0) break;
        const QString name = text.mid(nameAt, close - nameAt);
        const qsizetype tokenEnd = close + kPicClose.size();
        const QString file = PictureFile(folder, name);
        const QString lower = name.toLower();
        // A file that cannot be used is shown as the error picture, whatever its extension.
        if (file.isEmpty()) {
            out.pictures.push_back(error);
            text.remove(nameAt, tokenEnd - nameAt);
            pos = nameAt;
        } else if (lower.endsWith(QLatin1String(".jpg"))) {
            QImageReader reader(file);
            // The picture is decoded only to see whether it can be; the list receives the path,
            // not the image.
            const QImage image = reader.read();
            out.pictures.push_back(image.isNull() ? error : file);
            text.remove(nameAt, tokenEnd - nameAt);
            pos = nameAt;
        } else if (lower.endsWith(QLatin1String(".gif"))) {
            text.replace(open, tokenEnd - open, kGifMarker);
            out.animations.push_back(file);
            const int id = CRichEditCtrlEx::CreateImageID();
            CQZSkin::GetInstance()->m_nLastImageID = id;
            // Runs parallel to animations: the same index belongs to the same file.
            out.animationIds.push_back(id);
            pos = open + kGifMarker.size();
        } else {
            // An existing file of another type leaves no trace in the text and no list entry. The
            // following text moves up to open, so the search goes on there.
            text.remove(open, tokenEnd - open);
            pos = open;
        }
    }
    return out;
}

// The first matching form decides and returns: pictures, then system notice, then "/:<hy>" link,
// then plain text. A body with a picture token is thus drawn as a picture message even if it holds
// other tokens.
void CDlgBaseMsgView::RenderItem(const tagMSG_DBITEM& item) {
    const QString when = U8(item.datetime);
    QString header;
    // A sender without an id has no user record to look up, so the text stored with the message
    // stands in for the name.
    if (item.from.id != 0) {
        tagUserInfo user;
        CDBManager::GetInstance()->GetUserInfo(item.from.id, user, true);
        const QString name = user.realname.empty() ? U8(item.fromname) : U8(user.realname);
        header = QStringLiteral("%1 - %2 %3").arg(U8(user.depart), name, when);
    } else {
        header = QStringLiteral("%1 - %2").arg(U8(item.from.text), when);
    }
    QString body = U8(item.message);
    const QString face = U8(item.fontface);

    if (body.contains(kPicOpen)) {
        const PictureLists lists =
            ReadPictures(body, m_msgView.m_strPicPathPrefix, CRichEditCtrlEx::ErrorPicturePath());
        m_msgView.AppendTitle(header, kHeaderFace, 10, kHeaderColour, 0);
        // The rewritten body must go with these lists, since its markers and the list entries were
        // made together.
        m_msgView.AppendImageMessage(lists.body, &lists.pictures, &lists.animations, nullptr, &lists.animationIds,
                                     face, int(item.fontsize), int(item.fontcolor), int(item.fontflag));
        return;
    }
    if (body.contains(QLatin1String("/:<sys>"))) {
        QString title = LangOr("msgctl.dlgmsgview.systemtip", QStringLiteral("系统提示 %s："));
        title.replace(QLatin1String("%s"), when);
        // Only the tokens themselves go, at every occurrence; the notice between them stays in the
        // body.
        body.remove(QStringLiteral("/:<sys>"));
        body.remove(QStringLiteral("</sys>"));
        const qsizetype open = body.indexOf(QLatin1String("/:<fo>"));
        if (open < 0) {
            m_msgView.AppendSystemMsg(title, body, true);
            return;
        }
        // Taking the name out of the body leaves only the notice text for display.
        const QString name = CutToken(body, open, QStringLiteral("</fo>"));
        // The owner opens or saves the file by this name in its own folder: a plain name only.
        const uint32_t link = AddLink(PlainName(name));
        m_msgView.AppendSystemMsg(title, body, false);
        const QString gap = QStringLiteral("   ");
        // The three links carry the same id and so the same file name; the numbers 1, 2 and 3
        // before it tell open, open folder and save as apart.
        m_msgView.AddLinkText(0x40000000, 0, kSystemColour, Lang("imgroup.dlgmsgview.openfilelink"),
                              Lang("imgroup.dlgmsgview.openfile"), 41, 1, link, kLinkColour);
        m_msgView.AppendText(gap, QString(), 0, 0, 0);
        const QString folderText = Lang("imgroup.dlgmsgview.openfolder");
        m_msgView.AddLinkText(0x40000000, 0, kSystemColour, folderText, folderText, 41, 2, link, kLinkColour);
        m_msgView.AppendText(gap, QString(), 0, 0, 0);
        const QString saveText = Lang("imgroup.receivefile.saveas");
        m_msgView.AddLinkText(0x40000000, 0, kSystemColour, saveText, saveText, 41, 3, link, kLinkColour);
        return;
    }
    const qsizetype hy = body.indexOf(QLatin1String("/:<hy>"));
    if (hy >= 0) {
        // This uses the position found above, so it has to run before anything else changes the
        // body.
        const uint32_t link = AddLink(CutToken(body, hy, QStringLiteral("</hy>")));
        m_msgView.AppendTitle(u'\n' + header, kHeaderFace, 10, kHeaderColour, 0);
        m_msgView.AppendMessage(body, kHeaderFace, 10, 0, 0);
        m_msgView.AddLinkText(0x20, 0, kLinkColour, Lang("talkhub.rsvboardcast.watchinforeturn"),
                              Lang("talkhub.rsvboardcast.watchmoreinfo"), 51, 1, link, kLinkColour);
        return;
    }
    m_msgView.AppendTitle(header, kHeaderFace, 10, kHeaderColour, 0);
    m_msgView.AppendMessage(body, face, int(item.fontsize), int(item.fontcolor), int(item.fontflag));
}

// Reads pages 1 to m_nPageCount into one list and relies on each read appending to it.
// PrepareRange must have run for the same range, or the page count belongs to another one.
std::list<tagMSG_DBITEM> CDlgBaseMsgView::LoadRange(const tagCmdPacketKey& key, RES_MSG_TYPE type,
                                                    const std::string& begin, const std::string& end, int pageSize) {
    std::list<tagMSG_DBITEM> all;
    CDBManager* store = CDBManager::GetInstance();
    for (int page = 1; page <= m_nPageCount; ++page) store->SelectMsgItem(key, type, begin, end, page, pageSize, all);
    return all;
}

// Walks the range in the order the store gives and stops at the first match. It returns the
// 1-based page of that message, or 0 with header and text left untouched.
int CDlgBaseMsgView::FindFirst(const tagCmdPacketKey& key, RES_MSG_TYPE type, const std::string& begin,
                               const std::string& end, int pageSize,
                               const std::function<bool(const tagMSG_DBITEM&)>& match, bool nameWithDepart,
                               QString& header, QString& text) {
    size_t count = 0;
    for (const tagMSG_DBITEM& item : LoadRange(key, type, begin, end, pageSize)) {
        // Counted before the test, so the matching message is included when its page is worked
        // out.
        ++count;
        if (!match(item)) continue;
        text = U8(item.message);
        if (item.from.id != 0) {
            tagUserInfo user;
            CDBManager::GetInstance()->GetUserInfo(item.from.id, user, true);
            if (nameWithDepart)
                header = QStringLiteral("%1 - %2 %3").arg(U8(user.depart), U8(user.realname), U8(item.datetime));
            else
                header = QStringLiteral("%1 - %2").arg(user.realname.empty() ? U8(item.fromname) : U8(user.realname),
                                                       U8(item.datetime));
        } else {
            header = QStringLiteral("%1 - %2").arg(U8(item.from.text), U8(item.datetime));
        }
        return PageOf(count);
    }
    return 0;
}

// Finds the first message of a day without drawing anything. The day is compared as text with the
// part of the stored time before the first space, so "2024-5-3" does not match "2024-05-03".
int CDlgBaseMsgView::ShowTimeMsg(RES_MSG_TYPE type, tagCmdPacketKey key, QString& header, QString& text, QString day,
                                 std::string begin, std::string end, int page, int pageSize) {
    PrepareRange(type, key, begin, end, page, false);
    const std::string wanted = day.toStdString();
    return FindFirst(
        key, type, begin, end, pageSize,
        [&](const tagMSG_DBITEM& item) { return item.datetime.substr(0, item.datetime.find(' ')) == wanted; }, false,
        header, text);
}

// Finds the first message containing the keyword, with upper and lower case told apart; an empty
// keyword matches the first message in the range.
int CDlgBaseMsgView::ShowSearchMsg(RES_MSG_TYPE type, tagCmdPacketKey key, QString& keyword, QString& header,
                                   QString& text, std::string begin, std::string end, int page, int pageSize) {
    PrepareRange(type, key, begin, end, page, false);
    return FindFirst(
        key, type, begin, end, pageSize,
        [&](const tagMSG_DBITEM& item) { return U8(item.message).contains(keyword, Qt::CaseSensitive); }, true,
        header, text);
}

// Empties the view only; the stored messages remain. The undo history is dropped as well, so that
// the text cannot be brought back, and read-only mode is lifted just for the change.
void CDlgBaseMsgView::OnRlClearall() {
    m_msgView.setReadOnly(false);
    m_msgView.selectAll();
    m_msgView.ClearAllText();
    m_msgView.document()->clearUndoRedoStacks();
    m_msgView.setReadOnly(true);
}

void CDlgBaseMsgView::OnListSelectall() { m_msgView.selectAll(); }

void CDlgBaseMsgView::OnListCopy() { m_msgView.Copy(); }

bool CDlgBaseMsgView::event(QEvent* e) {
    // Set only by the three commands below, so any other command still reaches QDialog.
    bool handled = false;
    const bool message = qzui::DispatchMessage(
        e,
        [this, &handled](int id, int) {
            switch (id) {
            case ID_RL_CLEARALL:
                OnRlClearall();
                break;
            case ID_LIST_SELECTALL:
                OnListSelectall();
                break;
            case ID_LIST_COPY:
                OnListCopy();
                break;
            default:
                return false;
            }
            handled = true;
            return true;
        },
        [](uint32_t, uintptr_t, intptr_t, intptr_t*) { return false; });
    if (message && handled) return true;
    return QDialog::event(e);
}
