/*
 * Keeps a server time that a background thread counts onward, and offers timestamps and calendar
 * arithmetic. AfxSetServerTime stores the seconds and starts the thread; the getters return that
 * count or the local clock, depending on a flag. Time and flag are atomics, so reading them takes
 * no lock, while a mutex orders starting, stopping and changing the clock source. The date
 * functions are independent of the clock and use validated calendar dates.
 */
#include "qzbase/ServerTime.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"

namespace QZ_Base {

namespace {

std::atomic<uint32_t> g_serverTime{0};
std::atomic<bool> g_useServerTime{false};

class SteadySource : public IServerClockSource {
public:
    bool Sleep(std::chrono::milliseconds period, const std::atomic<bool>& stop) override {
        std::unique_lock<std::mutex> l(m_lock);
        // The predicate covers spurious wakeups and a stop set before the wait began. A full
        // period without a stop returns true, which is one tick.
        m_cond.wait_for(l, period, [&stop] { return stop.load(); });
        return !stop.load();
    }
    void Wake() override {
        // The stop flag is set without this lock. Taking it here means the sleeper has either not
        // yet tested the flag or is already waiting, so the notification cannot fall between the
        // two.
        std::lock_guard<std::mutex> l(m_lock);
        m_cond.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
};

class ClockThread {
public:
    // A std::thread that is still joinable when destroyed ends the program, so it is joined before
    // the members go.
    ~ClockThread() { Stop(); }

    void Start() {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_thread.joinable()) return;
        m_stop = false;
        IServerClockSource* source = m_source ? m_source : &m_steady;
        // Remembers which source the running thread sleeps on, so Stop wakes the right one even
        // after SetSource; a new source takes effect at the next start. Sources are not owned and
        // must outlive the thread.
        m_active = source;
        m_thread = std::thread([this, source] {
            while (source->Sleep(std::chrono::milliseconds(999), m_stop)) g_serverTime.fetch_add(1);
        });
    }
    void Stop() {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_thread.joinable()) return;
        m_stop = true;
        m_active->Wake();
        // The lock is held while joining, so a source must not call back into this class from
        // Sleep, and Sleep must return false once stopped.
        m_thread.join();
    }
    bool Running() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_thread.joinable();
    }
    void SetSource(IServerClockSource* source) {
        std::lock_guard<std::mutex> g(m_lock);
        m_source = source;
    }

private:
    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    SteadySource m_steady;
    IServerClockSource* m_source = nullptr;
    IServerClockSource* m_active = nullptr;
};

ClockThread& Clock() {
    static ClockThread clock;
    return clock;
}

std::u16string Format(std::time_t t, const char* format) {
    std::tm local {};
    localtime_r(&t, &local);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &local);
    return Utf8ToUnicode(std::string_view(buf, n));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    // February 2024 allows 28 + 1 days; 1900 divides by 100 but not by 400 and keeps 28.
    return d <= days[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

}  // namespace

void AfxSetServerTime(uint32_t seconds, bool use) {
    // Zero is ignored entirely, leaving the flag as it was. Otherwise the thread starts even when
    // use is false, and a later call just replaces the count it advances.
    if (seconds == 0) return;
    g_useServerTime = use;
    g_serverTime = seconds;
    Clock().Start();
}

std::u16string AfxGetServerTime() {
    if (g_useServerTime) return Format(static_cast<std::time_t>(g_serverTime.load()), "%Y-%m-%d %H:%M:%S");
    // Without server time the result is today's local date with the fixed time 23:59:59, not the
    // current time.
    return Format(std::time(nullptr), "%Y-%m-%d 23:59:59");
}

uint32_t AfxGetUlServerTime() {
    if (g_useServerTime) return g_serverTime;
    return static_cast<uint32_t>(std::time(nullptr));
}

void StopServerClock() { Clock().Stop(); }
bool IsServerClockRunning() { return Clock().Running(); }
void SetServerClockSource(IServerClockSource* source) { Clock().SetSource(source); }

namespace {
std::atomic<ITimestampSource*> g_timestampSource{nullptr};
}

void SetTimestampSource(ITimestampSource* source) { g_timestampSource = source; }

uint32_t GetTimestamp() {
    if (ITimestampSource* source = g_timestampSource.load()) return source->Now();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, so it wraps after about 49.7 days; intervals need unsigned subtraction.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint32_t GenerateSSRC() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The low 32 bits of a microsecond count, which repeat after about 71.6 minutes. The timestamp
    // source is not consulted.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

int TimeSpan(const std::tm& a, const std::tm& b) {
    using namespace std::chrono;
    const int ya = a.tm_year + 1900, ma = a.tm_mon + 1, yb = b.tm_year + 1900, mb = b.tm_mon + 1;
    if (!ValidDate(ya, ma, a.tm_mday) || !ValidDate(yb, mb, b.tm_mday)) {
        detail::BaseLog().error("Error: TimeSpan() ErrorID = %d\n", EINVAL);
        return 0;
    }
    const sys_days da = year(ya) / month(static_cast<unsigned>(ma)) / day(static_cast<unsigned>(a.tm_mday));
    const sys_days db = year(yb) / month(static_cast<unsigned>(mb)) / day(static_cast<unsigned>(b.tm_mday));
    // Only the dates count, not the hours: 1 March 2024 minus 28 February 2024 is 2, and the
    // reverse is -2. Invalid dates also give 0.
    return static_cast<int>((da - db).count());
}

namespace {
constexpr std::chrono::year_month_day kDayCountBase{std::chrono::year{1892}, std::chrono::month{1},
                                                    std::chrono::day{1}};
}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

uint32_t DayCountFromDate(int year, int month, int day) {
    using namespace std::chrono;
    // A bad month is caught too: DaysInMonth returns 0 for it, and no day from 1 up is within
    // that.
    if (year < 1892 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return 0;
    // Zero is reserved for 1 January 1980, matching DateFromDayCount, and is also the answer for
    // invalid dates. Other dates count from 1892, so 1 February 1892 gives 31.
    if (year == 1980 && month == 1 && day == 1) return 0;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    return uint32_t((sys_days(date) - sys_days(kDayCountBase)).count());
}

void DateFromDayCount(uint32_t count, int& year, int& month, int& day) {
    using namespace std::chrono;
    // Set first, so that a zero or out-of-range count leaves a valid date in the outputs.
    year = 1980;
    month = 1;
    day = 1;
    if (count == 0 || count > 3615897u) return;
    const year_month_day date{sys_days(kDayCountBase) + days(count)};
    if (int(date.year()) > 9999) return;
    year = int(date.year());
    month = int(unsigned(date.month()));
    day = int(unsigned(date.day()));
}

}  // namespace QZ_Base
