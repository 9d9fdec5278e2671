#pragma once
// A tab strip drawn from the skin's tab pictures that hosts one page window per tab and
// shows the page of the current tab. Tabs are identified by position. A press on another
// tab that has a page makes it current and, by the tab's kind, posts WM_TABSHEET_PRESSED
// (kind 2) or WM_TABSHEET_ACTIVATED (kind 5) to the parent; WM_TABSHEET_CLOSE sent or
// posted to the sheet removes the current tab. Page windows are not owned. UI thread only.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace skin {
constexpr uint32_t WM_TABSHEET_ACTIVATED = 1026;
constexpr uint32_t WM_TABSHEET_CLOSE = 3026;
constexpr uint32_t WM_TABSHEET_PRESSED = 3027;

// The label drawn on a tab: when its text is wider than the tab, its first
// (tabWidth / textWidth * length) - 3 characters (never fewer than none) and "..".
QString CutTabLabel(const QString& label, int textWidth, int tabWidth);
}  // namespace skin

class CTabSheet : public QWidget {
    Q_OBJECT
public:
    enum TABSTYLE {
        TABSTYLE_TOP = 0,     // tabs on top in the skin's tab pictures
        TABSTYLE_BOTTOM = 1,  // tabs at the bottom with picture ends
        TABSTYLE_FLAT = 2,    // flat tabs on white with a line under the strip
    };
    // The pictures of the skin's tab-sheet folder, in slot order.
    enum Bitmap {
        BMP_ON, BMP_OUT, BMP_LEFT, BMP_RIGHT, BMP_LEFT_OUT, BMP_RIGHT_OUT, BMP_LEFT_FIRST, BMP_RIGHT_LAST,
        BMP_LEFT_FIRST_OUT, BMP_RIGHT_LAST_OUT, BMP_CORNER_LEFT, BMP_CORNER_RIGHT, BMP_SECOND, BMP_COUNT
    };
    static const char* const kBitmapFiles[BMP_COUNT];

    explicit CTabSheet(QWidget* parent = nullptr);
    ~CTabSheet() override;

    // Loads the thirteen pictures from the skin's "tabsheet.path" folder (missing files leave
    // their slot empty). The constructor does it once.
    void LoadBitmaps();
    const QImage& GetBitmap(Bitmap which) const { return m_bitmaps[which]; }

    int AddPage(const QString& label, QWidget* page, int kind = 0, unsigned id = 0);
    // Removes the entry (the window is left as it is); a position or window that names no
    // page changes nothing. The removed position becomes current, or the one before it
    // when the last tab went.
    void RemovePage(int index);
    void RemovePage(QWidget* page);
    int SetCurSel(int index);
    int GetCurSel() const;
    int GetTabCount() const { return int(m_pages.size()); }
    QString GetTabLabel(int index) const;
    void SetTabLabel(int index, const QString& label);
    int GetTabIDByWnd(const QWidget* page) const;
    QWidget* GetWndByTabID(int index) const;
    unsigned GetTabUserID(int index) const;
    int GetTabKind(int index) const;
    void SetTabStyle(TABSTYLE style);
    TABSTYLE GetTabStyle() const { return m_style; }
    void SetTabWidth(int width);
    int GetTabWidth() const { return m_nTabWidth; }
    void SetTabArea(bool shown);
    int GetTabHeight() const { return m_nTabHeight; }

    // The rectangle of a tab as drawn, and the tab under a point (-1 for none).
    QRect TabRect(int index) const;
    int TabAt(QPoint point) const;
    // Where the pages go.
    QRect PageRect() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct Page {
        QString label;
        unsigned id = 0;
        QPointer<QWidget> wnd;
        int kind = 0;
        int width = 0;
    };
    // Places the pages, shows the current one and hides the others, then repaints.
    void Relayout();
    int RowTop() const;
    int FirstX() const { return m_style == TABSTYLE_BOTTOM ? 10 : 0; }
    void DrawTab(class QPainter& dc, int index, const QRect& rect);

    std::vector<Page> m_pages;
    int m_nCurTab = 0;
    TABSTYLE m_style = TABSTYLE_TOP;
    int m_nTabHeight = 20;
    int m_nTabWidth = 120;
    std::array<QImage, BMP_COUNT> m_bitmaps;
};
