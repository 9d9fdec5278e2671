/*
 * Turns offered file names into ones that can be stored, keeps the records that let a broken
 * download resume, and holds small helpers for texts, disk space, id lists and acknowledgements.
 * An offered name is first cleaned, then numbered until it is free or belongs to the same
 * interrupted download. The resume record is written and matched here with one fixed layout, so
 * both sides must change together. Length limits count UTF-8 bytes, not characters, and cuts fall
 * on character boundaries.
 */
#include "ChatmsgUtil.h"

#include <ctime>

#include "chatmsg/CHATMSGManager.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <limits>

#include "ChatmsgLib.h"
#include "qzbase/CmdPacket.h"
#include "srvlink/DBManager.h"
#include "lang/Lang.h"

namespace {

constexpr size_t kMaxNameBytes = 255;
// Three 4-byte words (bytes received, first and second check value) fill offsets 0 to 11; the
// zero-terminated path takes the other 260 bytes: 12 + 260 = 272.
constexpr size_t kResumeRecordSize = 272;
constexpr size_t kResumePathSize = 260;

// The longest prefix of at most `limit` bytes that ends at a character boundary.
size_t Utf8Boundary(const char* text, size_t length, size_t limit) {
    // Past this test text[limit] is inside the text, so the loop may read it. For the bytes 61 E2
    // 82 AC and limit 3, the cut steps from 3 back to 1 and keeps only "a".
    if (length <= limit) return length;
    size_t cut = limit;
    // Step back over continuation bytes to the lead byte of the character cut in two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// Cuts a complete text's trailing partial character (a lead byte whose sequence is longer
// than what remains).
size_t DropPartialTail(const char* text, size_t length) {
    // Walks back over the continuation bytes to the lead byte, then compares the length that lead
    // announces with what is there. For 61 E2 82 the lead E2 needs 3 bytes but only 2 remain, so
    // the result is 1.
    size_t start = length;
    int back = 0;
    while (start > 0 && back < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    // The text is either empty or consists of continuation bytes alone, of which nothing can be
    // kept.
    if (start == 0) return back ? 0 : length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t need = 1;
    if ((lead & 0xE0) == 0xC0) need = 2;
    else if ((lead & 0xF0) == 0xE0) need = 3;
    else if ((lead & 0xF8) == 0xF0) need = 4;
    else if (lead & 0x80) return start - 1;  // a stray continuation run or an invalid lead
    return (start - 1) + need > length ? start - 1 : length;
}

// Cut at a character boundary; a dot left at the end goes too (it would start an extension).
std::string CutUtf8(const std::string& text, size_t limit) {
    std::string cut = text.substr(0, Utf8Boundary(text.data(), text.size(), limit));
    while (!cut.empty() && cut.back() == '.') cut.pop_back();
    return cut;
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz". A dot in first place does not count,
// so ".profile" is all stem.
void SplitName(const QString& name, QString& stem, QString& ext) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        stem = name.left(dot);
        ext = name.mid(dot + 1);
    } else {
        stem = name;
        ext.clear();
    }
}

// stem + suffix + "." + ext within the byte limit, the stem cut first.
QString BuildName(const QString& stem, const QString& suffix, const QString& ext) {
    // The suffix and extension are measured first because they should survive a cut. With "(1)"
    // and "txt" the tail takes 7 bytes, leaving 248 of the 255 for the stem.
    const std::string tail = (suffix + (ext.isEmpty() ? QString() : u'.' + ext)).toStdString();
    const std::string s = stem.toStdString();
    if (s.size() + tail.size() <= kMaxNameBytes) return stem + suffix + (ext.isEmpty() ? QString() : u'.' + ext);
    if (tail.size() < kMaxNameBytes) return QString::fromStdString(CutUtf8(s, kMaxNameBytes - tail.size()) + tail);
    // The tail alone fills the limit here, so the joined name is cut at its end and the extension
    // loses bytes.
    return QString::fromStdString(CutUtf8(s + tail, kMaxNameBytes));
}

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// A well-formed resume record for this very path and these check values.
bool ResumeMatches(const QString& recordPath, const QString& savePath, uint32_t check1, uint32_t check2) {
    FILE* f = std::fopen(QFile::encodeName(recordPath).constData(), "rb");
    if (!f) return false;
    // One byte larger than a record, so a file that is too long reads as 273 bytes and fails the
    // exact size test below.
    unsigned char record[kResumeRecordSize + 1];
    const size_t got = std::fread(record, 1, sizeof record, f);
    std::fclose(f);
    if (got != kResumeRecordSize) return false;
    uint32_t w1 = 0, w2 = 0;
    // The words are in the machine's own byte order, as WriteResumeRecord stores them. The
    // received count at offset 0 plays no part in the match.
    std::memcpy(&w1, record + 4, 4);
    std::memcpy(&w2, record + 8, 4);
    if (w1 != check1 || w2 != check2) return false;
    const char* stored = reinterpret_cast<const char*>(record + 12);
    const size_t len = strnlen(stored, kResumePathSize);
    if (len == kResumePathSize) return false;  // not terminated
    return std::string(stored, len) == savePath.toStdString();
}

}  // namespace

QString GetFileSizeText(float bytes) {
    float kb = bytes / 1024;
    // Only an exact zero is raised, so an empty file shows as "1.00KB". 1536 bytes give "1.50KB",
    // and from 1024 KB on the unit is MB, the largest used.
    if (kb == 0) kb = 1;
    if (kb >= 1024) return QString::asprintf("%0.2f%s", kb / 1024, "MB");
    return QString::asprintf("%0.2f%s", kb, "KB");
}

QString GetLangString(const char* key) {
    char buffer[1034] = {};
    int n = GetStrByStr(key, buffer, sizeof buffer);
    if (n <= 0) return QString();
    // Clamps the reported length to the 1033 bytes that fit before the terminator. The fixed
    // buffer can end inside a character, hence the tail check that follows.
    size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1);
    len = DropPartialTail(buffer, len);
    return QString::fromUtf8(buffer, static_cast<qsizetype>(len));
}

