/*
 * Lists folders, takes path strings apart, and reads and writes whole text files, with '/' as the
 * separator. Every listing goes through ListPattern, so a folder string has to end in '/' to list
 * what is inside it; otherwise its last part filters names in the folder above. The title, name,
 * extension and path functions work on the string alone and never touch the disk. Text is written
 * as UTF-8 and read back as UTF-8, with Latin-1 as the fallback.
 */
#include "qzui/IOHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <unistd.h>

#include "qzbase/QZPath.h"

namespace qz::IO {

namespace {

// Lists what the pattern folder + "*.*" finds: the text after the folder's last '/' is a
// name prefix, "*.*" matches the rest. Entries come in file-system order.
QFileInfoList ListPattern(const QString& folder) {
    const qsizetype slash = folder.lastIndexOf(u'/');
    // "/tmp/ab" searches "/tmp" for names starting with "ab", while "/tmp/" has an empty prefix
    // and matches everything. A slash at index 0 needs its own case because left(0) would lose the
    // root.
    const QString dir = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : folder.left(slash));
    const QString prefix = folder.mid(slash + 1);
    QFileInfoList found;
    const QFileInfoList all = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : all)
        if (info.fileName().startsWith(prefix)) found.append(info);
    return found;
}

QString EntryPath(const QString& folder, const QFileInfo& info) {
    // Drops the name prefix and keeps the caller's spelling of the folder: "a/lo" with the entry
    // "log.txt" gives "a/log.txt".
    return folder.left(folder.lastIndexOf(u'/') + 1) + info.fileName();
}

// Goes depth first, so the files of subfolders come before the folder's own. Subfolder names are
// appended directly, which is why folder must end in '/'.
void CollectAllFiles(const QString& folder, std::vector<QString>& out, QSet<QString>& visited) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (visited.contains(canonical)) return;  // a link back into the walk
        visited.insert(canonical);
    }
    for (const QString& name : Directory::GetDirectorys(folder))
        CollectAllFiles(folder + name + u'/', out, visited);
    for (const QString& file : Directory::GetFiles(folder)) out.push_back(file);
}

}  // namespace

bool Directory::Exists(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

QString Directory::GetCurrentDirectoryW() { return QDir::currentPath() + u'/'; }

QString Directory::GetAppPath() {
    QString folder = QString::fromStdU16String(QZ_Base::GetAppPath());
    if (folder == u"./") return QString();  // the executable's name could not be read
    // The length test keeps the root "/" from becoming an empty string.
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder;
}

QStringList Directory::GetDirectorys(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info : ListPattern(folder))
        if (info.isDir()) names.append(info.fileName());
    return names;
}

QStringList Directory::GetFiles(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info : ListPattern(folder))
        if (!info.isDir()) files.append(EntryPath(folder, info));
    return files;
}

// Unlike the overload that returns a list, this one includes directories, and it appends to out
// without clearing it.
void Directory::GetFiles(const QString& folder, std::vector<QString>& out) {
    for (const QFileInfo& info : ListPattern(folder)) out.push_back(EntryPath(folder, info));
}

void Directory::GetAllFiles(const QString& folder, std::vector<QString>& out) {
    QSet<QString> visited;
    CollectAllFiles(folder, out, visited);
}

QString File::GetTitle(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder name, so "a.b/c" has no title. "a/b.tar.gz"
    // has its last dot at 7 and its slash at 1, which gives the five characters "b.tar".
    if (dot < 0 || dot < slash) return QString();
    return path.mid(slash + 1, dot - slash - 1);
}

QString File::GetName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString File::GetExt(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.mid(dot + 1);
}

QString File::GetPath(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

QString File::ReadAllText(const QString& path, bool* ok) {
    // Cleared first so that each early return reports failure; an empty file differs from an
    // unreadable one only through ok.
    if (ok) *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QByteArray bytes = file.readAll();
    // readAll can return part of the data when a read fails, so the error state has to be checked
    // separately.
    if (file.error() != QFileDevice::NoError) return QString();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);

    // Stateless makes a sequence cut off at the end count as an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (ok) *ok = true;
    return text;
}

bool File::WriteAllText(const QString& path, const QString& text) {
    QFile file(path);
    // Truncation happens at open, so the old content is already gone if a later step fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) return false;
    // QFile buffers writes, so a full disk may show up only here.
    return file.flush();
}

}  // namespace qz::IO
