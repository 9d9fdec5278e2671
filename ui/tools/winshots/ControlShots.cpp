// The search edits, the icon combo box and the picture statics, one panel each.
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include "ShotPanels.h"

#include "ControlShots.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/GifCtrl.h"
#include "qzui/controls/ImageStatic.h"
#include "qzui/controls/PictureKEx.h"
#include "qzui/controls/SearchEdit.h"
#include "testfiles/GifWriter.h"

namespace {

using winshots::Caption;
using winshots::Panel;
using winshots::Sample;
using winshots::Shot;

// Builds two panels: one with search edits and an icon combo box, the other with picture controls
// fed from sample files drawn here. ControlShots returns names with lambdas, so files and widgets
// come into being only when a shot is called. The filter edits need someone to notify, and a
// listener with empty methods fills that place. The animated controls are moved on by explicit
// Step calls while the panel is being built.
class NullListener : public CEditFilterNotify {
public:
    void OnEditTextChange(QString) override {}
    void OnEditReturn() override {}
    void OnEditEscape() override {}
    void OnEditArrowUp() override {}
    void OnEditArrowDown() override {}
};
// Both filter edits share this one object, which works because it holds no state. Being static, it
// outlives the panels that refer to it.
NullListener g_listener;

// Writes four frames of a ring in which one quarter is picked out, a different one each time. The
// pixel values are indexes into the palette given to the writer: 0 is the white ground, 1 the blue
// ring and 2 the orange quarter.
QString WriteGif() {
    const QString path = Sample("spinner.gif");
    testfiles::GifWriter w(24, 24, {QColor(255, 255, 255), QColor(30, 90, 200), QColor(240, 160, 30), QColor(40, 40, 40)}, 0);
    for (int i = 0; i < 4; ++i) {
        testfiles::GifFrame f = testfiles::GifFrame::Filled(24, 24, 0, 10);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                // Squared distances avoid a root: the ring lies between radius 6 and radius 11
                // round (12, 12). The pixel (12, 2) has distance squared 100, so it belongs to the
                // ring.
                const bool ring = (x - 12) * (x - 12) + (y - 12) * (y - 12) < 121 && (x - 12) * (x - 12) + (y - 12) * (y - 12) > 36;
                // Numbers the quarters 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
                // pixel (12, 2) is in quarter 1 and so is orange only in frame 1.
                const int quadrant = (x >= 12 ? 1 : 0) + (y >= 12 ? 2 : 0);
                if (ring) f.pixels[size_t(y * 24 + x)] = quadrant == i ? 2 : 1;
            }
        w.Add(f);
    }
    w.Save(path);
    return path;
}

QString WritePng() {
    const QString path = Sample("photo.png");
    QImage img(64, 40, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 64, 40);
    g.setColorAt(0, QColor(70, 130, 200));
    g.setColorAt(1, QColor(230, 240, 250));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(250, 200, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(40, 6, 14, 14));
    // The painter must be done with the image before it is saved.
    p.end();
    img.save(path);
    return path;
}

std::unique_ptr<QWidget> SearchEdits() {
    std::unique_ptr<QWidget> panel(Panel(QSize(420, 200)));
    // The cancel icon is read from the program folder.
    QZ_Base::SetAppPath((CQZSkin::GetInstance()->m_strAppPath + u'/').toStdU16String());
    Caption(panel.get(), QRect(10, 14, 120, 22), "Hint edit");
    auto* hint = new CMyEdit(panel.get());
    hint->setGeometry(140, 14, 260, 22);
    hint->SetDefaultText(QStringLiteral("Search members"));
    hint->setFocusPolicy(Qt::ClickFocus);  // unfocused, so that the hint shows
    Caption(panel.get(), QRect(10, 50, 120, 22), "Filter, typed");
    auto* filter = new CEditFilter(g_listener, panel.get());
    filter->setGeometry(140, 50, 260, 22);
    filter->SetHasCancel(true);
    filter->setText(QStringLiteral("zhang"));
    filter->setFocusPolicy(Qt::ClickFocus);
    Caption(panel.get(), QRect(10, 86, 120, 22), "Filter, empty");
    auto* empty = new CEditFilter(g_listener, panel.get());
    empty->setGeometry(140, 86, 260, 22);
    empty->SetHasCancel(true);
    empty->SetDefaultText(QStringLiteral("搜索联系人"));
    Caption(panel.get(), QRect(10, 130, 120, 22), "Icon combo");
    auto* combo = new CIconComboBox(panel.get());
    combo->setGeometry(140, 124, 90, 40);
    const QString root = CQZSkin::GetInstance()->m_strAppPath;
    for (const QString& f : {root + "/Res/DOCSHELF/QZMonitor.ico", root + "/Res/DOCSHELF/Cancel.ico"})
        combo->AddIcon(f);
    // Nothing here writes a sample of this name, so the third entry shows what the combo box makes
    // of a path without a picture.
    combo->AddIcon(Sample("none"));
    // The entry is chosen by the same path string it was added with, so the two spellings must be
    // kept alike.
    combo->SelectIcon(root + "/Res/DOCSHELF/QZMonitor.ico");
    return panel;
}

std::unique_ptr<QWidget> PictureStatics() {
    std::unique_ptr<QWidget> panel(Panel(QSize(420, 150)));
    // The files are written before any control loads them; the GIF serves two controls.
    const QString gif = WriteGif(), png = WritePng();
    Caption(panel.get(), QRect(10, 10, 120, 20), "CPictureKEx (GIF)");
    auto* kex = new CPictureKEx(panel.get());
    kex->move(20, 40);
    kex->Load(gif);
    kex->Draw();
    kex->Step();
    Caption(panel.get(), QRect(150, 10, 120, 20), "CImageStatic (PNG)");
    auto* st = new CImageStatic(panel.get());
    // 120 x 75 has the same proportions as the 64 x 40 picture, 1.6 to 1, so it can fill the box
    // without distortion.
    st->setGeometry(150, 40, 120, 75);
    st->Load(png);
    Caption(panel.get(), QRect(290, 10, 120, 20), "CGifCtrl, framed");
    auto* ctl = new CGifCtrl(panel.get());
    ctl->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The box is smaller than the 24 x 24 GIF, so any larger size in the shot comes from the
    // control itself.
    ctl->setGeometry(300, 40, 10, 10);
    ctl->SetImg(gif, 100, QZ_RGB(255, 255, 255));
    ctl->Step();
    ctl->Step();
    ctl->KillThread();
    return panel;
}

}  // namespace

namespace winshots {

std::vector<Shot> ControlShots() {
    return {
        {"search_edits", [] { return SearchEdits(); }},
        {"picture_statics", [] { return PictureStatics(); }},
    };
}

}  // namespace winshots
