// The hyperlink label by its pixels and by what its receiver gets.
#include "DialogFixture.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"

namespace {

using namespace qzui;

// Records what a clicked label sends, so tests can compare the strings afterwards. The message
// parameters carry addresses of QString objects, so the text is copied out while the event is
// being handled and the lists do not depend on how long the sender's strings live.
class LinkReceiver : public QObject {
public:
    // Every event that AsMessage recognises is reported as handled, even when it is not a link
    // click and nothing is stored. Other events take the normal QObject route.
    bool event(QEvent* e) override {
        if (const auto* m = AsMessage(e)) {
            if (m->msg == QZ_MSG_LINK_CLICK) {
                itemData.push_back(*reinterpret_cast<const QString*>(m->wParam));
                labels.push_back(*reinterpret_cast<const QString*>(m->lParam));
            }
            return true;
        }
        return QObject::event(e);
    }
    QStringList itemData, labels;
};

class HyperLinks : public DialogFixture {
protected:
    // The white, filled parent matters to TextColour, which takes pure white to be background.
    void SetUp() override {
        DialogFixture::SetUp();
        LoadedSkin();
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        m_parent.setPalette(white);
        m_parent.setAutoFillBackground(true);
        m_parent.resize(200, 60);
        m_parent.show();
    }
    // The colour of the most saturated or darkest text pixel: the text's own colour.
    static QColor TextColour(const QImage& img) {
        QColor best(Qt::white);
        int bestScore = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = Pixel(img, x, y);
                // 765 is 3 * 255, so the first part measures darkness and the second rewards
                // strong colour. The link blue (7, 85, 165) scores 508 plus about 488, while its
                // half blend with white reaches only about 446. Antialiased glyph edges therefore
                // lose to fully covered pixels. Black scores 765 and still beats any grey.
                const int score = 765 - (c.red() + c.green() + c.blue()) + 2 * c.hsvSaturation();
                // Scores are never negative, so the first pixel that is not white beats the
                // initial -1. An image with no text at all gives back white.
                if (c != QColor(Qt::white) && score > bestScore) {
                    bestScore = score;
                    best = c;
                }
            }
        return best;
    }
    // A press alone counts as the click. The event loop is then run once so that a posted message
    // arrives before the caller looks at the receiver.
    static void Click(QWidget* w) {
        Mouse(w, QEvent::MouseButtonPress, {2, 2});
        QCoreApplication::processEvents();
    }
    // The labels are locals of the test bodies, so they are destroyed before this parent and
    // detach themselves from it. The parent never gets to delete a stack object.
    QWidget m_parent;
};

TEST_F(HyperLinks, LinkPixelsBlueThenOrangeThenBlackWithoutLink) {
    CHyperLink link;
    // Five pixels are too narrow for the text. SetLabel widens the control to its text width plus
    // 4, as the click test below checks.
    ASSERT_TRUE(link.Create(QRect(10, 10, 5, 24), &m_parent));
    link.SetLabel("MMMM");
    EXPECT_EQ(TextColour(Render(&link)), QColor(7, 85, 165));
    Enter(&link);
    EXPECT_EQ(TextColour(Render(&link)), QColor(255, 100, 0));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // The hover ends first, so the black seen next comes from the missing link and not from a
    // hover state.
    Leave(&link);
    link.SetHasLink(false);
    EXPECT_EQ(TextColour(Render(&link)), QColor(0, 0, 0));
    EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);
    link.SetEditLink(true);  // the editable look has the hand too
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(HyperLinks, LinkTextColourCountsOnlyForAPlainLabel) {
    CHyperLink link;
    link.Create(QRect(10, 10, 5, 24), &m_parent);
    link.SetLabel("MMMM");
    link.SetLinkTextColor(QZ_RGB(0, 160, 0), QZ_RGB(160, 0, 160));
    EXPECT_EQ(TextColour(Render(&link)), QColor(7, 85, 165));
    link.SetHasLink(false);
    // The colours are set again after the link is switched off. The test thus leaves open whether
    // the values given in link mode were remembered.
    link.SetLinkTextColor(QZ_RGB(0, 160, 0), QZ_RGB(160, 0, 160));
    EXPECT_EQ(TextColour(Render(&link)), QColor(0, 160, 0));
    Enter(&link);  // no hover change
    EXPECT_EQ(TextColour(Render(&link)), QColor(0, 160, 0));
    // The mouse is still over the label here, so the new plain colour must show while hovered too.
    link.SetTextColor(QZ_RGB(160, 0, 0));
    EXPECT_EQ(TextColour(Render(&link)), QColor(160, 0, 0));
}

