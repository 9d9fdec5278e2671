#pragma once
// Names of saved web pages (MHT archives): the characters a name may not hold, the names
// proposed from a page title or from dropped text, and the save itself, which replaces an
// old archive only once the new one is complete.
#include <QString>

#include <functional>

namespace qzmain {

// \ / : * ? " < > | space, U+3000 and the full-width 。：？“”，！, in this order.
const QString& ForbiddenNameChars();
QString RemoveForbiddenChars(const QString& text);
// The forbidden characters of a name, each once, in the order of the list above.
QString ForbiddenCharsIn(const QString& name);

// From a page title: the allowed characters, trimmed, ending in ".mht" (any case kept).
QString PageDefaultName(const QString& title);
// From dropped text: its first line (a CR before the line feed dropped), the allowed
// characters, at most 10 of them, then ".mht"; empty for an empty first line.
QString DropDefaultName(const QString& text);
// A typed name ends in ".mht" (compared as written: ".MHT" gets one more).
QString WithMhtEnding(const QString& name);
// A name the folder can take as it stands: not empty, no forbidden character, no NUL,
// not "." or "..".
bool IsSafeArchiveName(const QString& name);

enum class ArchiveSave { Saved, BadName, KeptOld, Failed };
// Saves into folder/name: a bad name is refused; an existing file is replaced only when
// `overwrite` agrees, and only by a complete archive written by `write` (true on success).
ArchiveSave SaveArchive(const QString& folder, const QString& name, const std::function<bool()>& overwrite,
                        const std::function<bool(const QString& path)>& write);

}  // namespace qzmain
