#pragma once
// The label panel of label.so: the library's marks with their counts and, under each, the
// documents and site favourites that carry it, chosen by the tree's filter box.
#include "LabelTree.h"
#include "docshelf/LabelPanel.h"

namespace label {

class CLabelPanel : public docshelf::CLabelPanel {
    Q_OBJECT
public:
    enum : int { kPanelId = 1012, kTreeId = 10602, kTimerInfoShow = 202, kTimerInfoCheck = 201 };
    enum : uint32_t { WM_ITEM_HOVER = 1845 };  // lParam: a tree item the mouse rests on

    explicit CLabelPanel(QWidget* parent);
    CTreeCtrlEx& LabelTree() { return *m_labelTree; }
    // The program folder, and the label icons from its Res/DOCSHELF.
    void SetProgramFolder(const QString& folder);

    std::unique_ptr<QMenu> buildMenu(QTreeWidgetItem* item) override;
    bool handleCommand(int id) override;
    // An item the mouse rests on: it becomes current; a site's pop-up follows.
    void OnItemHover(QTreeWidgetItem* item);
    // A site favourite's address through the single sign-on, then the browser for web and
    // ftp addresses; false when refused or missing.
    bool OpenSite(const QString& siteId);

protected:
    CLabelPanel(QWidget* parent, CTreeCtrlEx* tree);
    void OnClickItem(QTreeWidgetItem* item, const QString& kind) override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool InTree(const QTreeWidgetItem* item) const;

    CTreeCtrlEx* m_labelTree;
};

}  // namespace label