TEST_F(HyperLinks, ClicksReachTheReceiverWithTheItemData) {
    LinkReceiver receiver;
    CHyperLink link;
    link.Create(QRect(10, 10, 5, 24), &m_parent);
    link.SetLabel(" Tag ");
    EXPECT_EQ(link.GetLabel(), "Tag");
    EXPECT_EQ(link.width(), link.GetTextWidth() + 4);

    // A number is kept as its decimal text: 42 arrives as "42", just as SetDocID("42") does, and
    // -7 reads back as "-7".
    EXPECT_TRUE(link.SetItemData(42));
    Click(&link);  // no receiver: nothing posted
    EXPECT_TRUE(receiver.itemData.isEmpty());
    link.SetRcvMsgWnd(&receiver);
    Click(&link);
    link.SetDocID("42");
    Click(&link);
    // This has to stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(receiver.itemData.size(), 2);
    EXPECT_EQ(receiver.itemData[0], "42");
    EXPECT_EQ(receiver.itemData[1], "42");
    EXPECT_EQ(receiver.labels[0], "Tag");
    EXPECT_TRUE(link.SetItemData(-7));
    EXPECT_EQ(link.GetDocID(), "-7");

    // Without a link a press sends nothing, so the count stays at the two earlier clicks.
    link.SetHasLink(false);
    Click(&link);
    EXPECT_EQ(receiver.itemData.size(), 2);
}

TEST_F(HyperLinks, EditLookFramedWhileHoveredAndTextFromX3) {
    CHyperLink link;
    link.Create(QRect(10, 10, 80, 24), &m_parent);
    link.SetHasLink(false);
    link.SetEditLink(true);
    link.setText("MMMM");
    // The expected frame colour is read from the loaded skin, so this test follows the skin's
    // value.
    const QColor board = QZColorToQColor(CQZSkin::GetInstance()->m_clrFrameBoard);
    QImage shot = Render(&link);
    EXPECT_NE(Pixel(shot, 40, 0), board);
    // Columns are scanned from the left until one holds a dark pixel. If nothing is drawn the
    // value stays -1 and the lower bound below fails. The upper bound leaves room for the glyph's
    // own left bearing after x = 3.
    int firstInk = -1;
    for (int x = 0; x < shot.width() && firstInk < 0; ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (qGray(shot.pixel(x, y)) < 128) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 3);
    EXPECT_LT(firstInk, 8);
    Enter(&link);
    shot = Render(&link);
    // One point on each side of the 80 by 24 control: top, bottom (24 - 1), left and right (80 -
    // 1).
    for (QPoint p : {QPoint(40, 0), QPoint(40, 23), QPoint(0, 12), QPoint(79, 12)}) EXPECT_EQ(Pixel(shot, p.x(), p.y()), board);
    Leave(&link);
    EXPECT_NE(Pixel(Render(&link), 40, 0), board);
}

TEST_F(HyperLinks, TooltipCentreFontAndWidth) {
    CHyperLink link;
    link.Create(QRect(10, 10, 120, 24), &m_parent);
    link.SetTooltipText(QString(), 1);
    EXPECT_TRUE(link.toolTip().isEmpty());
    link.SetTooltipText(7, 1);  // no string resources
    EXPECT_TRUE(link.toolTip().isEmpty());
    link.ActivateTooltip(true);  // no tool yet
    EXPECT_TRUE(link.toolTip().isEmpty());
    // The second argument says whether the tip is active. With 0 the text is stored but stays
    // hidden until ActivateTooltip(true).
    link.SetTooltipText("Open the tag", 0);
    EXPECT_TRUE(link.toolTip().isEmpty());
    link.ActivateTooltip(true);
    EXPECT_EQ(link.toolTip(), "Open the tag");
    // An empty text neither replaces nor hides the tip that is already there.
    link.SetTooltipText(QString(), 0);
    EXPECT_EQ(link.toolTip(), "Open the tag");

    auto big = std::make_shared<QFont>(link.LabelFont());
    big->setPixelSize(20);
    link.SetFont(big, false);
    link.setText("MM");
    QImage shot = Render(&link);
    EXPECT_EQ(link.GetTextWidth(), QFontMetrics(*big).horizontalAdvance("MM"));
    link.SetDrawCenter(true);
    shot = Render(&link);
    int first = -1, last = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (qGray(shot.pixel(x, y)) < 200) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    // The middle of the inked columns must lie near half of the 120 pixel width. The tolerance
    // covers glyph bearings and integer division.
    EXPECT_NEAR((first + last) / 2, 60, 3);
}

}  // namespace
