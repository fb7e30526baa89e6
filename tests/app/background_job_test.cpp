// The window's one way of running work off the main thread: the work runs on a thread of its own,
// its result or exception reaches the callback on the main thread, and the callback is left out
// once its owner is gone or the job has been abandoned.
#include "app/background_job.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/message_boxes.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

// Holds the work until the test lets it go.
struct Gate {
  // The test writes open and the work's thread writes reached, each read on the other side, so
  // both are atomic.
  std::atomic<bool> open{false};
  std::atomic<bool> reached{false};
  // Called by the work. It reports its arrival before it starts to wait, so once a test sees
  // reached, the job is known to be in the middle of its work. It polls every millisecond and
  // returns only after open is set, so a test must open the gate before it waits for the thread.
  void Pass() {
    reached = true;
    while (!open) QThread::msleep(1);
  }
};

TEST(BackgroundJobTest, TheWorkRunsOffTheMainThreadAndItsResultReachesTheCallbackOnIt) {
  QObject owner;
  BackgroundJob job;
  // Written on the work's thread without a lock. The test reads it only after the callback has
  // been seen, and by then the work has returned.
  QThread* work_thread = nullptr;
  QThread* callback_thread = nullptr;
  int calls = 0;
  std::string got;
  job.Start(
      &owner,
      [&] {
        work_thread = QThread::currentThread();
        return std::string("found 3 discs");
      },
      [&](JobEnd<std::string> end) {
        callback_thread = QThread::currentThread();
        ++calls;
        EXPECT_FALSE(end.Failed());
        got = end.value;
        EXPECT_FALSE(job.Running());  // the slot is free again inside the callback
      });
  // No events have run on the main thread since Start, so the callback cannot have freed the slot
  // yet, however quickly the work finished.
  EXPECT_TRUE(job.Running());
  ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
  EXPECT_NE(work_thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(callback_thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(got, "found 3 discs");
  EXPECT_FALSE(job.Running());
  // Another round of events would bring out a second callback if the end had been queued twice.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

TEST(BackgroundJobTest, AnExceptionInTheWorkBecomesTheFailureText) {
  struct Case {
    const char* name;
    std::function<int()> work;
    const char* failure;
  };
  // The throwing lambdas spell out their int result because a body that only throws would be
  // deduced as void. An empty what() and a thrown 42 both become "unexpected failure", so a failed
  // job does not end with the empty text that stands for success.
  const Case cases[] = {
      {"runtime_error", []() -> int { throw std::runtime_error("disk gone"); }, "disk gone"},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"empty text", []() -> int { throw std::runtime_error(""); }, "unexpected failure"},
      {"not an exception class", []() -> int { throw 42; }, "unexpected failure"},
      {"no exception", [] { return 7; }, ""},
  };
  QObject owner;
  BackgroundJob job;
  // The same job object runs the cases in turn, so this also shows that a failure leaves the slot
  // usable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false;
    JobEnd<int> seen;
    job.Start(&owner, c.work, [&](JobEnd<int> end) {
      seen = end;
      done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(seen.failure, c.failure);
    EXPECT_EQ(seen.Failed(), std::string(c.failure) != "");
    if (!seen.Failed()) {
      EXPECT_EQ(seen.value, 7);
    }
  }
}

TEST(BackgroundJobTest, NoCallbackOnceTheOwnerIsGone) {
  auto owner = std::make_unique<QObject>();
  BackgroundJob job;
  Gate gate;
  bool called = false;
  job.Start(
      owner.get(), [&] { gate.Pass(); }, [&](JobEnd<std::monostate>) { called = true; });
  // Only when the work is inside the gate does the owner go, so it is sure to die during the job
  // and not before or after it.
  ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
  owner.reset();
  gate.open = true;
  // The thread ends; its end has no one to go to.
  QThread::msleep(50);
  // Several rounds, so that a wrongly queued callback gets its chance to run before the check.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  job.Abandon();
  EXPECT_FALSE(job.Running());
}

TEST(BackgroundJobTest, AbandonWaitsForTheWorkAndLeavesTheCallbackOut) {
  QObject owner;
  BackgroundJob job;
  Gate gate;
  std::atomic<bool> finished{false};
  bool called = false;
  job.Start(
      &owner,
      [&] {
        gate.Pass();
        // Keeps the work busy for a while after the gate opens. An Abandon that returned without
        // waiting would find finished still false.
        QThread::msleep(30);
        finished = true;
      },
      [&](JobEnd<std::monostate>) { called = true; });
  ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
  // Must come before Abandon, which blocks this thread until the work ends. The other way round,
  // neither side could go on.
  gate.open = true;
  job.Abandon();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(job.Running());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

TEST(BackgroundJobTest, TheCallbackMayStartTheNextJobInTheSameSlot) {
  QObject owner;
  BackgroundJob job;
  std::vector<int> ends;
  job.Start(
      &owner, [] { return 1; },
      [&](JobEnd<int> first) {
        // The second Start is made from inside the first callback, so the slot has to be free
        // before the callback is called. The nested lambdas capture locals by reference, which
        // holds because the test waits for both ends.
        ends.push_back(first.value);
        job.Start(
            &owner, [] { return 2; }, [&](JobEnd<int> second) { ends.push_back(second.value); });
      });
  ASSERT_TRUE(WaitFor([&] { return ends.size() == 2; }));
  EXPECT_EQ(ends, (std::vector<int>{1, 2}));
  EXPECT_FALSE(job.Running());
}

// Answers every question with what `ask` returns.
class AnsweringBoxes : public MessageBoxes {
 public:
  // Registers itself as the message boxes in use. The destructor sets nullptr and does not bring
  // back an earlier object, so after the newest one is gone no boxes are registered.
  explicit AnsweringBoxes(std::function<bool()> ask) : ask_(std::move(ask)) { SetMessageBoxes(this); }
  ~AnsweringBoxes() override { SetMessageBoxes(nullptr); }
  void ShowError(const std::string&) override {}
  void ShowInfo(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return ask_(); }
  bool AskOkCancel(const std::string&) override { return ask_(); }

 private:
  std::function<bool()> ask_;
};

TEST(BackgroundJobTest, AnEndThatComesWhileCancelIsAskedWaitsForTheAnswer) {
  QObject owner;
  AskedJob job;
  Gate gate;
  std::atomic<bool> finished{false};
  std::vector<std::string> events;
  job.Start(
      &owner,
      [&] {
        gate.Pass();
        finished = true;
      },
      [&](JobEnd<std::monostate>) { events.push_back("end"); });
  ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
  // While the question is open the job ends; its end is handled after the answer, which then
  // stops nothing.
  AnsweringBoxes boxes([&] {
    // Runs inside the question. The job finishes here, then 200 ms of events pass without its
    // callback, and Running stays true until the answer is given. The answer is Yes, yet AskToStop
    // returns false because there was nothing left to stop.
    gate.open = true;
    EXPECT_TRUE(WaitFor([&] { return finished.load(); }));
    EXPECT_FALSE(WaitFor([&] { return !events.empty(); }, 200));
    EXPECT_TRUE(job.Running());
    events.push_back("answered");
    return true;
  });
  EXPECT_FALSE(job.AskToStop("Stop?"));
  EXPECT_EQ(events, (std::vector<std::string>{"answered", "end"}));
  EXPECT_FALSE(job.Running());

  // Asked while the job still runs: Yes stops it.
  gate.open = false;
  // Both flags are reset before the next Start. A stale reached would let the test go on before
  // the second work has arrived.
  gate.reached = false;
  job.Start(
      &owner, [&] { gate.Pass(); }, [&](JobEnd<std::monostate>) { events.push_back("second end"); });
  ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
  AnsweringBoxes yes([] { return true; });
  EXPECT_TRUE(job.AskToStop("Stop?"));
  // The work does not look at any stop request, so it ends only when the gate opens. Unlike after
  // Abandon, the callback still comes.
  gate.open = true;
  ASSERT_TRUE(WaitFor([&] { return !job.Running(); }));
  EXPECT_EQ(events.back(), "second end");
}

}  // namespace
}  // namespace melvaro::testing
