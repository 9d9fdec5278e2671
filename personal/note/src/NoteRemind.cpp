// The desk-reminder scheduler.
#include "note/NoteRemind.h"

#include <chrono>

#include <QString>

#include "NoteLog.h"
#include "note/NoteWnd.h"

namespace note {
namespace {
// Decides when desk reminders are due and tells the panel. LoadTodayNotes picks the notes that
// apply to the current local date, and RunPass fires those whose moment lies between the previous
// pass and this one. m_todayLock guards the day's list and its key, and is released before the
// panel is called. Restart must run when passes resume, or the first one would cover the whole
// pause.
class SystemClock : public IClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};
IClock* g_clock = nullptr;

// Rounds down for negative values as well: -1500 / 1000 truncates to -1, and the correction makes
// it -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

void SetClock(IClock* clock) { g_clock = clock; }

IClock& Clock() {
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

std::tm LocalTime(int64_t seconds) {
    std::tm tm{};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &tm);
    return tm;
}

namespace {
// tm_yday stays below 1000, so dates cannot collide: 1 February 2024 has day 31 and gives 2024031.
int DayKey(const std::tm& tm) { return (tm.tm_year + 1900) * 1000 + tm.tm_yday; }

// Epoch seconds of hh:mm:02 on the local date of `day`, the hour and minute taken from the
// note's remind time in local time.
int64_t FireMoment(const std::tm& day, uint32_t remindTime) {
    const std::tm at = LocalTime(remindTime);
    std::tm m{};
    m.tm_year = day.tm_year;
    m.tm_mon = day.tm_mon;
    m.tm_mday = day.tm_mday;
    m.tm_hour = at.tm_hour;
    m.tm_min = at.tm_min;
    m.tm_sec = 2;
    // Lets mktime work out daylight saving for that date, which may differ from the date in the
    // remind time.
    m.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&m));
}
}  // namespace
}  // namespace note

CNoteRemindMgr::CNoteRemindMgr() { Restart(); }

void CNoteRemindMgr::Restart() { m_lastPassMs = note::Clock().NowMs(); }

// Reads the notes before taking the lock, then replaces the list, which also drops the fired marks
// set by RunPass.
void CNoteRemindMgr::LoadTodayNotes() {
    std::list<stNoteInfo> all;
    GetNoteInfo(&all);
    const int64_t now = note::FloorDiv(note::Clock().NowMs(), 1000);
    const std::tm today = note::LocalTime(now);
    std::lock_guard<std::mutex> g(m_todayLock);
    m_todayKey = note::DayKey(today);
    m_today.clear();
    for (const stNoteInfo& n : all) {
        if (n.state == 2) continue;
        bool qualifies = false;
        switch (n.icircle) {
        case 0: {
            const std::tm at = note::LocalTime(n.ulremindtime);
            qualifies = at.tm_year == today.tm_year && at.tm_mon == today.tm_mon && at.tm_mday == today.tm_mday;
            break;
        }
        case 1: qualifies = true; break;
        case 2:
            // The text is indexed by tm_wday, with Sunday at 0, so "0100000" means Monday. The
            // size test rejects a text too short for today.
            qualifies = static_cast<int>(n.circle.size()) > today.tm_wday && n.circle[today.tm_wday] == u'1';
            break;
        default: break;
        }
        if (qualifies) m_today.push_back(n);
    }
}

// The window excludes prevMs and includes nowMs, so adjoining passes cannot both match. A 09:00
// note is due at 09:00:02; passes at 09:00:01.8 and 09:00:02.7 fire it once.
bool CNoteRemindMgr::IsRemindNow(const stNoteInfo& n, int64_t prevMs, int64_t nowMs) {
    if (n.isremind != 1 || nowMs <= prevMs) return false;
    const int64_t nowS = note::FloorDiv(nowMs, 1000);
    const int64_t prevS = note::FloorDiv(prevMs, 1000);
    // The moment on today's date, and on the previous pass's date when a day turned between.
    for (int64_t day : {nowS, prevS}) {
        const int64_t at = note::FireMoment(note::LocalTime(day), n.ulremindtime);
        if (at * 1000 > prevMs && at * 1000 <= nowMs) return true;
        // If both passes fall on one date, a single try is enough. A daily 23:59 note with passes
        // at 23:59:01 and 00:00:05 is found on the second try.
        if (note::DayKey(note::LocalTime(day)) == note::DayKey(note::LocalTime(prevS))) break;
    }
    return false;
}

void CNoteRemindMgr::RunPass() {
    if (!running) return;
    const int64_t nowMs = note::Clock().NowMs();
    const int64_t prevMs = m_lastPassMs;
    m_lastPassMs = nowMs;
    bool newDay;
    {
        std::lock_guard<std::mutex> g(m_todayLock);
        newDay = note::DayKey(note::LocalTime(note::FloorDiv(nowMs, 1000))) != m_todayKey;
    }
    // Called outside the lock because it takes the same mutex.
    if (newDay) LoadTodayNotes();
    std::list<stNoteInfo> copy;
    {
        std::lock_guard<std::mutex> g(m_todayLock);
        copy = m_today;
    }
    for (stNoteInfo& n : copy) {
        if (!IsRemindNow(n, prevMs, nowMs)) continue;
        note::NoteLog().debug("CNoteRemindMgr fires %s at %u", QString::fromStdU16String(n.strGUID).toUtf8().constData(),
                              n.ulremindtime);
        // The pointer is to an entry of the local copy and must not be kept after the call.
        if (m_panel) m_panel->WindowMessage(CNoteWnd::WM_NOTE_SHOWREMIND, 0, reinterpret_cast<intptr_t>(&n));
        std::lock_guard<std::mutex> g(m_todayLock);
        // The mark is set in the shared list, not the copy. IsRemindNow accepts only 1, so 3 stops
        // further firing until the list is reloaded.
        for (stNoteInfo& t : m_today)
            if (t.strGUID == n.strGUID) t.isremind = 3;
    }
}

std::list<stNoteInfo> CNoteRemindMgr::TodayNotes() {
    std::lock_guard<std::mutex> g(m_todayLock);
    return m_today;
}
