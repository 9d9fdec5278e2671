// The owner-drawn buttons and link labels in each of their states, one panel each.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include "ButtonShots.h"
#include "qzui/CoolInterface.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/IconButton.h"
#include "qzui/controls/QZStyleBtn.h"
#include "qzui/controls/TranBtn.h"
#include "qzui/controls/XPButton.h"

namespace {

using winshots::Shot;

// Builds two panels of real widgets that show button and link classes side by side. A builder
// starts with Panel, which draws the column heads, then adds rows 36 pixels apart: a Caption at
// the left and controls at 110 + 100 * column. State and Hover put a control into its look with
// events and properties, without a real mouse. The controls are children of the panel, which the
// returned pointer owns. ButtonShots hands out the builders themselves, so nothing is built until
// one is called. Res reads the skin's application path, which must therefore be set before
// TranButtons runs.
QString Res(const QString& rel) { return CQZSkin::GetInstance()->m_strAppPath + u'/' + rel; }

// Sends an enter and then a move with no button held, so that a control reacting to either one
// sees the mouse at this point. sendEvent delivers before it returns, which is why the events can
// live on the stack.
void Hover(QWidget* w, QPoint at) {
    QEnterEvent enter{QPointF(at), QPointF(at), QPointF(w->mapToGlobal(at))};
    QApplication::sendEvent(w, &enter);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// The label ends at x = 100, short of the first column at 110. The panel owns it.
void Caption(QWidget* panel, int y, const QString& text) {
    auto* label = new QLabel(text, panel);
    label->setGeometry(10, y, 90, 24);
}

// The order must match the column numbers that State understands.
const char* const kStates[] = {"normal", "hover", "pressed", "disabled"};

// Rows start at y = 36 and take 36 pixels each. Five rows give a height of 40 + 180 = 220, and the
// last row starts at 180. The last column starts at 410 and leaves room for controls up to 110
// wide. The caller takes ownership of the panel.
QWidget* Panel(int rows) {
    auto* panel = new QWidget;
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF7, 0xFB));
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
    panel->resize(520, 40 + rows * 36);
    for (int i = 0; i < 4; ++i) {
        auto* head = new QLabel(QString::fromLatin1(kStates[i]), panel);
        head->setGeometry(110 + i * 100, 8, 90, 20);
    }
    return panel;
}

// Sets the state of column i (0 normal, 1 hover, 2 pressed, 3 disabled).
void State(QAbstractButton* b, int i, QPoint at = QPoint(10, 10)) {
    if (i == 1) Hover(b, at);
    // A pressed button normally has the mouse over it, so it is hovered first. setDown changes
    // only the look: it emits no pressed or clicked signal.
    if (i == 2) {
        Hover(b, at);
        b->setDown(true);
    }
    if (i == 3) b->setEnabled(false);
}

// Draws the picture the first time it is asked for and afterwards returns the path of the existing
// file. The two states have separate names, so neither hides the other. The static folder is
// deleted when the program ends, so the paths are good only until then.
QString ArrowPicture(bool down) {
    static QTemporaryDir dir;
    const QString path = dir.path() + (down ? QStringLiteral("/arrow_down.png") : QStringLiteral("/arrow.png"));
    if (!QFile::exists(path)) {
        QImage img(16, 24, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(160, 180, 200));
        p.drawLine(0, 4, 0, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(down ? QColor(0, 70, 160) : QColor(60, 70, 80));
        p.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(12, 10), QPointF(8, 15)}));
        // The painter has to finish before the image is saved.
        p.end();
        img.save(path);
    }
    return path;
}

// Drawn in code, so that the icon rows of CIconButton need no picture file. QPixmap requires a
// running GUI application, so this must not be called from a static initialiser.
QIcon Glyph(QColor colour) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(4, 6), QPointF(12, 6));
    p.drawLine(QPointF(4, 9.5), QPointF(10, 9.5));
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

