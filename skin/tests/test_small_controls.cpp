// The small skinned controls: what their receivers get, their pictures and their frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include <utility>
#include <vector>

#include "CaptionProbe.h"
#include "MsgReceiver.h"
#include "SkinFixture.h"
#include "qzui/WndMsg.h"
#include "skin/SmallControls.h"

namespace {

using Msgs = std::vector<std::pair<uint32_t, uintptr_t>>;

// The messages a receiver got, with their first parameters.
Msgs Got(const MsgReceiver& r) {
    Msgs out;
    // The receiver keeps messages and parameters in two lists that run in step; the index pairs
    // them.
    for (size_t i = 0; i < r.messages.size(); ++i) out.emplace_back(r.messages[i], r.wParams[i]);
    return out;
}
using Receiver = MsgReceiver;

// The controls post their messages, so these arrive only when the event queue is run. Without this
// call a receiver's list would still be empty when it is compared.
void Flush() { QCoreApplication::sendPostedEvents(); }

class SmallControls : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        // The values are RRGGBB in hex: 10A040 is the QColor(0x10, 0xA0, 0x40) that the frame
        // tests look for. The text is written before Loaded() so that the skin has it to read.
        Write("skin/blue/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"btn.frame\" value=\"10A040\"/>"
              "<color name=\"docshelf.btn.active\" value=\"C0D0FF\"/>"
              "<color name=\"docshelf.btn.normal\" value=\"EEEEEE\"/></Colors></GlobalSkinInfo>");
        Loaded();
        QZ_Base::SetAppPath((m_root + u'/').toStdU16String());
    }
    void WriteCancelIcon() const { Picture("Res/DOCSHELF/Cancel.ico", QColor(200, 0, 0), 16); }
    // grab() draws a widget that was never shown, so most tests here need no visible window. The
    // fixed format leaves no alpha to disturb the pixel comparisons.
    static QImage Shot(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(SmallControls, CheckBoxClicksReportByTheirOrigin) {
    constexpr uintptr_t kId = 1234;
    constexpr uint32_t kBox = skin::WM_CHECKBOXEX_BOX, kCmd = qzui::WM_COMMAND;
    struct Case {
        const char* name;
        bool whole;
        bool receiver;
        int x;          // -1: Space on the keyboard
        bool toggles;
        Msgs toReceiver;
        Msgs toParent;
    };
    // With whole off, the box toggles and sends kBox, while the label only sends kCmd with the
    // control's id. With whole on, either place toggles and sends both, kBox first. Space acts
    // like a click on the box. The parent hears something in one row only: whole on and no
    // receiver set.
    const std::vector<Case> cases = {
        {"box", false, true, 5, true, {{kBox, 0}}, {}},
        {"label", false, true, 60, false, {{kCmd, kId}}, {}},
        {"box without receiver", false, false, 5, true, {}, {}},
        {"label without receiver", false, false, 60, false, {}, {}},
        {"whole, label", true, true, 60, true, {{kBox, 0}, {kCmd, kId}}, {}},
        {"whole, box", true, true, 5, true, {{kBox, 0}, {kCmd, kId}}, {}},
        {"whole without receiver", true, false, 60, true, {}, {{kCmd, kId}}},
        {"space", false, true, -1, true, {{kBox, 0}}, {}},
        {"space, whole", true, true, -1, true, {{kBox, 0}, {kCmd, kId}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are new for each case, so no message carries over. The parent owns the check box
        // and deletes it at the end of the round.
        Receiver parent, receiver;
        auto* box = new CCheckBoxEx(&parent);
        box->setText("Remember me");
        box->setGeometry(0, 0, 150, 20);
        qzui::SetDlgCtrlID(box, int(kId));
        box->m_bWholeClick = c.whole ? 1 : 0;
        if (c.receiver) box->SetRcvMsgWnd(&receiver);
        parent.show();
        if (c.x < 0)
            QTest::keyClick(box, Qt::Key_Space);
        else
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 10));
        Flush();
        EXPECT_EQ(box->isChecked(), c.toggles);
        // The lists are compared in full, so the order of the messages and any extra one count as
        // well.
        EXPECT_EQ(Got(receiver), c.toReceiver);
        EXPECT_EQ(Got(parent), c.toParent);
    }
}

TEST_F(SmallControls, CheckBoxDrawsItsLabelBlackOrGrey) {
    QWidget parent;
    auto* box = new CCheckBoxEx(&parent);
    box->setText("WWWWWWWW");
    box->setGeometry(0, 0, 150, 20);
    // Gives the smallest red + green + blue sum, from 0 for black to 765 for white. It starts at x
    // = 20 to leave out the box, whose own dark lines would hide the colour of the label.
    auto darkest = [](const QImage& img) {
        int best = 255 * 3;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 20; x < img.width(); ++x) {
                const QColor c(img.pixel(x, y));
                best = std::min(best, c.red() + c.green() + c.blue());
            }
        return best;
    };
    EXPECT_LT(darkest(Shot(box)), 60);
    box->setEnabled(false);
    // A sum of 360 means an average of 120 for each channel, so no pixel of a disabled label may
    // come near black.
    EXPECT_GE(darkest(Shot(box)), 3 * 120);
}

