// Names and the save step of web-page archives.
#include "qzmain/PageSaveNames.h"

#include <QDir>
#include <QFileInfo>

namespace qzmain {

const QString& ForbiddenNameChars() {
    // The set is built on first use and shared. It also holds the blank, so a typed name with a
    // space in it is refused by SaveArchive.
    static const QString chars = QStringLiteral("\\/:*?\"<>| ") + QChar(0x3000) + QChar(0x3002) + QChar(0xFF1A) +
                                 QChar(0xFF1F) + QChar(0x201C) + QChar(0x201D) + QChar(0xFF0C) + QChar(0xFF01);
    return chars;
}

QString RemoveForbiddenChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!ForbiddenNameChars().contains(c)) out += c;
    return out;
}

QString ForbiddenCharsIn(const QString& name) {
    QString out;
    // The loop walks the set and not the name, so a repeated character is listed once, in the
    // set's order: "a?b:c?" gives ":?".
    for (QChar c : ForbiddenNameChars())
        if (name.contains(c)) out += c;
    return out;
}

QString PageDefaultName(const QString& title) {
    QString name = RemoveForbiddenChars(title).trimmed();
    // The ending is compared without regard to case: "Home.MHT" stays as it is, "Home" becomes
    // "Home.mht".
    if (!name.right(4).toLower().endsWith(QLatin1String(".mht"))) name += QStringLiteral(".mht");
    return name;
}

QString DropDefaultName(const QString& text) {
    QString line = text.trimmed();
    const qsizetype lf = line.indexOf(u'\n');
    // The text is trimmed, so a line feed cannot stand at index 0. A Windows line end leaves a
    // carriage return to cut.
    if (lf > 0) {
        line.truncate(lf);
        if (line.endsWith(u'\r')) line.chop(1);
    }
    line = line.trimmed();
    if (line.isEmpty()) return QString();
    // "Meeting notes for May" loses its blanks and is cut to ten characters: "Meetingnot.mht".
    return RemoveForbiddenChars(line).left(10) + QStringLiteral(".mht");
}

QString WithMhtEnding(const QString& name) {
    return name.endsWith(QLatin1String(".mht")) ? name : name + QStringLiteral(".mht");
}

bool IsSafeArchiveName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.contains(QChar(0))) return false;
    return ForbiddenCharsIn(name).isEmpty();
}

ArchiveSave SaveArchive(const QString& folder, const QString& name, const std::function<bool()>& overwrite,
                        const std::function<bool(const QString& path)>& write) {
    // This check comes before the path is built: a name with a slash could point outside the
    // folder.
    if (!IsSafeArchiveName(name)) return ArchiveSave::BadName;
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path) && !(overwrite && overwrite())) return ArchiveSave::KeptOld;
    // The writer puts a complete archive over the old file, or leaves it.
    return write && write(path) ? ArchiveSave::Saved : ArchiveSave::Failed;
}

}  // namespace qzmain
