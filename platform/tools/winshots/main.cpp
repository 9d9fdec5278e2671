// rctlview_winshots <output folder>: renders the remote-control viewer on the offscreen
// platform, showing a drawn desktop, and writes one PNG per view into the folder.
#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cstdio>

#include "Viewer.h"

namespace {

// Takes whatever the viewer would send back and drops it, so the program needs no connection.
class NoChannels : public IVNCViewerDllNotify {
    void OnViewerClosed() override {}
    void SendRefreshData(const uint8_t*, int) override {}
    void SendWmData(const uint8_t*, int) override {}
};

// A desktop with two windows on it.
QImage Desktop(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x1E, 0x3A, 0x5F));
    sky.setColorAt(1, QColor(0x3C, 0x6E, 0x91));
    p.fillRect(img.rect(), sky);
    // Pen and font stay set on the shared painter between calls, so each call sets its own. The
    // text starts 44 pixels down, clear of the 28-pixel title bar.
    auto window = [&](QRect r, const QString& title, const QString& text) {
        p.fillRect(r, QColor(0xF4, 0xF4, 0xF4));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 28)), QColor(0x2B, 0x57, 0x97));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(16);
        p.setFont(f);
        p.drawText(r.adjusted(10, 0, 0, 0).topLeft() + QPoint(0, 20), title);
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawText(r.adjusted(14, 44, -14, -14), Qt::TextWordWrap, text);
    };
    window(QRect(120, 100, 560, 380), "Report.txt",
           "Quarterly figures\n\nSales rose by 4 %, costs fell by 2 %. The remote helper sees "
           "this window exactly as it is drawn here.");
    // Starts at (620, 420), while the first window reaches to about (680, 480), so this one covers
    // its lower right corner.
    window(QRect(620, 420, 520, 360), "Settings", "Network\nProxy: none\nPort: 8080");
    p.fillRect(QRect(0, h - 40, w, 40), QColor(0x10, 0x10, 0x10));
    return img;
}

// Plays the remote side by direct calls: the screen size first, then one message per tile, then an
// end message carrying the tile count.
void Feed(IVNCViewerImpl* viewer, const QImage& img, int quality) {
    const auto* px = reinterpret_cast<const uint32_t*>(img.constBits());
    const int stride = int(img.bytesPerLine() / 4);
    rctl::CTileEncoder enc;
    rctl::Bytes msg = rctl::MakeScreenInfo(img.width(), img.height());
    viewer->OnRefreshData(msg.data(), int(msg.size()));
    std::vector<uint32_t> rgb(size_t(img.width()) * img.height());
    // Packs the rows exactly one picture width apart, whatever the image's own stride, and clears
    // the top byte, which Format_RGB32 keeps at 0xFF.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            rgb[size_t(y) * img.width() + x] = px[size_t(y) * stride + x] & 0xFFFFFF;
    int tiles = 0;
    for (int y = 0; y < img.height(); y += rctl::kTileSize)
        for (int x = 0; x < img.width(); x += rctl::kTileSize) {
            // Tiles at the right and bottom edges are cut to what is left: with 50 columns
            // remaining the width is 50, not 64.
            enc.Encode(rgb.data(), img.width(), x, y, std::min(64, img.width() - x),
                       std::min(64, img.height() - y), quality, msg);
            viewer->OnRefreshData(msg.data(), int(msg.size()));
            ++tiles;
        }
    msg = rctl::MakeUpdateEnd(tiles);
    viewer->OnRefreshData(msg.data(), int(msg.size()));
}

// The cast is unchecked, so the viewer must really be a CViewer. False means the picture could not
// be saved.
bool Shot(IVNCViewerImpl* viewer, QSize size, const QString& path) {
    QWidget* w = static_cast<rctl::CViewer*>(viewer)->Widget();
    w->resize(size);
    QCoreApplication::processEvents();
    return w->grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rctlview_winshots <output folder>\n");
        return 2;
    }
    // Must come before the QApplication, which picks its platform plug-in while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath("rctlview");
    QDir().mkpath(out);
    // The viewer is given this object's address, so it has to live until the viewer is released.
    NoChannels channels;
    IVNCViewerImpl* viewer = CreateVNCViewerImpl(&channels);
    viewer->SetTitle(u"Anna's screen");
    // Nothing has been fed yet, so this shows the viewer without a desktop.
    bool ok = Shot(viewer, {640, 480}, out + "/rctlview_waiting.png");
    const QImage desktop = Desktop(1280, 1024);
    Feed(viewer, desktop, rctl::kQualityHigh);
    // Shot stands left of && so that an earlier failure never skips a later picture. The size has
    // the desktop's own ratio, 1280 / 1024 = 800 / 640 = 1.25.
    ok = Shot(viewer, {800, 640}, out + "/rctlview.png") && ok;
    // 900 / 500 = 1.8 is wider than 1.25, so an undistorted desktop cannot fill this view.
    ok = Shot(viewer, {900, 500}, out + "/rctlview_letterbox.png") && ok;
    Feed(viewer, desktop, rctl::kQualityLow);
    ok = Shot(viewer, {800, 640}, out + "/rctlview_low_quality.png") && ok;
    viewer->Release();
    std::printf("%s\n", ok ? "rctlview: 4 pictures" : "rctlview: a picture could not be written");
    return ok ? 0 : 1;
}
