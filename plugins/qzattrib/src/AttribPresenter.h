#pragma once
// What the attribute dialog shows and saves, without widgets: the header of a file or a
// site, the tag text, the mark list and the save of all of it as one unit.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class CDBProcess;

namespace qzattrib {

constexpr int kKindFile = 1;
constexpr int kKindSite = 2;
// The tags box takes this many characters; a longer text is refused on OK.
constexpr int kMaxTagsText = 200;
constexpr int kMarkBoxes = 8;

// The kind when it lies in 0..100 (compared unsigned), else the fallback.
int ClampKind(int kind, int fallback);

// A language text, or the fall-back when the language has none.
QString Text(const char* key, const QString& fallback);

struct Header {
    QString caption;
    QString category;  // sites only
    QString title;
    QString path;      // the file's folder with its '/', or the site's address
    QString docId;     // "0" or empty when the item is not in the library
    QString filePath;  // kind 1: the full path
    bool showCategory = false;
};
Header LoadHeader(CDBProcess* store, int kind, const QString& text);
inline bool InLibrary(const QString& docId) { return !docId.isEmpty() && docId != QLatin1String("0"); }
// The folder of a file path, without its last '/'.
QString FolderOf(const QString& path);

// The tag names of a tags text, in order, empty pieces skipped.
QStringList SplitTags(const QString& text);
// The tags text after a click on a tag link.
QString AppendTag(const QString& tagsText, const QString& tag);
// "(" + ids joined by "," + ")".
QString MarksText(const std::vector<int>& ids);

// One mark of the store for this document.
struct MarkRow {
    int id = 0;
    QString name;
    bool carried = false;
};
std::vector<MarkRow> LoadMarks(CDBProcess* store, const QString& docId, QString* remark);
// Marks that have no box (beyond the eighth) and that the document carries: kept on save.
std::vector<int> KeptMarks(const std::vector<MarkRow>& rows);

struct SaveInput {
    QString docId;
    QString tagsText;
    std::vector<int> marks;  // checked boxes in box order, then the kept marks
    bool authorShown = false;
    QString author;
    bool remarkChanged = false;
    QString remark;
};
enum class SaveResult { Saved, TooLong, Failed };
// Tags, tag list, marks, author (only from a shown box) and remark as one unit; nothing is
// written when the tags text is too long or when any step fails.
SaveResult Save(CDBProcess* store, const SaveInput& in);

}  // namespace qzattrib
