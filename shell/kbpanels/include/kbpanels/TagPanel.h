#pragma once
// The knowledge page's tag panel: a root, the tag types under it and their tags with their
// document counts. Types and tags are added, renamed and deleted in place; a click on a tag
// shows the documents that carry it in the file-information pop-up.
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "kbpanels/TagRules.h"

class CFileViewShow;
class CTagTree;
class QLineEdit;
class QTreeWidgetItem;

class CTagPanel : public QWidget {
    Q_OBJECT
public:
    enum : int { kPanelId = 1012, kTreeId = 10002, kEditorId = 36202, kPopupDelayMs = 500, kWatchFirstMs = 3000,
                 kWatchNextMs = 2000, kPopupWidth = 265, kPopupHeight = 230 };
    enum Command : int { ID_ADDTAGTYPE = 32851, ID_ADDTAG = 32852, ID_RENAME = 32849, ID_DELETE = 32850,
                         ID_PROPERTY = 32772 };
    enum ClickMode : int { kClick = 0, kDoubleClick = 1, kRightClick = 2 };

    explicit CTagPanel(QWidget* parent = nullptr);
    ~CTagPanel() override;

    // Res/DOCSHELF of this folder holds the tree's pictures.
    void SetProgramFolder(const QString& folder);
    // The process's one file-information window, shared with the main window and the
    // plug-ins (one of the panel's own is made on first use when none is given); files
    // opened from it go to openReceiver.
    void SetFileView(std::shared_ptr<CFileViewShow> view, QObject* openReceiver);
    const std::shared_ptr<CFileViewShow>& FileView() const { return m_fileView; }
    // Replaces the dialogs (tests): the add-tag-type dialog answers a name or false, the
    // keyword rules dialog is shown for a tag.
    std::function<bool(QString& name)> m_askTypeName;
    std::function<void(int tagId, const QString& name)> m_showRules;
    // The screen width that decides the pop-up's side; the primary screen's when 0.
    int m_nScreenWidth = 0;

    // Empties the tree and fills it from the store.
    void RefreshTree();

    CTagTree* Tree() const { return m_pTree; }
    QLineEdit* Editor() const { return m_pEditor; }
    QTreeWidgetItem* Root() const;
    QTreeWidgetItem* CatchAllItem() const { return m_pOtherItem; }
    const QString& CatchAllID() const { return m_strOtherID; }
    QTreeWidgetItem* Target() const { return m_pTarget; }
    int ClickMode() const { return m_nClickMode; }
    bool IsEditing() const { return m_bEditing; }
    QTreeWidgetItem* EditedItem() const { return m_pEditItem; }

    // The kind and id of an item from its key.
    static kbpanels::TagItemKind ItemKind(const QTreeWidgetItem* item, QString* id = nullptr);
    int GetDropKind(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const;
    // The commands the item's menu offers, in order.
    std::vector<int> MenuCommands(QTreeWidgetItem* item) const;

    void OnClickItem(QTreeWidgetItem* item);
    // The tree's own expanding is suppressed for the root and types (true).
    bool OnDoubleClickItem(QTreeWidgetItem* item);
    void OnRightClickItem(QTreeWidgetItem* item, const QPoint& screen, bool track = true);
    bool OnCommand(int id);

    void BeginEdit(QTreeWidgetItem* item);
    // Enter (true) or the editor losing the focus (false).
    void CommitEdit(bool enter);
    void CancelEdit();

    // Timer 119: the pop-up of the target tag; timer 274: the pop-up watch.
    void OnPopupTimer();
    void OnWatchTimer();
    // Message 1345: the pop-up was closed by the user.
    void OnFileViewClosed();
    bool IsPopupTimerActive() const { return m_popupTimer.isActive(); }
    bool IsWatchTimerActive() const { return m_watchTimer.isActive(); }
    int WatchInterval() const { return m_watchTimer.interval(); }
    // Where the pop-up of the target goes (screen coordinates).
    QPoint PopupPosition() const;

    // The tag tree's drop: the store changed in one transaction; a refusal reloads the
    // tree from the store. False when nothing moved.
    bool MoveTypes(QTreeWidgetItem* dragged, QTreeWidgetItem* destination);
    bool MoveTagToType(QTreeWidgetItem* tag, QTreeWidgetItem* type);
    // The tree moved an item by copying it: what the panel remembers follows the copy.
    void ItemReplaced(QTreeWidgetItem* old, QTreeWidgetItem* copy);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& label, kbpanels::TagItemKind kind,
                             const QString& id, int picture, bool first = false);
    void FillTags(QTreeWidgetItem* typeItem, int typeId);
    void SetPicture(QTreeWidgetItem* item, int picture);
    int Picture(const QTreeWidgetItem* item) const;
    void SetTarget(QTreeWidgetItem* item);
    void ReloadCatchAll();
    void OnAddTagType();
    void OnAddTag();
    void OnRename();
    void OnDelete();
    void OnProperty();
    void ClosePopup();
    bool CursorOnTarget() const;

    CTagTree* m_pTree = nullptr;
    QLineEdit* m_pEditor = nullptr;
    QIcon m_icons[4];
    QString m_strOtherID = QStringLiteral("0");
    QTreeWidgetItem* m_pOtherItem = nullptr;
    QTreeWidgetItem* m_pEditItem = nullptr;
    QTreeWidgetItem* m_pTarget = nullptr;
    QString m_strTargetID;
    bool m_bEditing = false;
    int m_nClickMode = kClick;
    QString m_strShowName;
    QString m_strOldName;
    QTimer m_popupTimer;
    QTimer m_watchTimer;
    std::shared_ptr<CFileViewShow> m_fileView;
    QPointer<QObject> m_openReceiver;
};
