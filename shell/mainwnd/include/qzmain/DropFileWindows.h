#pragma once
// The dropped-files window: files and folders dropped onto the tree of the library's
// monitored folders become orders (copy, move, or a new monitored folder) that the main
// window's file-order queue performs once the user confirms.
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "qzmain/FileOrders.h"
#include "qzui/QZDlgEx.h"

class CDBProcess;
class QRadioButton;

namespace qzmain {

class CSaveDropFileDlg;

// The tree of the dropped-files window: local files dropped on it (text/uri-list) are
// collected for the owner (1066); other dragged data only moves the selection and is
// refused; an item dragged inside the tree is handed to the owner on release.
class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    enum : int { kDragDelayMs = 60, kHoverMs = 800, kScrollMs = 40, kScrollBand = 20 };
    enum : uint32_t { kMsgFilesDropped = 1066 };
    using Clock = std::function<int64_t()>;  // milliseconds
    explicit CTreeCtrlEx(CSaveDropFileDlg* owner, QWidget* parent = nullptr);

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // The dropped paths, in drop order; the owner reads and empties them.
    std::vector<QString> m_dropped;
    bool Dragging() const { return m_dragging; }
    // The inside drag, as the mouse drives it (public for the tests).
    void PressAt(const QPoint& viewport);
    void MoveTo(const QPoint& viewport);
    void ReleaseAt(const QPoint& viewport);
    // A drag of outside data passing over a point: the item there is selected; refused.
    void OuterDragAt(const QPoint& viewport);
    void OuterDragLeave();
    // Dropped local files: appended, 1066 posted to the owner once.
    void AddDroppedFiles(const QList<QUrl>& urls);
    QTimer& HoverTimer() { return m_hover; }
    // Timer 2: near the top or bottom edge during a drag the tree scrolls (public for the tests).
    QTimer& ScrollTimer() { return m_scroll; }
    void OnScrollTimer();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void OnHover();
    CSaveDropFileDlg* m_owner;
    Clock m_clock;
    int64_t m_pressMs = 0;
    QTreeWidgetItem* m_pressed = nullptr;
    QTreeWidgetItem* m_dragItem = nullptr;
    QTreeWidgetItem* m_underMouse = nullptr;
    bool m_dragging = false;
    QPoint m_lastPos;  // the drag's last position in the viewport
    int m_scrollTicks = 0;
    QTimer m_hover;
    QTimer m_scroll;
};

// One pending entry of the window.
struct tagDropEntry {
    QString target;
    bool isFile = false;
    QString source;
    bool topLevel = false;
    int number = 0;  // its tree item, 0 for none
};

class CSaveDropFileDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum : uint32_t { kMsgDone = 1064 };
    enum Icon : int { kIconFolder = 0, kIconNewFile = 1, kIconNewSub = 2, kIconNewTop = 3 };
    CSaveDropFileDlg(QWidget* parent, CDBProcess* store);
    ~CSaveDropFileDlg() override;  // stops and joins the filler

    // The monitored folders; the store's by default.
    std::function<std::vector<QString>()> roots;
    // Takes the orders on OK, in order.
    std::function<void(const tagFolderJob&)> handOver;

    CTreeCtrlEx* Tree() const { return m_tree; }
    QRadioButton* CopyButton() const { return m_radCopy; }
    QRadioButton* CutButton() const { return m_radCut; }
    const std::vector<tagDropEntry>& Entries() const { return m_entries; }
    QString PathOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const QString& path) const;
    int IconOf(QTreeWidgetItem* item) const;
    // Whether the filler's walk has ended.
    bool Filled() const { return m_filled; }
    void StopFiller();

    // 1066: the tree's dropped paths become entries.
    void OnFilesDropped();
    // The tree's in-tree drop of `dragged` onto `drop` (null: empty space).
    void MoveEntry(QTreeWidgetItem* dragged, QTreeWidgetItem* drop);
    void OnOK();
    void OnCancel();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class CTreeCtrlEx;
    // On the UI thread: one folder of the walk under its parent's number (0: a root).
    void AddFilled(int parentNumber, int number, const QString& path);
    QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const QString& text, int icon, int number);
    int Number(const QString& path);
    void Fill(std::vector<QString> roots, std::vector<QString> excluded);
    void Finish(bool hand);

    CDBProcess* m_store;
    CTreeCtrlEx* m_tree = nullptr;
    QRadioButton* m_radCopy = nullptr;
    QRadioButton* m_radCut = nullptr;
    std::vector<QIcon> m_icons;
    std::map<int, QString> m_paths;
    std::map<int, QTreeWidgetItem*> m_items;
    std::atomic<int> m_nextNumber{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_filled{false};
    std::thread m_filler;
    std::vector<tagDropEntry> m_entries;
    bool m_finished = false;
};

}  // namespace qzmain
