#pragma once
// A list that shows the whole text of the cell under the pointer as its tip and, when made
// to take drops, lists the files and folders dropped on it (newest at the top) or hands
// them to a callback.
#include <QTreeWidget>

#include <functional>

namespace talkhub {

class CFileDropListCtrl : public QTreeWidget {
public:
    enum DropFlags {
        kAcceptFiles = 1,
        kAcceptFolders = 2,
        kAllowDuplicates = 4,
        kFilterExtension = 0x10,
        kUseCallback = 0x20,
    };
    enum PathType { kFolder = 64, kFile = 128 };
    // Longest tip, in characters.
    static constexpr int kTipLength = 79;
    using DropCallback = std::function<void(CFileDropListCtrl& list, const QString& path, int type)>;

    // `takeDrops` false: a list that only shows tips (the windows' own report lists).
    explicit CFileDropListCtrl(QWidget* parent = nullptr, bool takeDrops = true);

    // The filter is "*" and an extension with its dot, compared without case.
    void SetDropMode(int flags, const QString& filter = {}, DropCallback callback = {});
    int DropMode() const { return m_mode; }

    // Row of the new item (0), or -1 when the path is listed already.
    virtual int InsertDroppedPath(const QString& path);
    // The target of a symbolic link, empty when the path is none.
    static QString ResolveShortcut(const QString& path);
    // Accepted or not, with the path's type.
    bool ClassifyPath(const QString& path, int& type) const;
    // The dropped paths, in order.
    void DropPaths(const QStringList& paths);
    // The tip of the cell at that point of the viewport; empty for none.
    QString CellTip(const QPoint& pos) const;

protected:
    bool viewportEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    int m_mode = kAcceptFiles | kAcceptFolders;
    QString m_filter;
    DropCallback m_callback;
    bool m_takeDrops = true;
};

}  // namespace talkhub
