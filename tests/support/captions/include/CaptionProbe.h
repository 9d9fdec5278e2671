#pragma once
// What a control draws of its caption: the text pieces its paint event draws, each with whether
// it is underlined, caught by a paint device of its own (no pixels, no fonts compared); and a
// press of Alt+key in the control's active window.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <ostream>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qztest {

struct DrawnPiece {
    QString text;
    bool underlined = false;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size), m_engine(std::make_unique<Engine>()) {}
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    const std::vector<DrawnPiece>& Pieces() const { return m_engine->pieces; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return m_size.width();
            case PdmHeight: return m_size.height();
            case PdmWidthMM: return m_size.width() * 254 / 960;
            case PdmHeightMM: return m_size.height() * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Only the text counts: everything else is drawn nowhere.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            pieces.push_back({item.text(), bool(item.renderFlags() & QTextItem::Underline)});
        }
        Type type() const override { return QPaintEngine::User; }
        std::vector<DrawnPiece> pieces;
    };
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

// The text pieces the widget's paint draws, in order.
inline std::vector<DrawnPiece> DrawnPieces(QWidget& widget) {
    if (!widget.testAttribute(Qt::WA_WState_Polished)) widget.ensurePolished();
    TextRecordingDevice device(widget.size());
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return device.Pieces();
}

// All the text drawn, and the part of it drawn underlined.
inline QString DrawnText(QWidget& widget) {
    QString all;
    for (const DrawnPiece& p : DrawnPieces(widget)) all += p.text;
    return all;
}

inline QString UnderlinedText(QWidget& widget) {
    QString under;
    for (const DrawnPiece& p : DrawnPieces(widget))
        if (p.underlined) under += p.text;
    return under;
}

// Shows the button's window, makes it active, presses Alt+key in it and waits up to a second
// for the button's click (a mnemonic clicks after the button's short press animation).
inline int AltKeyClicks(QAbstractButton& button, Qt::Key key) {
    QWidget* window = button.window();
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return -1;
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::keyClick(window, key, Qt::AltModifier);
    QElapsedTimer t;
    t.start();
    while (clicked.isEmpty() && t.elapsed() < 1000) QTest::qWait(10);
    return int(clicked.count());
}

}  // namespace qztest
