// Desk reminders on a manual clock, in two time zones: which notes fire, when, and once.
#include "NoteTestSupport.h"

namespace {

// Steps a manual clock and calls the panel's reminder pass by hand, so no test waits for real
// time. A test sets the clock first, then StartWith stores the notes and starts the module, and
// PassAt or PassMinute moves the time on. What fired is read back from the host's recorded 2128
// messages. The suite runs once per zone, and all expected times are built as local times after
// the zone is set.
class RemindTest : public NoteTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        // Set before anything computes a local time. 08:00 on 1 January 1970 is epoch 0 in
        // Shanghai (UTC+8) but 28800 in UTC, so a zone that silently falls back to UTC is caught
        // by the check below.
        zone = std::make_unique<ZoneScope>(GetParam());
        // The zone must be in force (tzdata installed).
        ASSERT_EQ(LocalEpoch(1970, 1, 1, 8, 0, 0), std::string(GetParam()) == "UTC" ? 28800 : 0);
        NoteTest::SetUp();
    }
    // The zone outlasts the base fixture's cleanup, the reverse of the set-up order.
    void TearDown() override {
        NoteTest::TearDown();
        zone.reset();
    }
    // Stores the notes, then starts the module at the clock's time.
    void StartWith(const std::vector<stNoteInfo>& notes) {
        {
            CNoteDBManager db;
            for (const stNoteInfo& n : notes) db.SaveNoteInfo(&n);
        }
        Show();
        module->Start();
    }
    // icircle selects the repetition: 0 once on its date, 1 daily, 2 on the weekdays marked in
    // circle, where index 0 is Sunday; 3 does not fire in these tests.
    static stNoteInfo Desk(const std::u16string& id, int icircle, int64_t remindAt, const std::u16string& circle = u"") {
        stNoteInfo n = Note(id, 1, id);
        n.isremind = 1;
        n.icircle = icircle;
        n.circle = circle;
        n.ulremindtime = static_cast<uint32_t>(remindAt);
        return n;
    }
    void PassAt(int64_t seconds, int ms = 0) {
        clock.now = seconds * 1000 + ms;
        module->Panel()->OnTimer(CNoteWnd::TIMER_REMIND);
    }
    // Titles of the notices shown so far.
    std::vector<QString> Fired() const {
        std::vector<QString> out;
        for (const auto& s : host.Sent())
            if (s.msg.msgId == 2128 && s.hasNotice) out.push_back(s.notice.strTitle);
        return out;
    }
    // Passes every 900 ms from hh:mm:00 to hh:mm+1:00 of a local day.
    void PassMinute(int year, int month, int day, int hour, int minute) {
        const int64_t start = LocalEpoch(year, month, day, hour, minute, 0) * 1000;
        // A step below 1000 ms puts at least one pass in every second, and two in some, as at 0
        // and 900 ms. The last of the 68 passes is at 60.3 s, just into the next minute.
        for (int64_t t = start; t < start + 61000; t += 900) {
            clock.now = t;
            module->Panel()->OnTimer(CNoteWnd::TIMER_REMIND);
        }
    }
    std::unique_ptr<ZoneScope> zone;
};

}  // namespace

TEST_P(RemindTest, DailyFiresOnceInItsMinuteEvenWhenLate) {
    clock.now = LocalEpoch(2026, 12, 14, 8, 0, 0) * 1000;
    // The 30 seconds in the saved time play no part: the note fires from second :02 of minute
    // 08:15.
    StartWith({Desk(u"daily", 1, LocalEpoch(2026, 12, 1, 8, 15, 30))});
    const int64_t at = LocalEpoch(2026, 12, 14, 8, 15, 0);
    // 08:15:01.500 lies in the right minute but is still too early.
    PassAt(at + 1, 500);
    EXPECT_TRUE(Fired().empty());
    PassAt(at + 2, 50);  // two passes in second :02
    PassAt(at + 2, 950);
    ASSERT_EQ(Fired().size(), 1u);
    EXPECT_EQ(Fired()[0], "daily");
    const tagNotifier notice = host.Sent().back().notice;
    EXPECT_EQ(notice.nType, 7);
    EXPECT_EQ(notice.strText, "c");
    EXPECT_EQ(notice.dwStayTime, 20000u);
    PassAt(at + 40);
    PassAt(at + 3600);  // the hourly rebuild does not make it fire again
    module->Panel()->OnTimer(CNoteWnd::TIMER_TODAY);
    // 09:15:01, after a forced rebuild of the day's list, which must not forget that the note has
    // fired.
    PassAt(at + 3601);
    EXPECT_EQ(Fired().size(), 1u);

    // The next day a pass late at 08:15:40 still fires it, once.
    const int64_t next = LocalEpoch(2026, 12, 15, 8, 15, 0);
    PassAt(next + 1, 800);
    PassAt(next + 40);
    PassAt(next + 41);
    // One notice for each day; the pass at :41 adds none.
    EXPECT_EQ(Fired().size(), 2u);
}

