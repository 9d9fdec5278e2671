#pragma once
// The label view: the library's marks with their counts, and under each the documents (and,
// with another filter, the sites) that carry it.
#include "docshelf/ShelfListView.h"

class QComboBox;

namespace docshelf {

class CLabelPanel : public CShelfListView {
    Q_OBJECT
public:
    enum : int { kTreeId = 10809, kComboId = 4011, kTimerInfoShow = 233, kTimerInfoCheck = 232 };
    explicit CLabelPanel(QWidget* parent = nullptr);
    // Another panel's label tree: its ids, its tree (made by it) and its filter box (null for
    // the view's own, hidden one).
    struct Ids {
        int tree, showTimer, checkTimer, startFilter;
    };
    CLabelPanel(QWidget* parent, const Ids& ids, QTreeWidget* tree, QComboBox* filterBox);

    void RebuildLabelTree();
    // 0 documents and sites, 1 documents (the start), 2 sites.
    int Filter() const { return m_filter; }
    // A new filter, and the tree filled with it.
    void SetFilter(int filter);
    QComboBox* FilterBox() const { return m_combo; }
    // The mark item's children read again.
    void RefreshMark(QTreeWidgetItem* item);
    std::unique_ptr<QMenu> buildMenu(QTreeWidgetItem* item) override;
    QIcon GroupIcon(bool open) const { return open ? m_groupOpen : m_groupClosed; }
    bool IsGroupOpenIcon(QTreeWidgetItem* item) const;

protected:
    kbshared::SplitKind SplitOf(QTreeWidgetItem*) const override { return kbshared::SplitKind::Extension; }
    bool RenameItem(QTreeWidgetItem* item, const QString& newFullName) override;
    void AfterRename(QTreeWidgetItem*) override { RebuildLabelTree(); }
    void AfterCopy(QTreeWidgetItem* parent) override { RefreshMark(parent); }
    void AfterDelete(QTreeWidgetItem*) override { RebuildLabelTree(); }
    void OnClickItem(QTreeWidgetItem* item, const QString& kind) override;
    void resizeEvent(QResizeEvent* e) override;

    void SetGroupIcon(QTreeWidgetItem* item, bool open);
    void SetGroupIcons(const QIcon& closed, const QIcon& open);

private:
    void FillMark(QTreeWidgetItem* item, const QString& markId);

    int m_filter = 1;
    QComboBox* m_combo = nullptr;
    QIcon m_groupClosed, m_groupOpen;
};

}  // namespace docshelf
