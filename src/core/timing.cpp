/*
 * Reads wall-clock time through an optional Clock and reports elapsed time as whole units without
 * a sign.
 */
#include "timing.h"

#include "format.h"

namespace melvaro {

namespace {

int64_t AbsMillis(TimePoint a, TimePoint b) {
  // The cast cuts off fractions, and dropping the sign keeps the result from going negative when
  // the system clock is set back.
  auto diff = std::chrono::duration_cast<std::chrono::milliseconds>(a - b).count();
  return diff < 0 ? -diff : diff;
}

}  // namespace

TimePoint ClockNow(const Clock& clock) { return clock ? clock() : std::chrono::system_clock::now(); }

void TimerStart(TTimerRecord& timer, const Clock& clock) { timer.StartTime = ClockNow(clock); }

void TimerStop(TTimerRecord& timer, const Clock& clock) { timer.StopTime = ClockNow(clock); }

int64_t GetElapsedMs(const TTimerRecord& timer) { return AbsMillis(timer.StopTime, timer.StartTime); }

int64_t SecondsSince(TimePoint start, const Clock& clock) { return AbsMillis(ClockNow(clock), start) / 1000; }

std::string ElapsedToHMS(TimePoint start, const Clock& clock) {
  // The narrowing holds up to 2147483647 seconds, about 68 years.
  return SecondsToHMS(static_cast<int32_t>(SecondsSince(start, clock)));
}

}  // namespace melvaro
