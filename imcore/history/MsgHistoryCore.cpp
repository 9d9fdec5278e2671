/*
 * Turns a range choice and the filter boxes into the date texts and query put to the message
 * store, and builds the bracketed mobile number of a user. ApplyTimeRange yields dates,
 * ReadTimeRange writes them as text into the shared state and MakeQuery copies that text, so
 * ReadTimeRange has to run before MakeQuery for a new range to count.
 */
#include "MsgHistoryCore.h"

#include <QDateTime>

#include <cstdio>

#include "srvlink/DBManager.h"

namespace talkhub::history {

namespace {

// The date of the same day `months` months earlier; a day the target month lacks rolls
// over into the next month.
QDate MonthsBack(const QDate& date, int months) {
    int y = date.year();
    int m = date.month() - months;
    while (m < 1) {
        m += 12;
        --y;
    }
    // Counting on from day 1 keeps the date valid: 31 May less 3 months is 1 February plus 30
    // days, 3 March in a common year.
    return QDate(y, m, 1).addDays(date.day() - 1);
}

QDate YearOf(const QDate& date, int year) { return QDate(year, date.month(), 1).addDays(date.day() - 1); }

}  // namespace

tagRangeDates ApplyTimeRange(int choice, const QString& serverTime, tagRangeDates current) {
    if (choice == RANGE_USER) {
        current.pickersShown = true;
        return current;
    }
    if (choice < RANGE_7DAYS || choice > RANGE_USER) return current;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const std::string text = serverTime.toStdString();
    // The three date fields are enough; without a time of day h, mi and s stay 0.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return current;
    const QDate today(y, mo, d);
    if (!today.isValid()) return current;
    const QDateTime now(today, QTime(h, mi, s));
    tagRangeDates out;
    out.to = today;
    switch (choice) {
    // Seven days counted in seconds of local time, so a clock change in between can shift the date
    // when the time is near midnight.
    case RANGE_7DAYS: out.from = now.addSecs(-604800).date(); break;
    case RANGE_3MONTHS: out.from = MonthsBack(today, 3); break;
    case RANGE_YEAR: out.from = YearOf(today, y - 1); break;
    default: out.from = YearOf(today, 1970); break;
    }
    out.pickersShown = false;
    return out;
}

void ReadTimeRange(const tagRangeDates& dates, CMsgHistoryState& state) {
    state.rangeBegin = dates.from.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " 00:00:00";
    state.rangeEnd = dates.to.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " 23:59:59";
}

tagMSG_QUERY MakeQuery(const CMsgHistoryState& state, const QString& contact, const QString& content) {
    tagMSG_QUERY q;
    q.datetimefrom = state.rangeBegin;
    q.datetimeto = state.rangeEnd;
    q.namekey = contact.toStdString();
    q.messagekey = content.toStdString();
    return q;
}

QString MobileSuffix(CDBManager* store, uint32_t userId, uint8_t ownRole, bool keepEmpty) {
    tagUserInfo user;
    if (!store || !store->GetUserInfo(userId, user, false)) return QString();
    // Equal role values are enough to see the number.
    if (ownRole < user.role) return QString();
    if (user.mobile.empty() && !keepEmpty) return QString();
    return QStringLiteral("(") + QString::fromStdString(user.mobile) + QStringLiteral(")");
}

}  // namespace talkhub::history
