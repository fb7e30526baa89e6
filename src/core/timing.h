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

void TimerStart(TTimerRecord& timer);  // StartTime := now
void TimerStop(TTimerRecord& timer);   // StopTime := now

// Whole milliseconds between StartTime and StopTime, whichever comes first.
int64_t GetElapsedMs(const TTimerRecord& timer);
// Whole seconds between `start` and now, whichever comes first.
int64_t SecondsSince(TimePoint start);
// SecondsToHMS of the whole seconds since `start`.
std::string ElapsedToHMS(TimePoint start);

// The clock every function above reads: the system clock, or for tests a scripted one (it may be
// called from any thread). An empty function restores the system clock. Set it only while no
// timer is being read.
void SetClockForTesting(std::function<TimePoint()> now);

}  // namespace melvaro