// Folders count as existing too. A symbolic link is followed, so one whose target is gone counts
// as absent.
bool PathExists(const QString& path) {
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

// Keeps only what follows the last slash or backslash, so the name cannot lead into another
// folder: "..\a/b..txt" becomes "b.txt".
QString MakeSafeFileName(const QString& offered) {
    QString name = offered;
    const qsizetype sep = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (sep >= 0) name = name.mid(sep + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Drops the control characters: those below 0x20, DELETE, and 0x80 to 0x9F.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) continue;
        clean += c;
    }
    while (clean.contains(QStringLiteral(".."))) clean.replace(QStringLiteral(".."), QStringLiteral("."));
    while (clean.endsWith(u'.')) clean.chop(1);
    if (clean.isEmpty() || clean == u".") clean = QStringLiteral("file");
    QString stem, ext;
    SplitName(clean, stem, ext);
    // Joining the parts again applies the byte limit, with the stem shortened before the
    // extension.
    return BuildName(stem, QString(), ext);
}

// Replaces the name with its safe form, numbered if needed. If "a.txt" exists and "a.txt.tmp" does
// not match this download, "a(1).txt" is tried next. The name is chosen by looking at the disk;
// nothing is created.
void MakeReceiveFileName(const QString& folder, uint32_t check1, uint32_t check2, QString& name) {
    const QString safe = MakeSafeFileName(name);
    QString stem, ext;
    SplitName(safe, stem, ext);
    QString candidate = safe;
    for (int counter = 1;; ++counter) {
        const QString full = JoinPath(folder, candidate);
        // A taken name is still right when its record has the same path and check values: that is
        // this download's earlier attempt, and a new number would lose the resume.
        if (!PathExists(full) || ResumeMatches(full + QStringLiteral(".tmp"), full, check1, check2)) break;
        // Leaves before ++counter would overflow.
        if (counter == std::numeric_limits<int>::max()) break;
        // Built from the original stem each time, so the second try is "a(2).txt" and not
        // "a(1)(2).txt".
        candidate = BuildName(stem, QStringLiteral("(%1)").arg(counter), ext);
    }
    name = candidate;
}

// Numbers the name without looking at the disk. The caller passes an already safe name, since only
// the length is handled here.
QString NumberedFileName(const QString& safe, int n) {
    QString stem, ext;
    SplitName(safe, stem, ext);
    return BuildName(stem, QStringLiteral("(%1)").arg(n), ext);
}

