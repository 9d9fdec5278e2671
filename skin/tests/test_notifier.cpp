// The pop-up notice: the slide by taskbar side with manual timer ticks, Show in each state,
// closing, the click on the text, the title band.
#include <QTest>

#include "SkinFixture.h"
#include "skin/TaskbarNotifier.h"

namespace {

using Slide = CNotifierSlide;

// One taskbar side with the values Show must derive from it. The side is where the work area falls
// short of the screen. The notice is 250 by 120 and moves 2 pixels a step, so a vertical slide
// takes 60 steps and a horizontal one 125.
struct SlideCase {
    const char* side;
    QRect work;
    int direction, steps;
    uint32_t period;
    QPoint start, fullyIn;
};

TEST(NotifierSlide, SlidesInFromTheTaskbarSideStepByStep) {
    const QSize screen(1024, 768);
    // The period is the slide time divided by the steps: 500 / 60 gives 8 and 500 / 125 gives 4.
    // For the bottom side the notice starts at the work area's lower edge, 728, and ends one
    // height above it, 608.
    const SlideCase cases[] = {
        {"bottom", QRect(0, 0, 1024, 728), Slide::FromBottom, 60, 8, {774, 728}, {774, 608}},
        {"right", QRect(0, 0, 900, 768), Slide::FromRight, 125, 4, {900, 648}, {650, 648}},
        {"left", QRect(124, 0, 900, 768), Slide::FromLeft, 125, 4, {-126, 648}, {124, 648}},
        {"top", QRect(0, 40, 1024, 728), Slide::FromTop, 60, 8, {774, -80}, {774, 40}},
    };
    for (const SlideCase& c : cases) {
        Slide s;
        s.Show(500, 3000, 500, c.work, screen);
        EXPECT_EQ(s.direction, c.direction) << c.side;
        EXPECT_EQ(s.steps, c.steps) << c.side;
        EXPECT_EQ(s.timer, 1) << c.side;
        EXPECT_EQ(s.period, c.period) << c.side;
        EXPECT_EQ(s.hidePeriod, c.period) << c.side;
        EXPECT_EQ(s.current, c.start) << c.side;
        EXPECT_FALSE(s.placed) << c.side;
        // These ticks cover the whole distance, yet the state is still SlidingIn after the last of
        // them. It takes one further tick to begin the stay.
        for (int i = 0; i < c.steps; ++i) {
            s.Tick(1);
            ASSERT_EQ(s.state, Slide::SlidingIn) << c.side << " tick " << i;
        }
        EXPECT_EQ(s.current, c.fullyIn) << c.side;
        s.Tick(1);  // fully in: the stay begins
        EXPECT_EQ(s.state, Slide::Staying) << c.side;
        EXPECT_EQ(s.timer, 2) << c.side;
        EXPECT_EQ(s.period, 3000u) << c.side;
        EXPECT_EQ(s.current, c.fullyIn) << c.side;
        s.Tick(1);  // timer 1 no longer runs
        EXPECT_EQ(s.current, c.fullyIn) << c.side;
        // Timer 2 ends the stay and starts timer 3, whose first tick closes the notice at once.
        // There is no slide back out.
        s.Tick(2);
        EXPECT_EQ(s.state, Slide::Hiding) << c.side;
        EXPECT_EQ(s.timer, 3) << c.side;
        s.Tick(3);
        EXPECT_EQ(s.state, Slide::Hidden) << c.side;
        EXPECT_TRUE(s.closed) << c.side;
        EXPECT_EQ(s.timer, 0) << c.side;
    }
}

TEST(NotifierSlide, ShowInEachStateAndNoBusyTimer) {
    const QRect work(0, 0, 1024, 728);
    const QSize screen(1024, 768);
    Slide s;
    s.Show(0, 100, 0, work, screen);
    EXPECT_EQ(s.period, 1u);  // 0 ÷ 60 would be a busy timer
    EXPECT_EQ(s.hidePeriod, 1u);

    s = Slide();
    s.Show(500, 3000, 500, work, screen);
    // Ten ticks put the notice 20 pixels on its way, so a Show that began again from the edge
    // would be seen as a jump in the position.
    for (int i = 0; i < 10; ++i) s.Tick(1);
    const QPoint midway = s.current;
    s.Show(500, 3000, 500, work, screen);  // sliding in: nothing changes
    EXPECT_EQ(s.current, midway);
    EXPECT_EQ(s.timer, 1);

    while (s.state != Slide::Staying) s.Tick(1);
    s.Show(500, 7000, 500, work, screen);  // staying: the stay starts again, no move
    EXPECT_EQ(s.timer, 2);
    EXPECT_EQ(s.period, 7000u);
    EXPECT_EQ(s.current, QPoint(774, 608));

    s.Tick(2);
    ASSERT_EQ(s.state, Slide::Hiding);
    // The position is displaced by hand so that the last check can tell whether Show really puts
    // the notice back to its fully-in place.
    s.current = QPoint(774, 650);  // as if moved
    s.Show(500, 5000, 500, work, screen);  // waiting to close: the full stay again, fully in
    EXPECT_EQ(s.timer, 2);
    EXPECT_EQ(s.period, 5000u);
    EXPECT_EQ(s.current, QPoint(774, 608));
}

// Counts 1147 messages and keeps the record copies they carry.
class Receiver : public QObject {
public:
    // The two vectors grow together: entry i of each belongs to the same message.
    std::vector<CTaskbarNotifier*> from;
    std::vector<QString> titles;

protected:
    bool event(QEvent* e) override {
        // AsClick gives null for events of another kind, and those go on to QObject.
        if (const auto* c = CTaskbarNotifier::AsClick(e)) {
            // The message carries the sender's address as a number. The tests compare it and do
            // not use the object through it.
            from.push_back(reinterpret_cast<CTaskbarNotifier*>(c->wParam));
            titles.push_back(c->record.strTitle);
            return true;
        }
        return QObject::event(e);
    }
};

class Notifier : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        Loaded();
        m_owner.resize(100, 100);
        m_notifier = std::make_unique<CTaskbarNotifier>();
        // With manual timers nothing moves until a test calls FireTimer, so the states do not
        // depend on real time.
        m_notifier->SetManualTimers(true);
        // A fixed screen with 40 pixels missing at the bottom makes the expected positions the
        // same on any machine.
        m_notifier->SetScreenSource([] { return std::pair{QRect(0, 0, 1024, 728), QSize(1024, 768)}; });
        tagNotifier n;
        n.nID = 321;
        n.strTitle = "Ann";
        n.pRcvWnd = &m_receiver;
        // The record is set before Create; its nID, 321, is expected as the control id of the text
        // field.
        m_notifier->SetNotifier(n);
        ASSERT_TRUE(m_notifier->Create(&m_owner));
    }
    void TearDown() override {
        // The window goes first, while the owner and the receiver it was given still exist.
        m_notifier.reset();
        SkinFixture::TearDown();
    }
    // Fires whichever timer is running until the notice is fully in. The loop has no other end, so
    // Show must have left a timer running or the stay already begun.
    void SlideIn() {
        m_notifier->Show(500, 15000, 500, 1);
        while (m_notifier->Slide().state != CNotifierSlide::Staying) m_notifier->FireTimer(m_notifier->Slide().timer);
    }
    QWidget m_owner;
    Receiver m_receiver;
    std::unique_ptr<CTaskbarNotifier> m_notifier;
};

