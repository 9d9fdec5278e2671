// The corner notice strip: layout of its labels, its height by text width, the close
// request, its colour and picture.
#include "DialogFixture.h"
#include "qzui/LeftTopMsgWnd.h"
#include "qzui/WndMsg.h"

namespace {

// Checks a notice strip made of a warning picture, a message label and a close link. The fixture
// saves a red 16 by 16 picture before it loads the skin and shows a parent window that also plays
// the owner. Tests create a strip on that parent and examine label geometry, GetHeight() or
// rendered pixels. A click reaches the owner in two posted steps, from label to strip and from
// strip to owner, so events must be processed before the recorded messages are read.
class NoticeProbe : public CLeftTopMsgWnd {
public:
    using CLeftTopMsgWnd::m_linkClose;
    using CLeftTopMsgWnd::m_linkMsg;
};

// Counts the messages a window receives.
class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        // Messages are recorded and consumed; other events go on to QWidget so that the window
        // still shows and resizes normally.
        if (const auto* m = qzui::AsMessage(e)) {
            messages.push_back({m->msg, m->wParam, m->lParam});
            return true;
        }
        return QWidget::event(e);
    }
    struct Msg {
        uint32_t msg;
        uintptr_t w;
        intptr_t l;
    };
    std::vector<Msg> messages;
};

class Notice : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        QImage warning(16, 16, QImage::Format_ARGB32);
        warning.fill(QColor(250, 0, 0));
        QDir().mkpath(Path("Res/IM"));
        ASSERT_TRUE(warning.save(Path("Res/IM/warning.png")));
        LoadedSkin();
        m_parent.resize(400, 300);
        m_parent.show();
    }
    // The test owns the strip and destroys it before the fixture's m_parent goes.
    std::unique_ptr<NoticeProbe> Strip(int width = 300) {
        auto strip = std::make_unique<NoticeProbe>();
        EXPECT_TRUE(strip->Create(&m_parent, QRect(0, 0, width, 20)));
        return strip;
    }
    static void Click(QWidget* w) {
        Mouse(w, QEvent::MouseButtonPress, {2, 2});
        Mouse(w, QEvent::MouseButtonRelease, {2, 2});
        // The click is posted to the strip, the close request from there to the owner.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    Owner m_parent;
};

TEST_F(Notice, LabelsAreLaidOutAlongTheStrip) {
    auto strip = Strip(300);
    // For a strip 300 wide the close link starts 18 pixels before the right end. The message label
    // runs from 20 to 280, which leaves 20 pixels free on either side.
    EXPECT_EQ(strip->m_linkClose.x(), 282);
    EXPECT_EQ(strip->m_linkClose.y(), 2);
    EXPECT_EQ(strip->m_linkClose.GetLabel(), QString("×"));
    EXPECT_TRUE(strip->m_linkClose.HasLink());
    EXPECT_TRUE(strip->m_linkClose.LabelFont().bold());
    EXPECT_FALSE(strip->m_linkMsg.HasLink());
    EXPECT_EQ(strip->m_linkMsg.geometry(), QRect(20, 2, 260, 16));
    EXPECT_EQ(strip->GetHeight(), 20);
}

TEST_F(Notice, HeightByTextWidth) {
    auto strip = Strip(300);
    const QString text = "A notice about the conversation";
    strip->SetWndMsg(text);
    const int w = strip->m_linkMsg.GetTextWidth();
    EXPECT_EQ(w, QFontMetrics(strip->m_linkMsg.LabelFont()).horizontalAdvance(text));
    // Greater than the parent's client width minus 10 needs two lines.
    m_parent.resize(w + 10, 300);
    // At w + 10 the room is exactly w. The text is not wider than that, so one line is enough.
    strip->SetWndMsg(text);
    EXPECT_EQ(strip->GetHeight(), 20);
    // One pixel less leaves w - 1, and the text now needs the second line.
    m_parent.resize(w + 9, 300);
    strip->SetWndMsg(text);
    EXPECT_EQ(strip->GetHeight(), 35);
    EXPECT_EQ(strip->m_linkMsg.geometry(), QRect(20, 2, 260, 35));
    EXPECT_EQ(strip->height(), 20);  // the owner sizes the strip
}

TEST_F(Notice, OnlyTheCloseLinkAsksTheOwnerToClose) {
    auto strip = Strip();
    strip->SetWndMsg("Notice");
    Click(&strip->m_linkClose);  // no owner yet
    EXPECT_TRUE(m_parent.messages.empty());

    strip->SetParentWnd(&m_parent);
    Click(&strip->m_linkMsg);  // not a link
    EXPECT_TRUE(m_parent.messages.empty());

    // A message that reads "×" is still not the close link.
    strip->m_linkMsg.SetHasLink(true);
    // The strip now does receive this label's clicks, so it has to tell the two links apart by
    // something other than their text.
    strip->m_linkMsg.SetRcvMsgWnd(strip.get());
    strip->SetWndMsg(QString("×"));
    Click(&strip->m_linkMsg);
    EXPECT_TRUE(m_parent.messages.empty());

    Click(&strip->m_linkClose);
    ASSERT_EQ(m_parent.messages.size(), 1u);
    // Both parameters are zero, so the owner learns only that a close is wanted.
    EXPECT_EQ(m_parent.messages[0].msg, 1148u);
    EXPECT_EQ(m_parent.messages[0].w, 0u);
    EXPECT_EQ(m_parent.messages[0].l, 0);
}

TEST_F(Notice, PaintsItsColourAndTheWarningPicture) {
    auto strip = Strip();
    const QImage image = Render(strip.get());
    EXPECT_EQ(Pixel(image, 100, 1), QColor(0xD3, 0xEA, 0xF6));
    EXPECT_EQ(Pixel(image, 1, 1), QColor(0xD3, 0xEA, 0xF6));
    // The picture sits at (2, 2) and is 16 pixels wide and high, so 17 is its last row and column
    // and 18 is background again.
    EXPECT_EQ(Pixel(image, 2, 2), QColor(250, 0, 0));
    EXPECT_EQ(Pixel(image, 17, 17), QColor(250, 0, 0));
    EXPECT_EQ(Pixel(image, 18, 18), QColor(0xD3, 0xEA, 0xF6));
}

TEST_F(Notice, AMissingPictureDrawsOnlyTheColour) {
    // Removed after the skin was loaded but before the strip exists. Pixel (5, 5) would lie inside
    // the picture.
    QFile::remove(Path("Res/IM/warning.png"));
    auto strip = Strip();
    EXPECT_EQ(Pixel(Render(strip.get()), 5, 5), QColor(0xD3, 0xEA, 0xF6));
}

}  // namespace
