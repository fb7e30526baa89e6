// Start/stop timers and elapsed-time texts.
#pragma once

#include <chrono>
#include <cstdint>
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

}  // namespace melvaro
