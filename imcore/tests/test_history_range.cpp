// The range bar's arithmetic on calendar dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "MsgHistoryCore.h"
#include "qzbase/ServerTime.h"

using namespace talkhub::history;

namespace {

// Checks how a range choice and a server time text become a pair of dates, and how those dates
// become the text bounds of a history state. ApplyTimeRange takes the previous dates and returns
// the new ones, which ReadTimeRange then writes into a CMsgHistoryState. The cases lean on month
// ends, leap years, inputs that must change nothing and the local time zone.
QDate D(int y, int m, int d) { return QDate(y, m, d); }

// Stepping back keeps the day number and lets it run over a short month: 2013-05-31 less three
// months would be 31 February, three days past the 28th, hence 3 March, and 2 March in the leap
// year 2012.
TEST(HistoryRange, ChoicesFromServerTimeText) {
    struct Case {
        int choice;
        const char* now;
        QDate from, to;
    } cases[] = {
        {RANGE_3MONTHS, "2013-05-31 10:00:00", D(2013, 3, 3), D(2013, 5, 31)},
        {RANGE_3MONTHS, "2012-05-31 10:00:00", D(2012, 3, 2), D(2012, 5, 31)},
        {RANGE_3MONTHS, "2013-02-15 08:30:00", D(2012, 11, 15), D(2013, 2, 15)},
        {RANGE_3MONTHS, "2013-01-31 08:30:00", D(2012, 10, 31), D(2013, 1, 31)},
        {RANGE_7DAYS, "2013-03-05 12:00:00", D(2013, 2, 26), D(2013, 3, 5)},
        {RANGE_YEAR, "2013-05-31 10:00:00", D(2012, 5, 31), D(2013, 5, 31)},
        {RANGE_YEAR, "2012-02-29 10:00:00", D(2011, 3, 1), D(2012, 2, 29)},
        {RANGE_ALL, "2013-05-31 10:00:00", D(1970, 5, 31), D(2013, 5, 31)},
    };
    for (const Case& c : cases) {
        const tagRangeDates r = ApplyTimeRange(c.choice, QString::fromLatin1(c.now), {D(2000, 1, 1), D(2000, 1, 2), true});
        EXPECT_EQ(c.from, r.from) << c.choice << " " << c.now;
        EXPECT_EQ(c.to, r.to) << c.choice << " " << c.now;
        EXPECT_FALSE(r.pickersShown);
    }
}

TEST(HistoryRange, UserDefinedKeepsDatesAndOthersChangeNothing) {
    const tagRangeDates before{D(2013, 1, 2), D(2013, 1, 9), false};
    const tagRangeDates user = ApplyTimeRange(RANGE_USER, "2013-05-31 10:00:00", before);
    EXPECT_EQ(before.from, user.from);
    EXPECT_EQ(before.to, user.to);
    EXPECT_TRUE(user.pickersShown);
    for (int choice : {-1, 5})
        EXPECT_EQ(before.from, ApplyTimeRange(choice, "2013-05-31 10:00:00", before).from);
    EXPECT_EQ(before.from, ApplyTimeRange(RANGE_ALL, "no time", before).from);
}

// East of UTC, 1 January 1970 local is before the epoch; the range still starts that day.
TEST(HistoryRange, AllOnFirstOfJanuaryEastOfUtc) {
    const char* old = std::getenv("TZ");
    // The text is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // 1356969600 is 16:00 UTC on 31 December 2012, which is midnight in Shanghai at UTC+8.
    QZ_Base::AfxSetServerTime(1356969600 + 3600, true);  // 2013-01-01 01:00 local
    const QString now = QString::fromStdU16String(QZ_Base::AfxGetServerTime());
    QZ_Base::StopServerClock();
    const tagRangeDates r = ApplyTimeRange(RANGE_ALL, now, {});
    CMsgHistoryState state;
    ReadTimeRange(r, state);
    EXPECT_EQ("1970-01-01 00:00:00", state.rangeBegin);
    EXPECT_EQ("2013-01-01 23:59:59", state.rangeEnd);
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Under HK_ALL a set subKind replaces the default 14; under HK_GROUP the result is 2 although
// subKind is still 3.
TEST(HistoryRange, ResolvedKind) {
    CMsgHistoryState s;
    s.kind = HK_ALL;
    EXPECT_EQ(14u, s.Resolved());
    s.subKind = 3;
    EXPECT_EQ(3u, s.Resolved());
    s.kind = HK_GROUP;
    EXPECT_EQ(2u, s.Resolved());
}

}  // namespace