TEST_F(Notifier, WindowFollowsTheSlideAndClosingOnlyHides) {
    EXPECT_EQ(qzui::GetDlgCtrlID(&m_notifier->m_wndRichEdit), 321);
    EXPECT_TRUE(m_notifier->m_wndRichEdit.isReadOnly());
    EXPECT_EQ(m_notifier->m_ImageList.GetImageCount(), 60);  // the face strip
    EXPECT_FALSE(m_notifier->IsShow());
    SlideIn();
    EXPECT_TRUE(m_notifier->IsShow());
    EXPECT_TRUE(m_notifier->isVisible());
    EXPECT_EQ(m_notifier->geometry(), QRect(774, 608, 250, 120));
    EXPECT_EQ(m_notifier->m_wndRichEdit.geometry(), QRect(2, 24, 245, 90));

    m_notifier->FireTimer(2);
    m_notifier->FireTimer(3);  // the notice has closed: hidden, the window kept
    EXPECT_FALSE(m_notifier->IsShow());
    EXPECT_FALSE(m_notifier->isVisible());
    EXPECT_TRUE(m_notifier->Create(&m_owner));  // again: harmless
    m_notifier->Show(500, 15000, 500, 1);
    // After a close, Show leaves the state at Hidden; the first tick of timer 1 changes it and
    // makes the first step, from 728 to 726.
    EXPECT_EQ(m_notifier->Slide().state, CNotifierSlide::Hidden);
    m_notifier->FireTimer(1);
    EXPECT_EQ(m_notifier->Slide().state, CNotifierSlide::SlidingIn);  // slides in again
    EXPECT_EQ(m_notifier->geometry().topLeft(), QPoint(774, 726));

    // The close button hides too.
    SlideIn();
    // The button is found by its control id. The cast gives null for a missing or different
    // widget, so it is checked before use.
    auto* close = qobject_cast<QAbstractButton*>(qzui::GetDlgItem(m_notifier.get(), CTaskbarNotifier::IDC_CLOSE));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(218, 2, 30, 20));
    close->click();
    EXPECT_FALSE(m_notifier->IsShow());
    EXPECT_FALSE(m_notifier->isVisible());
}

