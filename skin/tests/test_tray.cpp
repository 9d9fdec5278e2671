// The tray icon's hover and leave reports with a fake cursor and manual polls, its click
// messages and its tip.
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "qzui/WndMsg.h"
#include "skin/TrayPos.h"

namespace {

// The value only has to agree between the tray's constructor and the filter in Owner::event.
constexpr uint32_t kCallback = qzui::WM_USER + 77;

// Stands in for the window that owns the icon and keeps both parameters of each callback message
// in order of arrival.
class Owner : public QObject {
public:
    std::vector<std::pair<uintptr_t, intptr_t>> got;
    // Runs the event queue first, so that reports still waiting there reach event() before the
    // list is read. The list is not emptied; tests clear got themselves between steps.
    std::vector<intptr_t> Messages() {
        QCoreApplication::processEvents();
        std::vector<intptr_t> out;
        for (const auto& g : got) out.push_back(g.second);
        return out;
    }

protected:
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e); m && m->msg == kCallback) {
            got.emplace_back(m->wParam, m->lParam);
            return true;
        }
        return QObject::event(e);
    }
};

class Tray : public ::testing::Test {
protected:
    // Also called inside a test to swap in a new tray, which destroys the old one and its hover
    // state.
    void SetUp() override {
        m_tray = std::make_unique<CMsgTrayPos>(&m_owner, 1, kCallback, QIcon());
        m_tray->SetLeaveTimerEnabled(false);  // polled by hand
        // The source reads m_cursor at each call, so assigning to m_cursor is enough to move the
        // fake pointer.
        m_tray->SetCursorSource([this] { return m_cursor; });
    }
    // The owner and the cursor are declared before the tray, so they outlive it; the tray is given
    // a pointer to one and a function reading the other.
    Owner m_owner;
    QPoint m_cursor{500, 700};
    std::unique_ptr<CMsgTrayPos> m_tray;
};

