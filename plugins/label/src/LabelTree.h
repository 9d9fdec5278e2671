#pragma once
// The tree of the label panel: a drop-down filter box in its top-right corner, per-item
// text colours and fonts for items that are not selected, and an optional background
// picture in the bottom-right corner or stretched over the area. Item entries live while
// the program runs; nothing saves them (item handles mean nothing in a later run).
#include <QComboBox>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTreeWidget>

namespace label {

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrlEx(QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;

    QComboBox* Filter() const { return m_filter; }
    // A text colour (invalid for the tree's own) and a font (empty family for the tree's)
    // for one item while it is not selected.
    void SetItemColor(QTreeWidgetItem* item, const QColor& colour);
    void SetItemFont(QTreeWidgetItem* item, const QFont& font);
    void SetBkImage(const QImage& picture, bool stretch = false);
    void SetBkColor(const QColor& colour);

signals:
    // Another entry of the filter box was chosen.
    void filterChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class ItemLook;
    struct Entry {
        QColor colour;
        QFont font;
        bool hasFont = false;
    };
    void PlaceFilter();

    QComboBox* m_filter = nullptr;
    QHash<QTreeWidgetItem*, Entry> m_items;
    QImage m_picture;
    bool m_stretch = false;
    QColor m_back = Qt::white;
};

}  // namespace label
