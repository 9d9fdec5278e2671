#pragma once
// A progress bar painted with a gradient and a text such as "%d%%" (the value in percent).
#include <QColor>
#include <QProgressBar>
#include <QString>

class CProgressCtrlX : public QProgressBar {
public:
    explicit CProgressCtrlX(QWidget* parent = nullptr);
    void SetBkColour(QColor c) { m_bk = c; }
    void SetTextColour(QColor c) { m_text = c; }
    void SetGradientColors(QColor from, QColor to) {
        m_from = from;
        m_to = to;
    }
    void SetTextFormat(const QString& format) { m_format = format; }
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_bk, m_text, m_from, m_to;
    QString m_format = QStringLiteral("%d%%");
};