TEST_F(SmallControls, EditExCancelAreaSendsOnlyInsideIt) {
    WriteCancelIcon();
    // The edit is 150 wide, so these are x = 140, 148 and 129: on the cancel area, too close to
    // the right edge, and left of the area. Only the first may send.
    for (auto [fromRight, sends] : {std::pair{10, true}, std::pair{2, false}, std::pair{21, false}}) {
        SCOPED_TRACE(fromRight);
        Receiver receiver;
        CEditEx edit;
        edit.resize(150, 22);
        edit.SetHasCancel(true);
        EXPECT_FALSE(edit.CancelIcon().isNull());
        edit.SetRcvMsgWnd(&receiver);
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(150 - fromRight, 8));
        // The pressed state follows the mouse button anywhere in the control, also for the two
        // presses that send nothing.
        EXPECT_TRUE(edit.IsPressed());
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(150 - fromRight, 8));
        EXPECT_FALSE(edit.IsPressed());
        Flush();
        EXPECT_EQ(Got(receiver), (sends ? Msgs{{skin::WM_EDITEX_CANCEL, 0}} : Msgs{}));
    }
    CEditEx off;
    off.SetHasCancel(false);
    EXPECT_FALSE(off.HasCancel());
}

TEST_F(SmallControls, EditExPostsOneMessagePerCharacter) {
    Receiver receiver;
    CEditEx edit;
    edit.SetRcvMsgWnd(&receiver);
    QTest::keyClicks(&edit, "ab");
    QTest::keyClick(&edit, Qt::Key_Left);  // no character
    Flush();
    // The parameter is 0 and not the character typed, so a receiver that wants the text has to ask
    // the control for it.
    EXPECT_EQ(Got(receiver), (Msgs{{skin::WM_EDITEX_CHAR, 0}, {skin::WM_EDITEX_CHAR, 0}}));
    EXPECT_EQ(edit.text(), "ab");
}

TEST_F(SmallControls, EditExFourCharactersAreRefused) {
    // True means refused. One of > < ' | is enough, alone or inside other text; blanks and empty
    // text pass.
    for (auto [text, illegal] : {std::pair{"a>b", true}, std::pair{"<", true}, std::pair{"it's", true},
                                 std::pair{"a|b", true}, std::pair{"a;b", false}, std::pair{"a*b", false},
                                 std::pair{"a-b", false}, std::pair{"   ", false}, std::pair{"", false},
                                 std::pair{"ordinary text", false}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CEditEx::DetectionIllegalCharacters(QString::fromUtf8(text)), illegal);
    }
}

