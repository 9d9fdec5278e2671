/*
 * Writes a small skin tree to disk, sends hand-made Qt events to widgets and reads their painted
 * result back as pixels. Setting up writes the files without loading them, so a test can replace a
 * file and then call LoadedSkin. The mouse helpers end in MouseAt, which builds one event and
 * sends it synchronously, so a test can check the widget's state on the next line. Rendering goes
 * through an off-screen grab and gives an opaque image for exact colour comparison.
 */
#pragma once
// A program folder with a skin for the dialog and window bases: the four system buttons,
// caption pictures, colours, and a per-type file with the controls of two windows.
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "SkinFixture.h"
#include "qzui/QZColor.h"

class DialogFixture : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        WriteDialogSkin();
    }

    // Equal to the height that global.xml gives sys.title.bk below; change the two together.
    static constexpr int kTitleHeight = 30;

    // The menu colours (strip 102030, background F0F0F0, line 808000, highlight 00C0FF) and
    // further colour entries, and the three 20-pixel pictures pics/n.png, h.png, p.png.
    void WriteMenuSkin(const QString& extraColours = QString()) {
        // This is the same path as the colour file of WriteDialogSkin, so entries such as
        // qz.maindlg.bk are gone unless the caller passes them again. extraColours goes in as it
        // is and has to consist of complete color elements.
        Write("skin/blue/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"menu.left\" value=\"102030\"/>"
              "<color name=\"menu.right\" value=\"F0F0F0\"/><color name=\"menu.separator\" value=\"808000\"/>"
              "<color name=\"menu.selected\" value=\"00C0FF\"/>" + extraColours + "</Colors></GlobalSkinInfo>");
        Picture("pics/n.png", QColor(10, 10, 10), 20);
        Picture("pics/h.png", QColor(20, 20, 20), 20);
        Picture("pics/p.png", QColor(30, 30, 30), 20);
    }

    void WriteDialogSkin() {
        // The two source types name dialogs.xml and dialogs2.xml, which this method does not
        // write; a test that reads them supplies their content.
        WriteResConf(
            "<SkinType><GlobalInfo GlobalInfoPath=\"\\Res\\resconf\\global.xml\"/>"
            "<SourceType SourceTypeID=\"1\" sSkinPath=\"\\Res\\resconf\\dialogs.xml\"/>"
            "<SourceType SourceTypeID=\"2\" sSkinPath=\"\\Res\\resconf\\dialogs2.xml\"/></SkinType>");
        // Min, max and close lie side by side, 30 wide and 20 high: -91 to -61, -61 to -31 and -31
        // to -1. Restore has the same rectangle as max.
        Write("Res/resconf/global.xml",
              "<GlobalSkinInfo><DialogModel>" + SysBtn("min", -91, 1, -61, 21) + SysBtn("max", -61, 1, -31, 21) +
                  SysBtn("restore", -61, 1, -31, 21) + SysBtn("close", -31, 1, -1, 21) +
                  "<TitleInfo SourceName=\"sys.title.bk\" sPath=\"\\Res\\title\\bk.png\" height=\"30\"/>"
                  "<TitleInfo SourceName=\"sys.title.png\" sPath=\"\\Res\\title\\title.bmp\" width=\"20\" "
                  "height=\"16\"/>"
                  "<PngInfo SourceName=\"sys.title.image16\" sPath=\"\\Res\\title\\logo16.png\"/>"
                  "<PngInfo SourceName=\"sys.title.image18\" sPath=\"\\Res\\title\\logo18.png\"/>"
                  "<PathInfo name=\"qz.title.icon\" sPath=\"\\Res\\title\\icon.png\"/>"
                  "<PathInfo name=\"qz.toolbar.icon\" sPath=\"\\Res\\title\\icon.png\"/>"
                  "</DialogModel></GlobalSkinInfo>");
        // These file names must match the paths SysBtn builds, for example Res/sys/min.png and
        // Res/sys/min_on.png. The two greys let a pixel tell the normal picture from the hovered
        // one.
        for (const char* b : {"min", "max", "restore", "close"}) {
            Picture(QString("Res/sys/%1.png").arg(b), Qt::darkGray, 30);
            Picture(QString("Res/sys/%1_on.png").arg(b), Qt::gray, 30);
        }
        Picture("Res/title/logo16.png", Qt::red, 16);
        Picture("Res/title/logo18.png", Qt::blue, 18);
        Picture("Res/title/icon.png", Qt::magenta, 16);
        Picture("Res/title/title.bmp", QColor(0xC0, 0xC0, 0xC0), 20);
        Write("skin/blue/colorinfo.xml",
              "<GlobalSkinInfo><Colors>"
              "<color name=\"qz.maindlg.bk\" value=\"0000FF\"/>"
              "<color name=\"qz.normal.back\" value=\"EEEEEE\"/>"
              "<color name=\"qz.frame.board\" value=\"FF8000\"/>"
              "<color name=\"qz.title.font\" value=\"FFFFFF\"/>"
              "<color name=\"png.btn.down\" value=\"102030\"/>"
              "</Colors></GlobalSkinInfo>");
        // Of the tips SysBtn refers to, close and min have a text here; sys.btn.max.tip and
        // sys.btn.restore.tip have none.
        WriteInfo("chs",
                  "<NormalText><TextInfo name=\"idbtnok\" value=\"确定\"/>"
                  "<TextInfo name=\"sys.btn.close.tip\" value=\"Close\"/>"
                  "<TextInfo name=\"sys.btn.min.tip\" value=\"Minimise\"/>"
                  "<TextInfo name=\"link.help\" value=\"Help\"/></NormalText>");
        Write("Languages/chs/style.xml",
              "<allStyle><StyleInfo styleid=\"1\">"
              "<titlefont fontname=\"Noto Sans CJK SC\" height=\"-12\" bold=\"0\"/>"
              "<normalfont fontname=\"Noto Sans CJK SC\" height=\"-12\" bold=\"0\"/>"
              "<normalboldfont fontname=\"Noto Sans CJK SC\" height=\"-12\" bold=\"1\"/>"
              "</StyleInfo></allStyle>");
    }

    // The first arg fills all four %1 places at once, because QString::arg replaces every
    // occurrence of the lowest marker. The numbers then fill %2 to %5 in turn, so the order of the
    // calls must stay.
    static QString SysBtn(const QString& name, int l, int t, int r, int b) {
        return QString("<SysbtnInfo SourceName=\"sys.btn.%1\" left=\"%2\" top=\"%3\" right=\"%4\" bottom=\"%5\" "
                       "NormalPath=\"\\Res\\sys\\%1.png\" OverPath=\"\\Res\\sys\\%1_on.png\" btnDownPath=\"\" "
                       "sToolTipText=\"sys.btn.%1.tip\" IsShow=\"1\"/>")
            .arg(name)
            .arg(l)
            .arg(t)
            .arg(r)
            .arg(b);
    }

    // The loaded skin; paths resolved against the fixture folder.
    CQZSkin* LoadedSkin() { return Loaded(); }

    // A mouse event delivered to w at its client point (screen point = w's position + it).
    static void Mouse(QWidget* w, QEvent::Type type, QPoint client, Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPointF global = w->mapToGlobal(QPointF(client));
        MouseAt(w, type, client, global.toPoint(), button, buttons);
    }
    static void MouseAt(QWidget* w, QEvent::Type type, QPoint client, QPoint screen,
                        Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons buttons = Qt::LeftButton) {
        // In Qt, buttons holds what is still down after the event, so a release of the single
        // button leaves none.
        if (type == QEvent::MouseButtonRelease) buttons = Qt::NoButton;
        // A move with NoButton is a hover; a move with the default left button keeps it held and
        // so is a drag.
        if (type == QEvent::MouseMove && button == Qt::NoButton) buttons = Qt::NoButton;
        QMouseEvent e(type, QPointF(client), QPointF(client), QPointF(screen),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // A mouse event at a screen point, with the client point computed from w's position.
    static void MouseScreen(QWidget* w, QEvent::Type type, QPoint screen, Qt::MouseButton button = Qt::LeftButton,
                            Qt::MouseButtons buttons = Qt::LeftButton) {
        // geometry() is relative to the parent, so w has to be a top-level window here. With the
        // window at (100, 50), screen point (130, 60) becomes client point (30, 10). The position
        // is read afresh on every call, so a window that moves during a drag still gets the right
        // client point.
        MouseAt(w, type, screen - w->geometry().topLeft(), screen, button, buttons);
    }

    // The mouse comes over the control at a client point, or leaves it.
    static void Enter(QWidget* w, QPoint at = QPoint(2, 2)) {
        QEnterEvent enter{QPointF(at), QPointF(at), QPointF(w->mapToGlobal(at))};
        QApplication::sendEvent(w, &enter);
    }
    static void Leave(QWidget* w) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }

    // RGB32 has no alpha, so the colours compare as opaque. Widget points equal image pixels at a
    // device pixel ratio of 1, which the fixed coordinates in the tests rely on.
    static QImage Render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
};
