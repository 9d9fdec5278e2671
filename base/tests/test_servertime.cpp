/*
 * Checks the server clock, the millisecond counters and the calendar arithmetic. In the server
 * clock tests ManualClock replaces real sleeping: the clock thread blocks in Sleep, a test waits
 * for the expected deadline, advances the time and reads the result. The fixture stops the clock
 * before it swaps the source in or out, because the running thread uses that source. A set server
 * time outlives its test, so one test can see what an earlier one left.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "TestDirs.h"
#include "qzbase/ServerTime.h"

using namespace QZ_Base;

namespace {

// A clock that moves only when the test advances it.
class ManualClock : public IServerClockSource {
public:
    // Announces the deadline first, then blocks until time reaches it or a stop is asked for. A
    // stop gives false even if the deadline has passed as well.
    bool Sleep(std::chrono::milliseconds period, const std::atomic<bool>& stop) override {
        std::unique_lock<std::mutex> l(m_lock);
        m_deadline = m_now + period.count();
        m_cond.notify_all();
        m_cond.wait(l, [&] { return stop.load() || m_now >= m_deadline; });
        return !stop.load();
    }
    // The stop flag is not guarded by this lock. Without taking it, a wake could fall between the
    // sleeper's check and its wait and be lost.
    void Wake() override {
        std::lock_guard<std::mutex> l(m_lock);
        m_cond.notify_all();
    }
    void Advance(int64_t ms) {
        std::lock_guard<std::mutex> l(m_lock);
        m_now += ms;
        m_cond.notify_all();
    }
    // Waits (bounded) until the clock thread sleeps towards `deadline`.
    bool WaitForSleeper(int64_t deadline) {
        std::unique_lock<std::mutex> l(m_lock);
        // The old deadline stays in place after Sleep returns, so seeing the next one means that
        // the thread has come back to sleep.
        return m_cond.wait_for(l, std::chrono::seconds(10), [&] { return m_deadline == deadline; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int64_t m_now = 0;
    int64_t m_deadline = -1;
};

std::u16string Local(std::time_t t, const char* format) {
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[64];
    return Utf8ToUnicode(std::string(buf, std::strftime(buf, sizeof buf, format, &tm)));
}

class ServerClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopServerClock();
        SetServerClockSource(&clock);
    }
    void TearDown() override {
        StopServerClock();
        SetServerClockSource(nullptr);
    }
    ManualClock clock;
};

TEST_F(ServerClockTest, ZeroIsIgnored) {
    const uint32_t before = AfxGetUlServerTime();
    AfxSetServerTime(0, true);
    EXPECT_FALSE(IsServerClockRunning());
    // The difference is unsigned: up to 1 allows for a second passing, while a clock that went
    // back would wrap to a huge number and fail.
    EXPECT_LE(AfxGetUlServerTime() - before, 1u);
}

TEST_F(ServerClockTest, BeforeAnySetTheLocalClockAnswers) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Checked in a copy of the process so that no later test's setting is seen.
        bool ok = true;
        std::time_t now = std::time(nullptr);
        // The time of day is fixed, so only the date counts; the second comparison covers midnight
        // falling between the two readings.
        ok &= AfxGetServerTime() == Local(now, "%Y-%m-%d 23:59:59") || AfxGetServerTime() == Local(now + 1, "%Y-%m-%d 23:59:59");
        ok &= AfxGetUlServerTime() - static_cast<uint32_t>(now) <= 1u;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ServerClockTest, UnusedServerTimeKeepsTheLocalClock) {
    AfxSetServerTime(1000, false);
    EXPECT_TRUE(IsServerClockRunning());
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(AfxGetUlServerTime() - static_cast<uint32_t>(now), 1u);
    EXPECT_EQ(AfxGetServerTime().substr(10), u" 23:59:59");
}

TEST_F(ServerClockTest, OneSecondPer999Milliseconds) {
    const uint32_t t = 1700000000;
    AfxSetServerTime(t, true);
    // The first sleep begins at 0 and lasts 999 ms. Waiting for each deadline before advancing
    // keeps the test from racing the thread.
    ASSERT_TRUE(clock.WaitForSleeper(999));
    EXPECT_EQ(AfxGetUlServerTime(), t);
    EXPECT_EQ(AfxGetServerTime(), Local(t, "%Y-%m-%d %H:%M:%S"));

    clock.Advance(999);
    ASSERT_TRUE(clock.WaitForSleeper(1998));
    clock.Advance(999);
    ASSERT_TRUE(clock.WaitForSleeper(2997));
    // Simulated time is now 2000: ticks came at 999 and 1998, and the next is due at 2997. The 996
    // below lead to 2996, one short of it, and the last 1 makes the third tick.
    clock.Advance(2);  // two seconds after the set
    EXPECT_EQ(AfxGetUlServerTime(), t + 2);
    clock.Advance(996);
    EXPECT_EQ(AfxGetUlServerTime(), t + 2);
    clock.Advance(1);  // 2.997 s
    ASSERT_TRUE(clock.WaitForSleeper(3996));
    EXPECT_EQ(AfxGetUlServerTime(), t + 3);
    EXPECT_EQ(AfxGetServerTime(), Local(t + 3, "%Y-%m-%d %H:%M:%S"));

    AfxSetServerTime(t + 100, true);  // a later value corrects the clock
    EXPECT_EQ(AfxGetUlServerTime(), t + 100);
}

TEST_F(ServerClockTest, TheClockThreadStops) {
    AfxSetServerTime(1700000000, true);
    ASSERT_TRUE(clock.WaitForSleeper(999));
    StopServerClock();  // wakes the sleeping thread without any time passing
    EXPECT_FALSE(IsServerClockRunning());
    EXPECT_EQ(AfxGetUlServerTime(), 1700000000u);
    AfxSetServerTime(1700000500, true);
    EXPECT_TRUE(IsServerClockRunning());
}

TEST(TimeHelpers, MonotonicCounters) {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Cut to 32 bits like the counter. Unsigned differences stay right across a wrap: 5 -
    // 0xFFFFFFFB is 10.
    const uint32_t ms = static_cast<uint32_t>(ts.tv_sec * 1000LL + ts.tv_nsec / 1000000);
    const uint32_t a = GetTimestamp();
    const uint32_t b = GetTimestamp();
    EXPECT_LE(a - ms, 1000u);
    EXPECT_LE(b - a, 1000u);
    const uint32_t s1 = GenerateSSRC();
    const uint32_t s2 = GenerateSSRC();
    EXPECT_LE(s2 - s1, 1000000u);
}

// Does not normalise the fields: month 13 becomes tm_mon 12, which a test below needs as an
// invalid date.
std::tm Date(int y, int m, int d, int h = 0) {
    std::tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    return t;
}

TEST(TimeHelpers, TimeSpanCountsCalendarDays) {
    // Only the dates count: from the 9th at 23:00 to the 20th at 01:00 just 10 days and 2 hours
    // pass, yet 11 is expected. 1900 is no leap year, so its row gives 1 where 2000 gives 2.
    const struct {
        std::tm a, b;
        int days;
    } cases[] = {
        {Date(2012, 3, 1), Date(2012, 2, 28), 2},      {Date(2013, 1, 1), Date(2012, 12, 31), 1},
        {Date(2011, 12, 31), Date(2012, 1, 1), -1},    {Date(2000, 3, 1), Date(2000, 2, 28), 2},
        {Date(1900, 3, 1), Date(1900, 2, 28), 1},      {Date(2012, 5, 9, 23), Date(2012, 5, 9, 1), 0},
        {Date(2012, 5, 20, 1), Date(2012, 5, 9, 23), 11}, {Date(2024, 1, 1), Date(2020, 1, 1), 1461},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeSpan(c.a, c.b), c.days) << c.a.tm_year << "-" << c.a.tm_mon;
}

TEST(TimeHelpers, TimeSpanOfADateThatDoesNotExistIsZeroAndLogged) {
    EXPECT_EQ(TimeSpan(Date(2013, 2, 29), Date(2012, 1, 1)), 0);
    EXPECT_EQ(TimeSpan(Date(2012, 1, 1), Date(2012, 13, 1)), 0);
    const std::string log = qztest::ReadFile(std::filesystem::path(UnicodeToUtf8(GetUserFilesPath())) / "log/qzbase.log");
    EXPECT_NE(log.find("[ERROR] - Error: TimeSpan() ErrorID = 22"), std::string::npos);
}

}  // namespace

TEST(Timestamp, InstalledSourceIsRead) {
    class Fixed : public QZ_Base::ITimestampSource {
    public:
        uint32_t Now() override { return value; }
        uint32_t value = 123;
    } fixed;
    // The source is a local object, so it has to be taken out again before the test ends.
    QZ_Base::SetTimestampSource(&fixed);
    EXPECT_EQ(QZ_Base::GetTimestamp(), 123u);
    fixed.value = 0xFFFFFFFFu;
    EXPECT_EQ(QZ_Base::GetTimestamp(), 0xFFFFFFFFu);
    QZ_Base::SetTimestampSource(nullptr);
    const uint32_t a = QZ_Base::GetTimestamp();
    EXPECT_LE(QZ_Base::GetTimestamp() - a, 1000u);
}

TEST(DayCount, DatesAndCountsBothWays) {
    // Counts are days since 1892-01-01. 1892 is a leap year, so its last day is 365 and 1893
    // starts at 366. Invalid dates give 0, and so does 1980-01-01.
    struct Case {
        int y, m, d;
        uint32_t count;
    } cases[] = {
        {1980, 1, 1, 0},   {1892, 1, 1, 0},    {1892, 1, 2, 1},     {1892, 12, 31, 365},
        {1893, 1, 1, 366}, {1900, 3, 1, 2981}, {2000, 2, 29, 39505}, {9999, 12, 31, 2961385},
        {1900, 2, 29, 0},  {2023, 2, 29, 0},   {2000, 13, 1, 0},     {1891, 12, 31, 0},
        {2000, 4, 31, 0},  {10000, 1, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QZ_Base::DayCountFromDate(c.y, c.m, c.d), c.count) << c.y << "-" << c.m << "-" << c.d;
        // 0 does not lead back to its date: 1892-01-01 would return as 1980-01-01.
        if (c.count == 0) continue;
        int y = 0, m = 0, d = 0;
        QZ_Base::DateFromDayCount(c.count, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.count;
    }
    // No date, past the year 9999 and above the largest count all show 1980-01-01.
    for (uint32_t count : {0u, 2961386u, 3615897u, 3615898u, 0xFFFFFFFFu}) {
        int y = 0, m = 0, d = 0;
        QZ_Base::DateFromDayCount(count, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, 19800101) << count;
    }
}

TEST(DayCount, MonthLengths) {
    EXPECT_EQ(QZ_Base::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(QZ_Base::DaysInMonth(2000, 2), 29);
    EXPECT_EQ(QZ_Base::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(QZ_Base::DaysInMonth(2023, 2), 28);
    EXPECT_EQ(QZ_Base::DaysInMonth(2023, 4), 30);
    EXPECT_EQ(QZ_Base::DaysInMonth(2023, 12), 31);
    EXPECT_EQ(QZ_Base::DaysInMonth(2023, 0), 0);
}
