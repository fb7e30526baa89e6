/*
 * Checks the timer record and the elapsed-time helpers, with fixed moments where an exact result
 * is wanted and loose bounds where the real clock takes part.
 */
#include "core/timing.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TimingTest, ElapsedIsTheAbsoluteDifferenceInWholeMilliseconds) {
  TTimerRecord timer;
  EXPECT_EQ(GetElapsedMs(timer), 0);  // never started
  // The stop time's extra 900 microseconds are cut off, not rounded: 2234.9 - 1000 gives 1234.
  timer.StartTime = TimePoint{} + milliseconds(1000);
  timer.StopTime = TimePoint{} + milliseconds(2234) + std::chrono::microseconds(900);
  EXPECT_EQ(GetElapsedMs(timer), 1234);
  std::swap(timer.StartTime, timer.StopTime);
  EXPECT_EQ(GetElapsedMs(timer), 1234);
}

TEST(TimingTest, StartAndStopTakeTheCurrentTime) {
  TTimerRecord timer;
  TimerStart(timer);
  TimerStop(timer);
  EXPECT_GE(timer.StopTime, timer.StartTime);
  EXPECT_LT(GetElapsedMs(timer), 60000);
}

TEST(TimingTest, SecondsSinceAndElapsedText) {
  // 3725 s is 1 h, 2 min and 5 s. The extra 400 ms leave about 600 ms before the count would move
  // to 3726.
  TimePoint start = std::chrono::system_clock::now() - seconds(3725) - milliseconds(400);
  EXPECT_EQ(SecondsSince(start), 3725);
  EXPECT_EQ(ElapsedToHMS(start), "01:02:05");
  TimePoint future = std::chrono::system_clock::now() + seconds(10) + milliseconds(500);
  EXPECT_GE(SecondsSince(future), 9);  // the order of the two moments does not matter
}

}  // namespace
}  // namespace melvaro