std::unique_ptr<QWidget> Buttons() {
    std::unique_ptr<QWidget> panel(Panel(5));
    int y = 36;
    Caption(panel.get(), y, QStringLiteral("CQZStyleBtn"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CQZStyleBtn(panel.get());
        b->Create(QStringLiteral("发送"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 90, 24), panel.get(), 1);
        b->SetRightDownImagePath(ArrowPicture(false), ArrowPicture(true));
        b->SetBtnTextColor(QZ_RGB(20, 40, 70), QZ_RGB(0, 70, 160), QZ_RGB(0, 50, 120));
        // The disabled column goes through the control's own EnableBtnWindow instead of the
        // setEnabled call in State.
        if (i == 3) b->EnableBtnWindow(false);
        else State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("  right part"));
    // Only the hover and pressed columns are filled, hence 1 and 2, which keeps them under their
    // heads.
    for (int i = 1; i < 3; ++i) {
        auto* b = new CQZStyleBtn(panel.get());
        b->Create(QStringLiteral("发送"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 90, 24), panel.get(), 1);
        b->SetRightDownImagePath(ArrowPicture(false), ArrowPicture(true));
        // The point lies 8 pixels from the right edge of the 90-pixel button, whereas the row
        // above uses State's default of 10, 10 near the left. The two rows thus show the button
        // with the mouse at either end.
        State(b, i, QPoint(82, 12));
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("CXPButton"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CXPButton(panel.get());
        b->Create(QStringLiteral("确定(&O)"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 80, 26),
                  panel.get(), 4006);
        State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("CIconButton"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CIconButton(panel.get());
        b->Create(QStringLiteral("文件"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 70, 24), panel.get(), 7);
        b->SetIcon(Glyph(QColor(40, 120, 200)));
        State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("  icon only"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CIconButton(panel.get());
        // An empty text and a width of 26 leave little more than the 16-pixel icon.
        b->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 26, 24), panel.get(), 8);
        b->SetIcon(Glyph(QColor(220, 120, 30)));
        State(b, i);
    }
    return panel;
}

std::unique_ptr<QWidget> TranButtons() {
    std::unique_ptr<QWidget> panel(Panel(5));
    int y = 36;
    Caption(panel.get(), y, QStringLiteral("CTranBtn text"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CTranBtn(panel.get());
        b->Create(QStringLiteral("确定"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 80, 26), panel.get(), 1);
        b->SetIcon(QIcon(Res(QStringLiteral("Res/dialog/ok.png"))));
        State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("  grey icon"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CTranBtn(panel.get());
        b->Create(QStringLiteral("取消"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 80, 26), panel.get(), 2);
        // The picture file is the same as in the row above; the Grey argument is the difference
        // this row shows.
        b->SetIcon(QIcon(Res(QStringLiteral("Res/dialog/ok.png"))), CTranBtn::SecondIcon::Grey);
        State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("  bitmaps"));
    for (int i = 0; i < 4; ++i) {
        auto* b = new CTranBtn(panel.get());
        b->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(110 + i * 100, y, 80, 28), panel.get(), 3);
        b->SetBitmaps(Res(QStringLiteral("Res/dialog/btn_normal.png")), Res(QStringLiteral("Res/dialog/btn_over.png")),
                      Res(QStringLiteral("Res/dialog/btn_down.png")), QZ_RGB(255, 0, 255));
        State(b, i);
    }
    y += 36;
    Caption(panel.get(), y, QStringLiteral("  above, right"));
    // These two buttons compare alignments, not states, so the column heads do not apply to them.
    // They start 4 pixels higher and are 34 tall, which gives the first one room for an icon above
    // its text.
    for (int i = 0; i < 2; ++i) {
        auto* b = new CTranBtn(panel.get());
        b->Create(i == 0 ? QStringLiteral("上") : QStringLiteral("右侧"), qzui::WS_CHILD | qzui::WS_VISIBLE,
                  QRect(110 + i * 100, y - 4, 80, 34), panel.get(), 4);
        b->SetIcon(QIcon(Res(QStringLiteral("Res/dialog/ok.png"))));
        b->SetAlign(i == 0 ? CTranBtn::ST_ALIGN_VERT : CTranBtn::ST_ALIGN_HORIZ_RIGHT);
        b->SetTextCenter(i == 0);
    }
    // Placed by hand at x = 310, the third column, because the two buttons before it take the
    // first two.
    auto* kept = new CTranBtn(panel.get());
    kept->Create(QStringLiteral("kept"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(310, y, 80, 28), panel.get(), 5);
    kept->SetBitmaps(Res(QStringLiteral("Res/dialog/btn_normal.png")), Res(QStringLiteral("Res/dialog/btn_over.png")),
                     Res(QStringLiteral("Res/dialog/btn_down.png")), QZ_RGB(255, 0, 255));
    kept->SetAllwaysSelected(true, true);
    // Hovered after SetAllwaysSelected, so the shot shows the two conditions together.
    Hover(kept, QPoint(10, 10));
    y += 36;
    Caption(panel.get(), y, QStringLiteral("CHyperLink"));
    const QString texts[4] = {QStringLiteral("链接"), QStringLiteral("链接"), QStringLiteral("普通标签"),
                              QStringLiteral("可编辑")};
    // The columns here are four kinds of label, not the states in the heads: a link, the same link
    // hovered, a label with the link turned off, and an editable label, also hovered.
    for (int i = 0; i < 4; ++i) {
        auto* link = new CHyperLink(panel.get());
        link->Create(QRect(110 + i * 100, y + 2, 90, 20), panel.get());
        if (i == 2) link->SetHasLink(false);
        if (i == 3) {
            link->SetHasLink(false);
            link->SetEditLink(true);
            link->setGeometry(110 + i * 100, y, 90, 24);
        }
        link->SetLabel(texts[i]);
        // The size is given again after SetLabel, so the editable box ends up at 90 x 24 whatever
        // the label text does to it.
        if (i == 3) link->resize(90, 24);
        if (i == 1 || i == 3) Hover(link, QPoint(4, 4));
    }
    return panel;
}

}  // namespace

namespace winshots {

// The names identify the shots; the second member is the builder function, not a finished widget.
std::vector<Shot> ButtonShots() {
    return {{"buttons", Buttons}, {"tranbtn_hyperlink", TranButtons}};
}

}  // namespace winshots
