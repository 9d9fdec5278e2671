#pragma once
// The desktop's trash as the freedesktop.org layout keeps it: the home trash under
// $XDG_DATA_HOME/Trash and, on mounted volumes, the user's .Trash/$uid and .Trash-$uid,
// each with files/ and info/<name>.trashinfo.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace docshelf {

struct TrashEntry {
    QString name;          // the last component of the original path
    QString originalPath;  // absolute
    QString filePath;      // the stored file or folder under files/
    QString infoPath;      // its .trashinfo
    QString deletionDate;
};

// A .trashinfo's Path (percent-decoded, made absolute against `topDir` when relative) and
// DeletionDate; false for a text that is no trash information.
bool ParseTrashInfo(const QByteArray& data, const QString& topDir, QString& path, QString& deletionDate);

class ITrash {
public:
    virtual ~ITrash() = default;
    virtual std::vector<TrashEntry> Entries() = 0;
    // Gone for good.
    virtual bool Delete(const TrashEntry& entry) = 0;
    // Back to its original path; never over an existing file.
    virtual bool Restore(const TrashEntry& entry) = 0;
    virtual bool Empty() = 0;
};

class CFreedesktopTrash : public ITrash {
public:
    // The trash folders with the volume top each one's relative paths start from.
    struct Place {
        QString trashDir, topDir;
    };
    static std::vector<Place> Places();

    std::vector<TrashEntry> Entries() override;
    bool Delete(const TrashEntry& entry) override;
    bool Restore(const TrashEntry& entry) override;
    bool Empty() override;
};

// The trash in use; Set(nullptr) restores the desktop's.
ITrash& Trash();
void SetTrash(ITrash* trash);

}  // namespace docshelf