bool WriteResumeRecord(const QString& recordPath, uint32_t received, uint32_t check1, uint32_t check2,
                       const QString& savePath) {
    unsigned char record[kResumeRecordSize] = {};
    std::memcpy(record, &received, 4);
    std::memcpy(record + 4, &check1, 4);
    std::memcpy(record + 8, &check2, 4);
    const std::string path = savePath.toStdString();
    // At most 259 bytes fit, so the zeroed record always keeps a terminator, which ResumeMatches
    // insists on. The test comes before the file is opened, so a refused path leaves an existing
    // record untouched.
    if (path.size() >= kResumePathSize) return false;
    std::memcpy(record + 12, path.data(), path.size());
    QFile f(recordPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(record), sizeof record) == static_cast<qint64>(sizeof record);
}

// Returns -1 for an empty path or one the system cannot query, such as a path that does not exist
// yet; callers must tell this from a full disk, which gives 0.
int64_t GetFreeDiskSpace(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(native.constData(), &st) != 0) {
        ChatLog().error("AmountOfFreeDiskSpace path = %s,rv = -1", native.constData());
        return -1;
    }
    // Counts the blocks available to ordinary users, without the reserved ones. The product is
    // formed in 128 bits so it cannot wrap, then capped at the largest int64_t.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    const int64_t value = bytes > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : static_cast<int64_t>(bytes);
    ChatLog().debug("AmountOfFreeDiskSpace Diskpath = %s,rv = %lld M", native.constData(),
                    static_cast<long long>(value / (1024 * 1024)));
    return value;
}

// Keeps order and duplicates: 3, 7, 7 gives "3,7,7", and an empty list gives an empty text.
std::string JoinIDList(const std::list<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return text;
}

void AppendIDList(const std::list<uint32_t>& source, std::list<uint32_t>& target) {
    target.insert(target.end(), source.begin(), source.end());
}

// The member pointer selects which folder getter to call; its return code is ignored. An empty
// answer stays empty, because adding a slash would turn it into the root folder.
QString ManagerFolder(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&)) {
    std::u16string dir;
    (notify.*ask)(dir);
    QString d = QString::fromStdU16String(dir);
    if (!d.isEmpty() && !d.endsWith(u'/')) d += u'/';
    return d;
}

QString ManagerText(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&)) {
    std::u16string text;
    (notify.*ask)(text);
    return QString::fromStdU16String(text);
}

// The URL goes in and comes back through the same string, so the result is whatever that string
// holds after the call.
QString ManagerSsoUrl(CHATMSGManagerNotify& notify, const QString& url) {
    std::u16string u = url.toStdU16String();
    notify.GetSsoUrl(u);
    return QString::fromStdU16String(u);
}

QString LocalTimeText(uint32_t seconds) {
    // The unsigned count is widened, so times after January 2038 do not turn negative.
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(buf);
}

// Gives only the size of "msg", so the message text itself stays out of the summary.
std::string PacketLogSummary(const CCmdPacket& packet) {
    return "<xns=" + packet.GetXns() + "><cmd=" + packet.GetCmd() + "> " + std::to_string(packet.AttribCount()) +
           " attributes, msg of " + std::to_string(packet.GetAttrib("msg").size()) + " bytes";
}

// Sends SEND_OK for a received line only after the database reports it durable. The weak pointer
// stands for the owner of the send callback: once it has expired, the callback is not run.
void AcknowledgeWhenStored(const CCmdPacket& line, std::weak_ptr<int> alive,
                           std::function<void(const CCmdPacket& ack)> send) {
    const uint32_t msgid = line.GetAttribUL("msgid");
    CDBManager* db = CDBManager::GetInstance();
    // Nothing is acknowledged without a message id, for a line carrying "local_msg_id", or when
    // there is no database to confirm the storing.
    if (msgid == 0 || line.HasAttrib("local_msg_id") || !db) return;
    const uint32_t groupid = line.GetAttribUL("groupid");
    CCmdPacket ack(groupid ? "XNS_TEMP_GROUP" : "XNS_IM", "SEND_OK", 0, 0);
    ack.PutAttribUL("msgid", msgid);
    if (groupid) ack.PutAttribUL("groupid", groupid);
    // The finished packet is captured by copy, because the line is only a reference and may be
    // gone when the callback runs.
    db->WhenDurableOnMainThread([alive = std::move(alive), send = std::move(send), ack](bool durable) {
        // A row that did not reach the disk leaves the line with the server, which sends it again.
        if (durable && !alive.expired()) send(ack);
    });
}
