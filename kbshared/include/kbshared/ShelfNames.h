#pragma once
// Names edited in the shelf's rename boxes: a caption split into the edited name and the
// kept suffix, the suffix put back, and the names a file or folder may take.
#include <QString>

#include <functional>

class QEvent;

namespace kbshared {

enum class SplitKind {
    Whole,      // the whole caption is the name (folders of the folder view)
    Extension,  // at the last "." (documents)
    Count,      // at the last "(" (labels with a count)
};

struct SplitName {
    QString name, suffix;
};

// Without its separator (or with it first) the whole caption is the name.
SplitName SplitCaption(const QString& caption, SplitKind kind);
// The suffix is appended unless the text ends with it already.
QString JoinName(const QString& text, const QString& suffix);
// A single path component: not empty, no "/" or NUL, not "." or "..".
bool IsValidName(const QString& name);
// The path with one "/" at its end.
QString WithSlash(QString path);

// An event of a rename box: the focus lost while renaming commits, Enter and Return commit
// (consumed), Escape cancels (consumed); the box keeps every other key, Delete included.
// True when consumed.
bool RenameBoxEvent(const QEvent* e, bool renaming, const std::function<void(bool enter)>& commit,
                    const std::function<void()>& cancel);

}  // namespace kbshared
