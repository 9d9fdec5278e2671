// Names of the rename boxes.
#include "kbshared/ShelfNames.h"

#include <QKeyEvent>

namespace kbshared {

SplitName SplitCaption(const QString& caption, SplitKind kind) {
    if (kind == SplitKind::Whole) return {caption, {}};
    int at = caption.lastIndexOf(kind == SplitKind::Extension ? QChar('.') : QChar('('));
    // Covers both no separator (-1) and a separator in front (0), so ".bashrc" stays whole and a
    // split name is never empty.
    if (at <= 0) return {caption, {}};
    return {caption.left(at), caption.mid(at)};
}

QString JoinName(const QString& text, const QString& suffix) {
    // The comparison is case-sensitive: with the suffix ".doc", "b.doc" stays as it is and "b.DOC"
    // becomes "b.DOC.doc".
    if (suffix.isEmpty() || text.endsWith(suffix)) return text;
    return text + suffix;
}

bool IsValidName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains('/') && !name.contains(QChar(0));
}

QString WithSlash(QString path) {
    // An empty path becomes "/", the root.
    if (!path.endsWith('/')) path += '/';
    return path;
}

bool RenameBoxEvent(const QEvent* e, bool renaming, const std::function<void(bool enter)>& commit,
                    const std::function<void()>& cancel) {
    if (e->type() == QEvent::FocusOut) {
        if (renaming) commit(false);
        // Not consumed, so the line edit still does its own focus handling.
        return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    int key = static_cast<const QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Unlike the focus loss, Enter is passed on without looking at `renaming`;
        // CRenameBox::Commit makes that test itself.
        commit(true);
        return true;
    }
    if (key != Qt::Key_Escape) return false;
    cancel();
    return true;
}

}  // namespace kbshared
