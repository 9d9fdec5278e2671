#pragma once
// The colleague, department and group share pages of the disk window: a title button and a
// tree of roots and shared folders on the left, a splitter, and on the right the list of the
// selected folder with a search list in its place. One class; the pages differ by a table.
#include <QTreeWidget>
#include <QWidget>

#include <functional>

#include "DiskControls.h"
#include "DlgDiskPanes.h"
#include "ShareCtrl.h"
#include "qzui/Splitters.h"

class IDiskPrompt;

class CDlgSharePage : public QWidget, public ISharePage {
    Q_OBJECT
public:
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kSplitterX = 150;
    struct Kind {
        int showType, idd, title, tree, splitter, mainList, searchList;
        const char16_t* titleKey;
        const char16_t* nameKey;
        const char16_t* searchNameKey;
    };
    static const Kind& KindOf(int showType);

    CDlgSharePage(int showType, CShareCtrl& shares, const QList<QIcon>& treeIcons, QWidget* parent = nullptr);

    void SetPrompt(IDiskPrompt* prompt) { m_prompt = prompt; }
    void SetMenuIcons(const QList<QIcon>& icons) { m_menuIcons = icons; }
    void SetMenuTracker(PaneMenuTracker tracker) { m_tracker = std::move(tracker); }
    // The copy into the own disk (the controller's ShowAddToDisk in the disk window).
    void SetCopyToDisk(std::function<void(int)> copy) { m_copy = std::move(copy); }

    int ShowType() const { return m_kind.showType; }
    CMPngBtn* TitleButton() const { return m_title; }
    QTreeWidget* Tree() const { return m_tree; }
    CHXSplitter* Splitter() const { return m_splitter; }
    CFileDropListCtrl* MainList() const { return m_main; }
    CFileDropListCtrl* SearchList() const { return m_search; }
    CFileDropListCtrl* ActiveList() const { return m_searchShown ? m_search : m_main; }
    bool SearchShown() const { return m_searchShown; }
    QTreeWidgetItem* SelectedNode() const { return m_selected; }
    // The controller's current folder of this page (0 for a root's shares).
    int CurrentFolder() const;

    // ISharePage
    void InsertRootNode(const std::u16string& name, uint32_t id, int image) override;
    intptr_t InsertFolderNode(intptr_t node, const std::u16string& name, int index) override;
    void SelectTreeNode(int folderIndex, uint32_t rootId) override;
    void ClearList() override { m_main->DeleteAllRows(); }
    void InsertShareRow(const ShareRowText& row) override { InsertRow(m_main, row); }
    void UpdateShareRow(const ShareRowText& row, int currentFolder, bool add) override;
    void UpdateRootRow(const ShareRowText& row, uint32_t rootId, bool add) override;
    void ClearResults() override { m_search->DeleteAllRows(); }
    void InsertResultRow(const ShareRowText& row) override { InsertRow(m_search, row); }
    void ShowSearch(bool on) override;

    QTreeWidgetItem* FindRootNode(uint32_t rootId) const;
    QTreeWidgetItem* FindNodeByIndex(int index, QTreeWidgetItem* start) const;
    static uint32_t GetRootNodeData(QTreeWidgetItem* node);
    int FindRowByIndex(int index) const;
    void RelayoutPage();
    // The widths of the columns after the name (the name column takes the rest).
    static int FixedColumnsWidth(const CFileDropListCtrl* list);

    // The user's actions, as the events run them.
    void OnTreeClick(QTreeWidgetItem* node);
    void OnListDblClk();
    // The entries of the row menu as (command, text, image) and its command.
    PaneMenu RowMenu(int row) const;
    void OnListRClick(const QPoint& at);
    void RunRowCommand(int row, int command);
    bool OnRowButton(int row, int slot);
    bool OnSplitterMoved();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void InsertRow(CFileDropListCtrl* list, const ShareRowText& row);
    void SelectOperation(uint32_t root, int folderIndex);
    int SelectedRow() const;
    static int Data(const QTreeWidgetItem* item) { return item->data(0, kDataRole).toInt(); }

    const Kind& m_kind;
    CShareCtrl& m_shares;
    QList<QIcon> m_icons, m_menuIcons;
    PaneMenuTracker m_tracker;
    IDiskPrompt* m_prompt = nullptr;
    std::function<void(int)> m_copy;
    CMPngBtn* m_title;
    QTreeWidget* m_tree;
    CHXSplitter* m_splitter;
    CFileDropListCtrl* m_main;
    CFileDropListCtrl* m_search;
    bool m_searchShown = false;
    QTreeWidgetItem* m_selected = nullptr;
};

// The three pages: the colleague, department and group shares.
template <int PageType, int Idd>
class CSharePageOf : public CDlgSharePage {
public:
    static constexpr int IDD = Idd;
    CSharePageOf(CShareCtrl& shares, const QList<QIcon>& icons, QWidget* parent = nullptr)
        : CDlgSharePage(PageType, shares, icons, parent) {}
};
using CDlgTsfx = CSharePageOf<1, 2012>;
using CDlgBmfx = CSharePageOf<2, 2017>;
using CDlgQfx = CSharePageOf<3, 2014>;
