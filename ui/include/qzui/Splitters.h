#pragma once
// Splitter bars: a thin window the user drags to share a host window's space between two
// groups of child windows. CHXSplitter is dragged along x and resizes the windows at its
// left and right; CVXSplitter is dragged along y and resizes the windows above and below.
// A drag shows a tracker, holds the mouse and the keyboard, keeps the cursor's position
// inside the host less the range, and ends on the left button's release, a right press or
// Esc (which keeps the distance). After a drag that moved the bar the host receives
// WM_SPLITTERMOVED. The managed windows are not owned. UI thread only.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>

#include "qzui/QZColor.h"

class QRubberBand;

namespace qzui {
constexpr uint32_t WM_SPLITTERMOVED = 2024;
}

class CSplitterBar : public QWidget {
    Q_OBJECT
public:
    ~CSplitterBar() override;

    void BindWithControl(QWidget* host) { m_pHost = host; }
    QWidget* GetHost() const { return m_pHost; }
    // The nearest distances of the drag from the host's near (left or top) and far edges.
    void SetRange(int nearMargin, int farMargin) {
        m_nMin = nearMargin;
        m_nMax = farMargin;
    }
    // Places the managed windows after the bar moved.
    void RecalcLayout();
    bool IsDragging() const { return m_pTracker != nullptr; }

protected:
    CSplitterBar(bool horizontal, QWidget* parent);
    void AddFirst(QWidget* w) { m_first.append(w); }
    void AddSecond(QWidget* w) { m_second.append(w); }

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    QRect BarInHost() const;

    COLORREF m_clrLine = QZ_RGB(128, 128, 128);

private:
    void EndDrag(bool keep);
    int Along(QPoint p) const { return m_bHorizontal ? p.x() : p.y(); }

    const bool m_bHorizontal;
    QPointer<QWidget> m_pHost;
    QList<QPointer<QWidget>> m_first, m_second;
    int m_nMin = 0, m_nMax = 0;
    QRect m_rcBar;  // the bar in host coordinates, taken at each press
    QRubberBand* m_pTracker = nullptr;
    QRect m_rcArea;     // where the cursor may go, in screen coordinates
    int m_nPress = 0;   // the press's screen coordinate along the drag
    int m_nDistance = 0;
};

class CHXSplitter : public CSplitterBar {
    Q_OBJECT
public:
    explicit CHXSplitter(QWidget* parent = nullptr);
    void AddLeftWnd(QWidget* w) { AddFirst(w); }
    void AddRightWnd(QWidget* w) { AddSecond(w); }

protected:
    void paintEvent(QPaintEvent* e) override;
};

class CVXSplitter : public CSplitterBar {
    Q_OBJECT
public:
    explicit CVXSplitter(QWidget* parent = nullptr);
    void AddUpWnd(QWidget* w) { AddFirst(w); }
    void AddDownWnd(QWidget* w) { AddSecond(w); }

protected:
    void paintEvent(QPaintEvent* e) override;
};
