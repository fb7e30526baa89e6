// Start/stop timers and elapsed-time texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace melvaro {

using TimePoint = std::chrono::system_clock::time_point;

// A start/stop pair. A timer never started or stopped holds zero times.
struct TTimerRecord {
  TimePoint StartTime{};
  TimePoint StopTime{};
};

// Where the functions below read the time: the system clock when empty, or a scripted clock a test
// passes in (it may be called from any thread).
using Clock = std::function<TimePoint()>;

TimePoint ClockNow(const Clock& clock);

void TimerStart(TTimerRecord& timer, const Clock& clock = {});  // StartTime := now
void TimerStop(TTimerRecord& timer, const Clock& clock = {});   // StopTime := now

// Whole milliseconds between StartTime and StopTime, whichever comes first.
int64_t GetElapsedMs(const TTimerRecord& timer);
// Whole seconds between `start` and now, whichever comes first.
int64_t SecondsSince(TimePoint start, const Clock& clock = {});
// SecondsToHMS of the whole seconds since `start`.
std::string ElapsedToHMS(TimePoint start, const Clock& clock = {});

}  // namespace melvaro
