#include "timing.h"

#include "format.h"

namespace melvaro {

namespace {

int64_t AbsMillis(TimePoint a, TimePoint b) {
  auto diff = std::chrono::duration_cast<std::chrono::milliseconds>(a - b).count();
  return diff < 0 ? -diff : diff;
}

}  // namespace

void TimerStart(TTimerRecord& timer) { timer.StartTime = std::chrono::system_clock::now(); }

void TimerStop(TTimerRecord& timer) { timer.StopTime = std::chrono::system_clock::now(); }

int64_t GetElapsedMs(const TTimerRecord& timer) { return AbsMillis(timer.StopTime, timer.StartTime); }

int64_t SecondsSince(TimePoint start) {
  return AbsMillis(std::chrono::system_clock::now(), start) / 1000;
}

std::string ElapsedToHMS(TimePoint start) {
  return SecondsToHMS(static_cast<int32_t>(SecondsSince(start)));
}

}  // namespace melvaro
