/*
 * Paints a progress bar as a left-to-right gradient over a plain background, with the formatted
 * value centred on top. Colours that are not valid fall back to white, blue and black.
 */
#include "qzui/controls/ProgressCtrlX.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdint>

CProgressCtrlX::CProgressCtrlX(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
}

QString CProgressCtrlX::Text() const {
    QString t = m_format;
    // With a value of 42, "%d%%" becomes "42%%" here and "42%" in the next step.
    t.replace(QStringLiteral("%d"), QString::number(value()));
    t.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return t;
}

void CProgressCtrlX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_bk.isValid() ? m_bk : QColor(Qt::white));
    // At least 1, so that an empty range does not divide by zero.
    const int span = std::max(1, maximum() - minimum());
    // The product is taken in 64 bits so that it cannot overflow; 200 pixels at 25 of 100 give 50.
    const int w = int(int64_t(r.width()) * (value() - minimum()) / span);
    if (w > 0) {
        // The gradient spans the whole bar, not the filled part, so the end colour is reached only
        // when the bar is full.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, m_from.isValid() ? m_from : QColor(Qt::blue));
        g.setColorAt(1, m_to.isValid() ? m_to : QColor(Qt::blue));
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), g);
    }
    p.setPen(m_text.isValid() ? m_text : QColor(Qt::black));
    p.drawText(r, Qt::AlignCenter, Text());
}
