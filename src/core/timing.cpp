#include "timing.h"

#include "format.h"

namespace melvaro {

namespace {

std::function<TimePoint()> g_clock_for_testing;

TimePoint Now() { return g_clock_for_testing ? g_clock_for_testing() : std::chrono::system_clock::now(); }

int64_t AbsMillis(TimePoint a, TimePoint b) {
  auto diff = std::chrono::duration_cast<std::chrono::milliseconds>(a - b).count();
  return diff < 0 ? -diff : diff;
}

}  // namespace

void TimerStart(TTimerRecord& timer) { timer.StartTime = Now(); }

void TimerStop(TTimerRecord& timer) { timer.StopTime = Now(); }

int64_t GetElapsedMs(const TTimerRecord& timer) { return AbsMillis(timer.StopTime, timer.StartTime); }

int64_t SecondsSince(TimePoint start) { return AbsMillis(Now(), start) / 1000; }

std::string ElapsedToHMS(TimePoint start) { return SecondsToHMS(static_cast<int32_t>(SecondsSince(start))); }

void SetClockForTesting(std::function<TimePoint()> now) { g_clock_for_testing = std::move(now); }

}  // namespace melvaro