TEST_P(RemindTest, WhichNotesFireOnWhichDays) {
    clock.now = LocalEpoch(2026, 12, 13, 0, 0, 30) * 1000;  // Sunday
    // For repeating notes only the time of day counts, so a date in the past does no harm.
    const int64_t t = LocalEpoch(2026, 12, 1, 9, 30, 0);
    stNoteInfo message = Desk(u"message", 1, t);
    // Message reminders do not fire from the desk pass, even with a daily repetition and a
    // matching time.
    message.isremind = 2;
    stNoteInfo deleted = Desk(u"deleted", 1, t);
    deleted.state = 2;
    StartWith({Desk(u"monday", 2, t, u"0100000"), Desk(u"empty", 2, t, u""), Desk(u"short", 2, t, u"01"),
               Desk(u"never", 3, t), message, deleted,
               Desk(u"tomorrow", 0, LocalEpoch(2026, 12, 14, 9, 30, 0))});
    std::map<int, std::vector<QString>> byDay;
    for (int day = 13; day <= 20; ++day) {
        const size_t before = Fired().size();
        PassMinute(2026, 12, day, 9, 30);
        const auto fired = Fired();
        // Keeps only the notices added by this day's passes.
        byDay[day] = std::vector<QString>(fired.begin() + long(before), fired.end());
    }
    EXPECT_TRUE(byDay[13].empty());
    EXPECT_EQ(byDay[14], (std::vector<QString>{"monday", "short", "tomorrow"}));  // a Monday: index 1
    // The one-time note's date is past, "0100000" has 0 at the other indexes, and "01" ends before
    // index 2; Sunday the 20th is index 0 again.
    for (int day = 15; day <= 20; ++day) EXPECT_TRUE(byDay[day].empty()) << day;
}

TEST_P(RemindTest, ShortPatternReachingTodaysIndexQualifies) {
    clock.now = LocalEpoch(2026, 12, 14, 9, 0, 0) * 1000;  // Monday, index 1
    const int64_t t = LocalEpoch(2026, 12, 1, 9, 30, 0);
    // On Monday "01" has a 1 at index 1, while "1" has no index 1 and counts as not set.
    StartWith({Desk(u"short", 2, t, u"01"), Desk(u"shorter", 2, t, u"1")});
    PassMinute(2026, 12, 14, 9, 30);
    EXPECT_EQ(Fired(), (std::vector<QString>{"short"}));
}

TEST_P(RemindTest, AMinutePassedWhileClosedDoesNotFireAtStart) {
    clock.now = LocalEpoch(2026, 12, 14, 8, 20, 0) * 1000;
    StartWith({Desk(u"daily", 1, LocalEpoch(2026, 12, 1, 8, 15, 0))});
    // The start comes five minutes after 08:15, and missed minutes are not made up.
    PassAt(LocalEpoch(2026, 12, 14, 8, 20, 0), 900);
    EXPECT_TRUE(Fired().empty());
}

TEST_P(RemindTest, OnceNoteSavedForTomorrowJoinsAtTheNewDay) {
    clock.now = LocalEpoch(2026, 12, 14, 23, 59, 0) * 1000;
    StartWith({Desk(u"once", 0, LocalEpoch(2026, 12, 15, 0, 0, 0)),
               Desk(u"today", 0, LocalEpoch(2026, 12, 14, 23, 59, 0))});
    PassAt(LocalEpoch(2026, 12, 14, 23, 59, 3));
    EXPECT_EQ(Fired(), (std::vector<QString>{"today"}));
    // The pass that crosses midnight rebuilds first, then fires the new day's note.
    PassAt(LocalEpoch(2026, 12, 15, 0, 0, 2), 100);
    EXPECT_EQ(Fired(), (std::vector<QString>{"today", "once"}));
    // The rebuild dropped yesterday's note and left only "once".
    EXPECT_EQ(module->Panel()->Remind().TodayNotes().size(), 1u);
}

TEST_P(RemindTest, NoticeTitlesOfSmartNotices) {
    Show();
    tagUserInfo sender;
    sender.userid = 5;
    sender.realname = "Lin";
    host.SetImUser(sender);
    stNoteInfo n = Note(u"s", 1, u"meeting");
    n.content = u"room 4";
    n.isremind = 2;
    CCmdPacket p = NotePacket("SMART_NOTICE", n);
    // The sender's id picks the user record whose realname opens the title.
    p.PutAttribUL("fromuid", 5);
    EXPECT_EQ(Deliver(p), 1);
    ASSERT_EQ(Fired().size(), 1u);
    EXPECT_EQ(Fired()[0], QStringLiteral("Lin提醒:meeting"));
    EXPECT_EQ(host.Sent().back().notice.strText, "room 4");
    EXPECT_STREQ(host.Sent().back().msg.target, "QZ");

    // Without the sender's record the name part is empty.
    imkit::FakeHost bare;
    bare.SetText(1033, (dir.path() + "/").toStdU16String());
    // The old module is destroyed before its successor is built on the other host.
    module.reset();
    module = std::make_unique<CNoteModule>(&bare);
    module->ShowWnd(nullptr);
    tagModuleMsg m{};
    m.msgId = 3029;
    // The packet is lent by pointer and has to stay alive through the call below.
    m.param2 = reinterpret_cast<intptr_t>(&p);
    module->DealModuleMsg(&m);
    QString title;
    for (const auto& s : bare.Sent())
        if (s.msg.msgId == 2128 && s.hasNotice) title = s.notice.strTitle;
    EXPECT_EQ(title, QStringLiteral("提醒:meeting"));
}

// GoogleTest allows only letters, digits and underscores in parameter names, so the slash in
// "Asia/Shanghai" rules it out as a name.
INSTANTIATE_TEST_SUITE_P(Zones, RemindTest, ::testing::Values("Asia/Shanghai", "UTC"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Shanghai" : "UTC"); });