TEST_F(SmallControls, StretchedBackgroundTilesTheMiddle) {
    // Each piece is target x, source x and width. The ends are 3 wide, which leaves 34 of the 40
    // to repeat and 194 of the 200 to fill: five full tiles make 170, and a last one of 24 starts
    // at 3 + 170 = 173.
    const std::vector<QZBkPiece> pieces = CEditEx::StretchPieces(40, 200);
    std::vector<QZBkPiece> expected{{0, 0, 3}};
    for (int i = 0; i < 5; ++i) expected.push_back({3 + 34 * i, 3, 34});
    expected.push_back({173, 3, 24});
    expected.push_back({197, 37, 3});
    EXPECT_EQ(pieces, expected);
    // Two ends of 3 use up all 6 pixels, so there is nothing to repeat and the list is empty, not
    // a pair of ends.
    EXPECT_TRUE(CEditEx::StretchPieces(6, 200).empty());  // no middle part
    // For a target narrower than the picture the middle is a single shortened tile, 20 - 6 = 14
    // wide.
    EXPECT_EQ(CEditEx::StretchPieces(40, 20), (std::vector<QZBkPiece>{{0, 0, 3}, {3, 3, 14}, {17, 37, 3}}));
}

TEST_F(SmallControls, EditExDrawsItsFrameAndFitsToItsBackground) {
    QWidget parent;
    auto* edit = new CEditEx(&parent);
    edit->setGeometry(0, 0, 120, 24);
    QImage shot = Shot(edit);
    EXPECT_EQ(QColor(shot.pixel(0, 10)), QColor(0x10, 0xA0, 0x40));
    // The frame is two pixels thick: columns 0 and 1 here, and row 22 of 24 at the bottom.
    EXPECT_EQ(QColor(shot.pixel(1, 10)), QColor(0x10, 0xA0, 0x40));
    EXPECT_EQ(QColor(shot.pixel(60, 22)), QColor(0x10, 0xA0, 0x40));

    // A background picture of its own size: the control takes it.
    QImage bk(40, 18, QImage::Format_RGB32);
    bk.fill(QColor(250, 240, 200));
    ASSERT_TRUE(bk.save(Path("bk.png")));
    edit->InitBkImage(Path("bk.png"));
    // The picture is drawn before each size check, so the test asks for the new size only after a
    // paint and not straight after InitBkImage.
    shot = Shot(edit);
    EXPECT_EQ(edit->size(), QSize(40, 18));

    // Stretched: the height only.
    edit->resize(200, 30);
    edit->SetStretchMode(true);
    shot = Shot(edit);
    EXPECT_EQ(edit->size(), QSize(200, 18));
    // x = 150 lies far beyond the picture's own 40 pixels, so this colour can come only from the
    // repeated middle part.
    EXPECT_EQ(QColor(Shot(edit).pixel(150, 9)), QColor(250, 240, 200));

    // A picture that cannot be read: frame and default background.
    edit->InitBkImage(Path("missing.png"));
    edit->resize(100, 24);
    shot = Shot(edit);
    // Stretch mode is still on, but without a readable picture there is no height to take over, so
    // the size just set must stay.
    EXPECT_EQ(edit->size(), QSize(100, 24));
    EXPECT_EQ(QColor(shot.pixel(0, 10)), QColor(0x10, 0xA0, 0x40));
}

// Counts the paints of an image button.
class CountingImageButton : public CImageButton {
public:
    using CImageButton::CImageButton;
    // A grab() paints through the same handler, so the count must be set to 0 after the last Shot
    // and before anything is measured.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        CImageButton::paintEvent(e);
    }
};