TEST_F(Notifier, ClickOnTheTextPostsACopyOfTheRecordAndHides) {
    SlideIn();
    m_notifier->m_wndRichEdit.AppendText("You have a message", QString(), 0, 0, 0);
    // A scrolling text widget receives its mouse input in the viewport, so the clicks are sent
    // there.
    QWidget* text = m_notifier->m_wndRichEdit.viewport();

    QTest::mouseClick(text, Qt::RightButton, {}, QPoint(10, 10));
    // Pending events are run first, so that a message posted by mistake would have arrived before
    // the check for none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_receiver.from.empty());
    EXPECT_TRUE(m_notifier->IsShow());
    EXPECT_GT(m_notifier->m_wndRichEdit.GetTextLength(), 0);

    // The click posts its message, which waits until processEvents. Changing the record in between
    // shows that the message holds its own copy: the title read is still "Ann", not "Bob".
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, 10));
    tagNotifier later;
    later.strTitle = "Bob";
    m_notifier->SetNotifier(later);  // replaces the notifier's record before the message is read
    QCoreApplication::processEvents();
    ASSERT_EQ(m_receiver.from.size(), 1u);
    EXPECT_EQ(m_receiver.from[0], m_notifier.get());
    EXPECT_EQ(m_receiver.titles[0], "Ann");
    EXPECT_EQ(m_notifier->m_wndRichEdit.GetTextLength(), 0);
    EXPECT_TRUE(m_notifier->m_wndRichEdit.isReadOnly()) << "cleared, the notice stays read-only";
    EXPECT_FALSE(m_notifier->IsShow());
    EXPECT_FALSE(m_notifier->isVisible());

    // Without a receiver nothing is posted.
    SlideIn();
    // The record in force is still the "Bob" one, which was given no receiver, so the count stays
    // at 1.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_receiver.from.size(), 1u);
}

TEST_F(Notifier, PressOnTheTitleBandDragsTheWindow) {
    SlideIn();
    const QPoint at = m_notifier->pos();
    // The point lies above the text field, which begins at y 24, and left of the close button,
    // which begins at x 218.
    const QPoint band(100, 10), global = m_notifier->mapToGlobal(band);
    QMouseEvent press(QEvent::MouseButtonPress, band, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_notifier.get(), &press);
    // The local point stays the same and just the global one changes, so the distance has to come
    // from global positions: (774, 608) becomes (744, 568).
    QMouseEvent drag(QEvent::MouseMove, band, global - QPoint(30, 40), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_notifier.get(), &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, band, global - QPoint(30, 40), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(m_notifier.get(), &release);
    EXPECT_EQ(m_notifier->pos(), at - QPoint(30, 40));
    QCoreApplication::processEvents();
    // A press on the band is not a click on the text: it neither posts a message nor hides the
    // notice.
    EXPECT_TRUE(m_receiver.from.empty());
    EXPECT_TRUE(m_notifier->IsShow());
}

TEST_F(Notifier, LongTitleEndsInAnEllipsis) {
    tagNotifier n;
    n.strTitle = "Ann";
    m_notifier->SetNotifier(n);
    EXPECT_EQ(m_notifier->DrawnTitle(), "Ann");
    // The title names the window; a whole title needs no tip.
    EXPECT_EQ(m_notifier->windowTitle(), "Ann");
    EXPECT_EQ(m_notifier->accessibleName(), "Ann");
    EXPECT_TRUE(m_notifier->toolTip().isEmpty());
    // A department and a name of the usual length are drawn whole.
    n.strTitle = "Client Team - Lin Hao";
    m_notifier->SetNotifier(n);
    EXPECT_EQ(m_notifier->DrawnTitle(), n.strTitle);
    const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(2, 1);
    // The skin may supply no font; the widget's own is then measured instead.
    const QFontMetrics metrics(font ? *font : m_notifier->font());
    EXPECT_GE(m_notifier->TitleRect().height(), metrics.height()) << "the band holds the title's whole line";
    // The button starts at x 218. QRect::right() is the last column inside the rectangle, so a
    // limit of 216 keeps column 217 free between them.
    EXPECT_LE(m_notifier->TitleRect().right(), 216) << "left of the close button";
    // Two hundred wide letters cannot fit a window 250 pixels wide, so the title must be cut.
    n.strTitle = QString(200, u'W');
    m_notifier->SetNotifier(n);
    EXPECT_TRUE(m_notifier->DrawnTitle().endsWith(QChar(0x2026)));
    EXPECT_LT(m_notifier->DrawnTitle().size(), 200);
    EXPECT_EQ(m_notifier->toolTip(), n.strTitle) << "the whole title as the tip";
    EXPECT_EQ(m_notifier->SetSkin(1, true), 1);
}

}  // namespace
