#pragma once
// The address book's tree: groups and contacts (or search results), the mobile icon at the
// right of a contact's row and the hover area under it, and one-group range selection.
#include <functional>

#include <QIcon>
#include <QTreeWidget>

using HTREEITEM = QTreeWidgetItem*;

class CContactTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CContactTree(QWidget* parent = nullptr);

    // Selects the items from first to last among first's siblings (only first when last is
    // not one of them); with clear, every other selection is cleared first.
    void SelectRange(HTREEITEM first, HTREEITEM last, bool clear);
    // Drops the range anchor.
    void SetSelectItemNull();

    // Rows whose mobile icon is drawn; the icon and its mouse-over form.
    std::function<bool(HTREEITEM)> hasMobile;
    void SetMobileIcons(const QIcon& normal, const QIcon& hover);
    void SetItemRightIconWidth(int width) { m_rightWidth = width; }
    // True while the mouse is over the 20-pixel area at the right end of a row.
    bool HoverFlag() const { return m_hover; }
    HTREEITEM HoverItem() const { return m_hoverItem; }
    // For tests: the hover state as the mouse at the point would set it.
    void UpdateHover(const QPoint& pos);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QIcon m_mobile, m_mobileOn;
    int m_rightWidth = 0;
    bool m_hover = false;
    HTREEITEM m_hoverItem = nullptr;
};
