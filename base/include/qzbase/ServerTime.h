#pragma once
// The client's notion of the server's time, advanced by a clock thread of this library,
// and small time helpers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace QZ_Base {

// A value of 0 is ignored; otherwise stores the use flag and the seconds (since
// 1970-01-01 UTC) and starts the clock thread, which adds one second per 999 ms.
void AfxSetServerTime(uint32_t seconds, bool use);
// With the use flag, the server time in local time as "%Y-%m-%d %H:%M:%S"; otherwise
// today's local date as "%Y-%m-%d 23:59:59".
std::u16string AfxGetServerTime();
// With the use flag, the server time; otherwise the local clock's seconds since 1970.
uint32_t AfxGetUlServerTime();

// Stops the clock thread and waits for it (also done at process end); the stored time
// stays, and the next AfxSetServerTime starts the thread again.
void StopServerClock();
bool IsServerClockRunning();

// What the clock thread waits on between its ticks. Tests install one they advance by hand.
class IServerClockSource {
public:
    virtual ~IServerClockSource() = default;
    // Blocks until `period` has passed or `stop` is set; false when stopped.
    virtual bool Sleep(std::chrono::milliseconds period, const std::atomic<bool>& stop) = 0;
    // Wakes a Sleep so that it sees `stop`.
    virtual void Wake() = 0;
};
// Takes effect when the clock thread next starts; null gives the system's steady clock.
void SetServerClockSource(IServerClockSource* source);

// Milliseconds since the system started (wraps after about 49.7 days).
uint32_t GetTimestamp();

// What GetTimestamp reads. Tests install one they advance by hand.
class ITimestampSource {
public:
    virtual ~ITimestampSource() = default;
    virtual uint32_t Now() = 0;
};
// Takes effect at once for every caller; null gives the system's steady clock. The source
// must outlive its installation.
void SetTimestampSource(ITimestampSource* source);
// Microseconds since the system started, low 32 bits.
uint32_t GenerateSSRC();

// Whole days from the calendar date of b to that of a (a - b; times of day ignored);
// 0 for a date that does not exist (logged).
int TimeSpan(const std::tm& a, const std::tm& b);

// Day counts of stored dates: whole days from 1892-01-01 to the date, both at 10:00; 0 is
// "no date". 1980-01-01 (the date the boxes show by default) and invalid dates give 0.
uint32_t DayCountFromDate(int year, int month, int day);
// The date of a day count: 0, a count above 3,615,897 or one past the year 9999 gives
// 1980-01-01.
void DateFromDayCount(uint32_t count, int& year, int& month, int& day);
// Days of the month (February has 29 in leap years); 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

}  // namespace QZ_Base
