// RunBeside: both parts run, the second thread is joined whatever happens, exceptions reach the
// caller, and a process that cannot start a thread still gets all the work done.
#include "core/run_beside.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(RunBesideTest, RunsThePartsOnTwoThreadsAndReturnsWhenBothEnded) {
  std::thread::id here_thread;
  std::thread::id beside_thread;
  std::atomic<bool> beside_done{false};
  RunBeside([&] { here_thread = std::this_thread::get_id(); },
            [&] {
              beside_thread = std::this_thread::get_id();
              beside_done = true;
            });
  EXPECT_EQ(here_thread, std::this_thread::get_id());
  EXPECT_NE(beside_thread, std::thread::id());
  EXPECT_NE(beside_thread, here_thread);
  EXPECT_TRUE(beside_done.load());
}

// Each case: which part throws; the caller must get that part's exception, and only after the
// other part has ended (the second part waits until the first has thrown, or the first waits for
// the second, so the order is forced, not timed).
TEST(RunBesideTest, HandsAnExceptionToTheCallerAfterBothEnded) {
  struct Case {
    bool here_throws;
    bool beside_throws;
    const char* expected;
  };
  for (const Case& c : {Case{true, false, "here"}, Case{false, true, "beside"}, Case{true, true, "here"}}) {
    SCOPED_TRACE(c.expected);
    std::atomic<bool> here_ended{false};
    std::atomic<bool> beside_ended{false};
    std::string caught;
    try {
      RunBeside(
          [&] {
            here_ended = true;
            if (c.here_throws) throw std::runtime_error("here");
          },
          [&] {
            while (!here_ended.load()) std::this_thread::yield();
            beside_ended = true;
            if (c.beside_throws) throw std::runtime_error("beside");
          });
    } catch (const std::runtime_error& e) {
      caught = e.what();
      EXPECT_TRUE(beside_ended.load()) << "the exception left before the second thread ended";
    }
    EXPECT_EQ(caught, c.expected);
  }
}

// A real process that may start no thread: as root the child becomes the user nobody, whose
// process limit of 0 then holds (root's does not); otherwise the limit alone does it.
void ForbidThreads() {
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
  rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
}

TEST(RunBesideDeathTest, RunsBothPartsHereWhenNoThreadCanStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ForbidThreads();
        try {
          std::thread([] {}).join();
          std::_Exit(5);  // a thread started after all: this child shows nothing
        } catch (const std::system_error&) {
        }
        int order = 0;
        int here_at = 0;
        int beside_at = 0;
        std::thread::id beside_thread;
        RunBeside([&] { here_at = ++order; },
                  [&] {
                    beside_at = ++order;
                    beside_thread = std::this_thread::get_id();
                  });
        const bool ok = here_at == 1 && beside_at == 2 && beside_thread == std::this_thread::get_id();
        std::_Exit(ok ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunBesideDeathTest, WithoutAThreadAnExceptionOfTheFirstPartSkipsTheSecond) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ForbidThreads();
        bool beside_ran = false;
        try {
          RunBeside([] { throw std::runtime_error("here"); }, [&] { beside_ran = true; });
        } catch (const std::runtime_error&) {
          std::_Exit(beside_ran ? 7 : 0);
        }
        std::_Exit(8);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace melvaro
