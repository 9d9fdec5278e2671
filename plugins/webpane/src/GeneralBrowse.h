#pragma once
// The browser panel: two statistics lines, the recent-files tree, the framed tag cloud and
// the rows of the newest and last-used tags, painted in paintEvent through an off-screen
// picture and scrolled vertically. Clicks on a file or tag show the file-information window
// beside the panel, kept while the cursor stays over what opened it.
#include <QBasicTimer>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "TagCloud.h"
#include "TagRows.h"
#include "qzui/controls/ScrollHelper.h"

class CFileViewShow;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidgetItem;

namespace webpane {

class CHtmlCtrl;
class CIMTree;

enum : int {
    kTimerCloud = 272, kTimerFilePopup = 273, kTimerCloudPopup = 274, kTimerRowPopup = 275, kTimerClick = 276,
};
enum : int {
    kCmdRename = 32844, kCmdDelete = 32845, kCmdOpen = 32846, kCmdDefaultOpen = 32847, kCmdAttributes = 32848,
    kCmdCopy = 32854, kCmdOpenDir = 32855,
};

// Where the information window goes for a tag beside the cloud (screen coordinates): left
// of it when the cloud starts right of the middle of the screen, else right of it. A file's
// goes beside the panel as the shelf places it (kbshared::InfoWindowRect).
QRect TagPopupRect(const QRect& anchor, int screenWidth);

class CGeneralBrowse : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCtrlId = 1011;
    CGeneralBrowse(QWidget* owner, CFileViewShow* hostView, QWidget* parent);
    ~CGeneralBrowse() override;

    void ReDrawPanel();
    void DrawTagCloud();

    // Timer ticks (the panel's own timers end here; tests call it directly).
    void OnTimer(int id);
    void OnCommand(int id);

    // The tree's mouse, as the tree reports it.
    void OnTreeClick(QTreeWidgetItem* item);
    void OnTreeDoubleClick(QTreeWidgetItem* item);
    void OnTreeRightClick(QTreeWidgetItem* item, const QPoint& globalPos);

    void StartRename();
    // The box's text committed (Enter: true; focus lost: false).
    void CommitRename(bool enter);

    // Test seam: the cursor.
    void SetCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    // Runs the context menu (exec by default); tests pick an entry instead.
    void SetMenuRunner(std::function<void(QMenu&, const QPoint&)> run) { m_runMenu = std::move(run); }

    // What tests look at.
    CIMTree* Tree() const { return m_tree; }
    CHtmlCtrl* Cloud() const { return m_cloud; }
    QLineEdit* RenameBox() const { return m_rename; }
    const PanelLayout& Layout() const { return m_layout; }
    int FileCount() const { return m_files; }
    int TagCount() const { return m_tags; }
    int PopupTimer() const { return m_popupTimer; }
    CFileViewShow* InfoWindow() const { return m_info; }
    bool OwnsInfoWindow() const { return m_infoOwned; }
    int ClickMode() const { return m_clickMode; }
    QString CurrentDocId() const { return m_curDocId; }
    CTagCloudBuilder& CloudBuilder() { return m_builder; }
    const CloudSettings& Settings() const { return m_settings; }
    int ContentHeight() const { return m_layout.contentHeight; }
    void CloseInfoWindow();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void LayoutChildren();
    // The item becomes the current one (selected unless double-clicked); true for a file.
    bool TakeItem(QTreeWidgetItem* item, int clickMode);
    void ShowInfo(int kind, const QRect& rect, const QString& id, const QString& text, int timer);
    void StartTimer(int id, int ms);
    void StopTimer(int id);
    bool KeepPopup(int timer) const;
    QString DocPath() const;
    void ShowContextMenu(const QPoint& globalPos);
    bool ApplyRename(const QString& newName);
    void Refill();

    QPointer<QWidget> m_owner;
    CFileViewShow* m_hostView = nullptr;
    CFileViewShow* m_info = nullptr;
    bool m_infoOwned = false;

    CIMTree* m_tree = nullptr;
    CHtmlCtrl* m_cloud = nullptr;
    std::array<QLabel*, 3> m_markers{};
    QLineEdit* m_rename = nullptr;
    QScrollBar* m_vbar = nullptr;
    std::unique_ptr<CScrollHelper> m_scroll;

    int m_files = 0, m_tags = 0;
    std::vector<TagEntry> m_newest, m_latest;
    PanelLayout m_layout;

    QString m_curDocId;
    QTreeWidgetItem* m_curItem = nullptr;
    int m_clickMode = 0;
    int m_popupTimer = 0;

    bool m_renaming = false;
    QTreeWidgetItem* m_renameItem = nullptr;
    QString m_oldBase, m_oldExt;

    CloudSettings m_settings;
    CTagCloudBuilder m_builder;
    std::map<int, QBasicTimer> m_timers;
    std::function<QPoint()> m_cursor;
    std::function<void(QMenu&, const QPoint&)> m_runMenu;
};

}  // namespace webpane
