// The freedesktop.org trash: its folders, its information files and the entry operations.
#include "docshelf/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <unistd.h>

#include <filesystem>
#include <set>

namespace docshelf {

namespace {

// Set by SetTrash and not deleted here; the caller has to keep the object alive while it is in
// use.
ITrash* g_trash = nullptr;

bool RemoveAll(const QString& path) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path.toStdU16String()), ec);
    // The error code alone is not the answer: the path must be gone as well. exists() follows
    // links and is false for a dangling one, hence the extra link test.
    return !ec && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

}  // namespace

// Reads the lines of the [Trash Info] group and fills in a clean absolute path. On false the path
// is empty, although the date may have been filled, so callers should go by the result.
bool ParseTrashInfo(const QByteArray& data, const QString& topDir, QString& path, QString& deletionDate) {
    path.clear();
    deletionDate.clear();
    bool inGroup = false, seenGroup = false;
    QByteArray rawPath;
    for (const QByteArray& rawLine : data.split('\n')) {
        QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Another group header switches reading off again, so a Path key in a foreign group is
            // not taken.
            inGroup = line == "[Trash Info]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        int eq = line.indexOf('=');
        if (eq <= 0) continue;
        QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        // The first non-empty value of a key counts, and later repetitions are ignored. Only the
        // path is percent-encoded, so the date is taken as it stands.
        if (key == "Path" && rawPath.isEmpty())
            rawPath = value;
        else if (key == "DeletionDate" && deletionDate.isEmpty())
            deletionDate = QString::fromUtf8(value);
    }
    if (!seenGroup || rawPath.isEmpty()) return false;
    QString decoded = QUrl::fromPercentEncoding(rawPath);
    // A zero character would end the path early in system calls, which would then act on a
    // different file.
    if (decoded.isEmpty() || decoded.contains(QChar(0))) return false;
    if (!decoded.startsWith('/')) {
        // Relative to the volume's top and inside it. Joined as text: QDir would take a name
        // that starts with ':' for a resource path and keep it as it is.
        if (topDir.isEmpty()) return false;
        const QString top = QDir::cleanPath(topDir);
        if (!top.startsWith('/')) return false;
        decoded = QDir::cleanPath(top + QLatin1Char('/') + decoded);
        // With the top "/mnt/usb", "docs/a" gives "/mnt/usb/docs/a" and passes, while "../a" gives
        // "/mnt/a" and is refused. The root is a special case, because adding a slash would give
        // "//", which no cleaned path starts with.
        if (!decoded.startsWith(top == QLatin1String("/") ? top : top + QLatin1Char('/'))) return false;
    }
    decoded = QDir::cleanPath(decoded);
    if (decoded == QLatin1String("/") || decoded.startsWith(QLatin1String("/.."))) return false;
    path = decoded;
    return true;
}

std::vector<CFreedesktopTrash::Place> CFreedesktopTrash::Places() {
    std::vector<Place> out;
    std::set<QString> seen;
    QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // The home trash is listed first and without a volume top, so a relative path in its
    // information files is refused by ParseTrashInfo.
    out.push_back({home, QString()});
    seen.insert(QDir::cleanPath(home));
    const QString uid = QString::number(::getuid());
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        QString top = volume.rootPath();
        // For user 1000 and the volume "/mnt/usb" these are "/mnt/usb/.Trash/1000" and
        // "/mnt/usb/.Trash-1000". A folder counts only if it has an info folder, and a volume
        // mounted twice at the same path is taken once.
        for (const QString& dir : {top + QStringLiteral("/.Trash/") + uid, top + QStringLiteral("/.Trash-") + uid}) {
            QString clean = QDir::cleanPath(dir);
            if (seen.count(clean) || !QFileInfo(clean + QStringLiteral("/info")).isDir()) continue;
            seen.insert(clean);
            out.push_back({clean, top});
        }
    }
    return out;
}

std::vector<TrashEntry> CFreedesktopTrash::Entries() {
    std::vector<TrashEntry> out;
    for (const Place& place : Places()) {
        QDir info(place.trashDir + QStringLiteral("/info"));
        const QStringList names = info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& infoName : names) {
            QFile f(info.filePath(infoName));
            // Files above 65536 bytes are passed over, so a huge file is not read into memory.
            if (f.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly)) continue;
            TrashEntry e;
            if (!ParseTrashInfo(f.readAll(), place.topDir, e.originalPath, e.deletionDate)) continue;
            // The stored file has the name of its information file without the ten characters of
            // ".trashinfo": "a.txt.trashinfo" belongs to "files/a.txt". The name shown comes from
            // the original path instead, as the two may differ.
            e.filePath = place.trashDir + QStringLiteral("/files/") + infoName.chopped(10);
            QFileInfo stored(e.filePath);
            if (!stored.exists() && !stored.isSymLink()) continue;  // information without its file
            e.infoPath = f.fileName();
            e.name = e.originalPath.mid(e.originalPath.lastIndexOf('/') + 1);
            out.push_back(std::move(e));
        }
    }
    return out;
}

bool CFreedesktopTrash::Delete(const TrashEntry& entry) {
    // The content goes before its information file. If removal fails, the entry remains listed and
    // can be tried again; an information file left alone is skipped by Entries.
    if (!RemoveAll(entry.filePath)) return false;
    QFile::remove(entry.infoPath);
    return true;
}

bool CFreedesktopTrash::Restore(const TrashEntry& entry) {
    QFileInfo target(entry.originalPath);
    // An existing target is not overwritten. A dangling link counts as existing too, although
    // exists() is false for it.
    if (target.exists() || target.isSymLink()) return false;
    if (!QDir().mkpath(target.absolutePath())) return false;
    std::error_code ec;
    // rename(2) replaces an empty folder silently; the check above keeps that out.
    std::filesystem::rename(std::filesystem::path(entry.filePath.toStdU16String()),
                            std::filesystem::path(entry.originalPath.toStdU16String()), ec);
    // rename() does not work across file systems; in that case, as with other errors, the
    // information file stays and the entry remains in the trash.
    if (ec) return false;
    QFile::remove(entry.infoPath);
    return true;
}

bool CFreedesktopTrash::Empty() {
    bool ok = true;
    for (const Place& place : Places()) {
        for (const char* sub : {"/files", "/info"}) {
            QDir dir(place.trashDir + QLatin1String(sub));
            const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // RemoveAll stands before "&& ok" so that it still runs after an earlier failure; the
            // other way round, the first failure would stop all further removals.
            for (const QString& n : names) ok = RemoveAll(dir.filePath(n)) && ok;
        }
    }
    return ok;
}

ITrash& Trash() {
    static CFreedesktopTrash desktop;
    return g_trash ? *g_trash : desktop;
}

void SetTrash(ITrash* trash) { g_trash = trash; }

}  // namespace docshelf
