#pragma once
// The desk-reminder scheduler of the notes panel: the panel's own store connection, today's
// list of notes that may fire, and the fire test of one pass. The passes run on the UI
// thread (the panel's timer); the clock is injectable.
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>

#include "note/NoteDB.h"

class CNoteWnd;

namespace note {
// Wall-clock time in epoch milliseconds; local time is taken from the zone of the process.
class IClock {
public:
    virtual ~IClock() = default;
    virtual int64_t NowMs() = 0;
};
// Null restores the system clock.
void SetClock(IClock* clock);
IClock& Clock();
// Local time of epoch seconds.
std::tm LocalTime(int64_t seconds);
}  // namespace note

class CNoteRemindMgr : public CNoteDBManager {
public:
    CNoteRemindMgr();
    ~CNoteRemindMgr() override = default;

    void SetPanel(CNoteWnd* panel) { m_panel = panel; }
    // Refills today's list from the store.
    void LoadTodayNotes();
    // One pass: a rebuild on a new local day, then every note whose second hh:mm:02 fell
    // between the previous pass (or the start) and now is fired once.
    void RunPass();
    // Starts counting from now: minutes before it never fire.
    void Restart();
    // The fire test of a note at `nowMs`, the previous pass having been at `prevMs`.
    static bool IsRemindNow(const stNoteInfo& note, int64_t prevMs, int64_t nowMs);

    std::list<stNoteInfo> TodayNotes();
    bool running = true;

private:
    std::mutex m_todayLock;
    std::list<stNoteInfo> m_today;
    CNoteWnd* m_panel = nullptr;
    int64_t m_lastPassMs = 0;
    int m_todayKey = -1;  // year * 1000 + day of year of the last rebuild
};
