#pragma once
// The report lists of the settings pages and the crop tracker of the face chooser.
//   CListCtrlEx: cells edited in place (a CEditEx, control id 1025) and walked with the keys.
//   CListCtrlCool: rows that can be locked: drawn grey and not reported when clicked.
//   CMyRectTracker: a rectangle tracker drawn with a given pen in NOTXOR.
#include <QPen>
#include <QRect>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <map>
#include <set>

class CEditEx;
class QPainter;

namespace setting {

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    enum { IDC_EDITOR = 1025 };
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Columns listed as "n," open their editor read-only.
    QString m_strReadOnlyColumns;
    // Columns that never open an editor.
    std::set<int> m_setNoEditColumns;
    // The edit-labels style: a double click opens an editor.
    void SetEditLabels(bool on) { m_bEditLabels = on; }

    // The row and the column under a point of the viewport, or (-1, -1).
    bool SubItemHitTest(const QPoint& point, int* row, int* column) const;
    void EditSubItem(int row, int column);
    void CommitEditor();
    void CancelEditor();
    void SelectRow(int row);

    int CurrentRow() const { return m_nCurRow; }
    int CurrentColumn() const { return m_nCurCol; }
    void SetCurrent(int row, int column) {
        m_nCurRow = row;
        m_nCurCol = column;
    }
    bool IsEditing() const { return m_bEditing; }
    CEditEx* Editor() const { return m_pEditor; }
    int EditRow() const { return m_nEditRow; }
    QString CellText(int row, int column) const;
    // Appends a row of empty cells with item data 0.
    int AppendEmptyRow();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool HandleKey(int key);
    bool EditorOpen() const;
    void PostChanged();
    QRect CellRect(int row, int column) const;

    bool m_bEditLabels = false;
    int m_nCurRow = -1, m_nCurCol = -1;
    int m_nClickRow = -1, m_nClickCol = -1;
    CEditEx* m_pEditor = nullptr;
    uint16_t m_nEditRow = 0;
    bool m_bEditing = false;
    QString m_strSaved;
};

class CListCtrlCool : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlCool(QWidget* parent = nullptr);
    // Row index → locked; an absent row is not locked.
    std::map<int, bool> m_mapLocked;
    bool IsLocked(int row) const;
    static QColor LockedColor() { return QColor(160, 160, 160); }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Report(const QPoint& point);
};

class CMyRectTracker {
public:
    // Style bits.
    enum : unsigned {
        solidLine = 1, dottedLine = 2, hatchedBorder = 4, resizeInside = 8, resizeOutside = 16, hatchInside = 32,
    };
    QRect m_rect;
    unsigned m_nStyle = 0;
    int m_nHandleSize = 6;
    QSize m_sizeMin = QSize(8, 8);

    // The handles drawn: bit i for handle i (four corners, then the four side middles); the
    // side handles only when the rectangle has room for them.
    unsigned GetHandleMask() const;
    QRect GetHandleRect(int handle) const;
    // The tracker's standard drawing.
    void Draw(QPainter* dc) const;
};

// With the solid-line style and a pen: the frame grown by one pixel in NOTXOR and the handles
// filled with the pen's colour; otherwise the tracker's standard drawing.
void DrawTracker(QPainter* dc, const CMyRectTracker& tracker, const QPen* pen);

}  // namespace setting
