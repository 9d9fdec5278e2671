#pragma once
// Vertical scrolling of a window whose content is taller than its client area: the bar's
// range follows the display size and the bar shows only when the content does not fit.
#include <QScrollBar>

#include <algorithm>

class CScrollHelper {
public:
    explicit CScrollHelper(QScrollBar& bar) : m_bar(bar) {}
    void SetDisplaySize(int width, int height, int pageHeight) {
        (void)width;
        m_height = height;
        m_bar.setPageStep(std::max(1, pageHeight));
        m_bar.setRange(0, std::max(0, height - pageHeight));
        m_bar.setVisible(height > pageHeight);
    }
    int GetScrollPos() const { return m_bar.value(); }
    int DisplayHeight() const { return m_height; }
    void OnWheel(int delta) { m_bar.setValue(m_bar.value() - delta / 2); }

private:
    QScrollBar& m_bar;
    int m_height = 0;
};