TEST_F(SmallControls, ImageButtonFramesAndSelection) {
    QImage pic(30, 30, QImage::Format_RGB32);
    pic.fill(QColor(0, 0, 200));
    ASSERT_TRUE(pic.save(Path("face.png")));
    QWidget parent;
    auto* button = new CountingImageButton(&parent);
    button->setGeometry(0, 0, 40, 40);
    button->SetButtonImage(Path("face.png"));
    // The frame takes the outer two pixels and the picture starts farther in, so the column at x =
    // 2 shows neither the frame nor the blue of the picture.
    button->SetPicDefrect(4);
    QImage shot = Shot(button);
    const QColor def(241, 249, 255);
    for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(39, 20), QPoint(38, 20), QPoint(20, 39)})
        EXPECT_EQ(QColor(shot.pixel(p)), def) << p.x() << "," << p.y();
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(0, 0, 200));
    EXPECT_NE(QColor(shot.pixel(2, 20)), QColor(0, 0, 200));  // the inset

    button->SetFrameColor(QZ_RGB(255, 0, 0));
    button->SetSelectedFrameColor(QZ_RGB(0, 255, 0));
    button->SetSelected(1);
    shot = Shot(button);
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(0, 255, 0));
    button->SetSelected(0);
    EXPECT_EQ(QColor(Shot(button).pixel(1, 1)), QColor(255, 0, 0));

    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Paints still waiting from showing the window are used up here; otherwise they would be
    // counted after the reset below.
    QApplication::processEvents();
    QApplication::processEvents();
    button->paints = 0;
    button->SetSelected(0);  // unchanged: nothing drawn
    QApplication::processEvents();
    EXPECT_EQ(button->paints, 0);
    button->SetSelected(1);
    QApplication::processEvents();
    EXPECT_EQ(button->paints, 1);

    // No picture: only the frame.
    button->SetButtonImage(Path("missing.png"));
    shot = Shot(button);
    // The button is still selected, so the frame keeps the selected colour while the former
    // picture is gone.
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(0, 255, 0));
    EXPECT_NE(QColor(shot.pixel(20, 20)), QColor(0, 0, 200));
}

TEST_F(SmallControls, ImageButtonDoubleClickReachesTheParentOnlyWhenAsked) {
    for (bool asked : {false, true}) {
        Receiver parent;
        auto* button = new CImageButton(&parent);
        button->setGeometry(0, 0, 20, 20);
        button->SetParentNeedDBClickMsg(asked);
        QTest::mouseDClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        Flush();
        // QTest's double click also sends ordinary presses and releases, so only the double-click
        // messages are counted and not the length of the list.
        EXPECT_EQ(std::count(parent.messages.begin(), parent.messages.end(), skin::WM_LBUTTONDBLCLK), asked ? 1 : 0);
    }
}

TEST_F(SmallControls, PictureWithoutAFileIsEmptyAndAPngHasItsPixelSize) {
    CPicture pic;
    EXPECT_EQ(pic._GetWidth(), 0);
    EXPECT_EQ(pic._GetHeight(), 0);
    EXPECT_EQ(pic._GetHandle(), nullptr);
    EXPECT_EQ(pic._GetDC(), nullptr);
    QImage target(10, 10, QImage::Format_RGB32);
    QPainter p(&target);
    // DrawPicture returns 0 when nothing is loaded and 1 once it has drawn, as the call further
    // down shows.
    EXPECT_EQ(pic.DrawPicture(&p, 0, 0, -1, -1), 0);
    EXPECT_EQ(pic.LoadPicture(QString()), nullptr);
    EXPECT_EQ(pic.LoadPicture(Path("missing.png")), nullptr);

    QImage img(37, 21, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(Path("p.png")));
    // The bytes start like a PNG but cannot be decoded, so this tests a file that exists and
    // fails, unlike missing.png.
    Write("broken.png", "\x89PNG not really");
    // Given a painter, LoadPicture also draws at once: the target is green before DrawPicture has
    // been called for this picture.
    ASSERT_NE(pic.LoadPicture(Path("p.png"), &p), nullptr);
    EXPECT_EQ(pic._GetWidth(), 37);
    EXPECT_EQ(pic._GetHeight(), 21);
    EXPECT_EQ(QColor(target.pixel(5, 5)), QColor(Qt::green));
    EXPECT_EQ(pic.DrawPicture(&p, 0, 0, 5, 5), 1);
    EXPECT_EQ(pic.LoadPicture(Path("broken.png")), nullptr);  // the old picture is gone too
    EXPECT_EQ(pic._GetWidth(), 0);
    // A picture whose suffix names another format is still read by its content.
    ASSERT_TRUE(img.save(Path("named.jpg"), "PNG"));
    // This also shows that the same object can load again after a failed load.
    ASSERT_NE(pic.LoadPicture(Path("named.jpg")), nullptr);
    EXPECT_EQ(pic._GetWidth(), 37);
}