TEST_F(Tray, HoverAndLeaveFollowTheCursor) {
    constexpr intptr_t hover = CMsgTrayPos::WM_MOUSEHOVER, leave = CMsgTrayPos::WM_MOUSELEAVE;
    // A second poll after "moved off" must not repeat the leave, three moves in a row give one
    // hover, and a poll without an earlier move gives no leave.
    struct Case {
        const char* name;
        std::vector<QPoint> moves;  // OnMouseMove at each point
        std::vector<QPoint> polls;  // then a poll with the cursor at each point
        std::vector<intptr_t> expected;
    } cases[] = {
        {"still", {{500, 700}}, {{500, 700}, {500, 700}}, {hover}},
        {"moved off", {{500, 700}}, {{520, 700}, {520, 700}}, {hover, leave}},
        {"many moves", {{500, 700}, {501, 700}, {502, 701}}, {{502, 701}}, {hover}},
        {"no move", {}, {{1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (QPoint p : c.moves) {
            m_cursor = p;
            m_tray->OnMouseMove();
        }
        for (QPoint p : c.polls) {
            m_cursor = p;
            m_tray->TrackMousePt();
        }
        EXPECT_EQ(m_owner.Messages(), c.expected) << c.name;
        for (const auto& g : m_owner.got) EXPECT_EQ(g.first, 1u) << c.name;  // the icon id
        // The owner is shared by all the cases, so its list must be emptied for the next one.
        m_owner.got.clear();
    }
    // After a leave the next move reports hover again.
    m_cursor = {5, 5};
    // The tray of the last case has seen no move, so this one at (5, 5) starts a hover. The poll
    // at (6, 6) ends it, and the move after that starts another.
    m_tray->OnMouseMove();
    m_cursor = {6, 6};
    m_tray->TrackMousePt();
    m_tray->OnMouseMove();
    EXPECT_EQ(m_owner.Messages(), (std::vector<intptr_t>{hover, leave, hover}));
    EXPECT_EQ(m_tray->IsMouseHover(), 1);
}

TEST_F(Tray, DestroyedOrOwnerGoneReportsNothing) {
    m_tray->OnMouseMove();
    m_tray.reset();  // while hovering: no leave
    EXPECT_EQ(m_owner.Messages(), std::vector<intptr_t>{CMsgTrayPos::WM_MOUSEHOVER});

    auto owner = std::make_unique<Owner>();
    CMsgTrayPos tray(owner.get(), 2, kCallback, QIcon());
    tray.SetLeaveTimerEnabled(false);
    tray.SetCursorSource([] { return QPoint(1, 1); });
    // The owner goes first here while the tray lives on, so both reports below have no receiver.
    // The hover state is still kept.
    owner.reset();
    tray.OnMouseMove();
    tray.OnActivated(1);
    QCoreApplication::processEvents();  // nothing to deliver, nothing crashes
    EXPECT_EQ(tray.IsMouseHover(), 1);
}

TEST_F(Tray, ClicksAndMovesReachTheOwner) {
    // Reasons 1 to 4 give the four messages in this order; 0 and 9 add none.
    for (int reason : {1, 2, 3, 4, 0, 9}) m_tray->OnActivated(reason);
    EXPECT_EQ(m_owner.Messages(), (std::vector<intptr_t>{0x202, 0x203, 0x205, 0x208}));
    m_owner.got.clear();

    // Moves come from the poll of the icon's geometry; without one nothing comes.
    m_tray->SetGeometrySource([] { return QRect(); });
    m_tray->PollMove();
    m_tray->SetGeometrySource([] { return QRect(490, 690, 24, 24); });
    // The cursor at (500, 700) lies in the rectangle from (490, 690), 24 by 24, so this poll gives
    // the one 0x200. The poll at (0, 0) adds nothing.
    m_tray->PollMove();
    m_cursor = {0, 0};
    m_tray->PollMove();
    EXPECT_EQ(m_owner.Messages(), std::vector<intptr_t>{0x200});
    m_owner.got.clear();
    m_tray->RemoveIcon();
    // The cursor is back over the old rectangle, so only the removed icon can explain the silence.
    m_cursor = {500, 700};
    m_tray->PollMove();
    EXPECT_TRUE(m_owner.Messages().empty());
}

TEST_F(Tray, TipIsCutAt127UnitsOutsideSurrogatePairs) {
    const QString a127(127, u'a');
    m_tray->SetTooltipText(a127);
    EXPECT_EQ(m_tray->IconData().szTip, a127);
    EXPECT_EQ(m_tray->IconData().uFlags, NIF_TIP);
    m_tray->SetTooltipText(a127 + u'b');
    EXPECT_EQ(m_tray->IconData().szTip, a127);
    // One character outside the basic plane takes two UTF-16 units. After 126 letters it would end
    // at unit 128, so the whole pair is dropped and 126 remain; after 125 it ends exactly at 127
    // and stays.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    m_tray->SetTooltipText(QString(126, u'a') + pair + "tail");
    EXPECT_EQ(m_tray->IconData().szTip, QString(126, u'a'));
    m_tray->SetTooltipText(QString(125, u'a') + pair + "tail");
    EXPECT_EQ(m_tray->IconData().szTip, QString(125, u'a') + pair);
    m_tray->SetTooltipText(QString());
    EXPECT_TRUE(m_tray->IconData().szTip.isEmpty());

    // Without a system tray the calls report failure; the record still holds the values.
    if (!m_tray->HasSystemTray()) {
        // Checked only where no tray exists, because the result on a real desktop depends on the
        // machine.
        EXPECT_EQ(m_tray->SetIcon(QIcon()), 0);
        EXPECT_EQ(m_tray->SetTooltipText("x"), 0);
    }
    EXPECT_EQ(m_tray->IconData().uID, 1u);
    EXPECT_EQ(m_tray->IconData().uCallbackMessage, kCallback);
}

}  // namespace