TEST_F(SmallControls, ListButtonColoursFollowItsState) {
    QWidget parent;
    auto* button = new CListButton(&parent);
    button->setGeometry(0, 0, 100, 24);
    button->setText("Documents");
    QImage shot = Shot(button);
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::white));
    // x = 95 is close to the right end, clear of the caption, so this is the background; the
    // corner pixel checked above belongs to the white edge.
    EXPECT_EQ(QColor(shot.pixel(95, 12)), QColor(0xEE, 0xEE, 0xEE));
    button->SetActive(1);
    shot = Shot(button);
    EXPECT_EQ(QColor(shot.pixel(95, 12)), QColor(0xC0, 0xD0, 0xFF));
    bool blue = false;
    for (int x = 10; x < 80 && !blue; ++x)
        for (int y = 0; y < 24 && !blue; ++y) {
            const QColor c(shot.pixel(x, y));
            // The active background C0D0FF is blue as well, but its red is 192. The limit of 80 on
            // red lets only the text match.
            blue = c.blue() > 150 && c.red() < 80;
        }
    EXPECT_TRUE(blue);  // the active text colour
}

TEST_F(SmallControls, RadioButtonShowsItsCheckState) {
    QWidget parent;
    auto* a = new CRadioButton(&parent);
    a->setGeometry(0, 0, 100, 20);
    a->setText("One");
    const QImage off = Shot(a);
    a->setChecked(true);
    const QImage on = Shot(a);
    // Only the left 16 columns are compared, so the difference has to come from the round mark and
    // not from the text.
    EXPECT_NE(off.copy(0, 0, 16, 20), on.copy(0, 0, 16, 20));
}

}  // namespace

TEST_F(SmallControls, CaptionsShowTheirMnemonicUnderlinedAndAltKeyPressesThem) {
    QWidget window;
    window.resize(200, 90);
    auto* box = new CCheckBoxEx(&window);
    box->setText(QStringLiteral("自动登录(&A)"));
    box->setGeometry(0, 0, 150, 20);
    auto* radio = new CRadioButton(&window);
    radio->setText(QStringLiteral("离开(&L)"));
    radio->setGeometry(0, 30, 150, 20);
    auto* list = new CListButton(&window);
    // "&&" stands for a plain ampersand, so the D after it is no mnemonic; the one in the brackets
    // is.
    list->setText(QStringLiteral("R&&D 文档(&D)"));
    list->setGeometry(0, 60, 150, 20);
    const struct {
        QAbstractButton* button;
        QString shown, underlined;
        Qt::Key key;
    } cases[] = {
        {box, QStringLiteral("自动登录(A)"), QStringLiteral("A"), Qt::Key_A},
        {radio, QStringLiteral("离开(L)"), QStringLiteral("L"), Qt::Key_L},
        {list, QStringLiteral("R&D 文档(D)"), QStringLiteral("D"), Qt::Key_D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(qztest::DrawnText(*c.button), c.shown);
        EXPECT_EQ(qztest::UnderlinedText(*c.button), c.underlined);
        // Exactly one click matters for the checks after the loop: a second one would clear the
        // check box again.
        EXPECT_EQ(qztest::AltKeyClicks(*c.button, c.key), 1);
    }
    // The mnemonic toggles the box and checks the radio button, as a click does.
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(radio->isChecked());
}
