// The one way the window and its dialogs run work off the main thread: a job runs its function on
// a thread of its own and hands what it returned (or the exception it threw) to a callback on the
// main thread. The callback never runs once its owner is gone or the job has been abandoned.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/asked_cancel.h"

class QThread;

namespace melvaro {

// How a job's work ended: what it returned, or the text of the exception it threw.
template <typename Result>
struct JobEnd {
  Result value{};       // what the work returned; left as made when it threw
  std::string failure;  // the exception's text; empty when the work returned

  bool Failed() const { return !failure.empty(); }
};

// Runs `work`, catching whatever it throws. Returns the exception's text ("unexpected failure"
// when it has none), or an empty text when `work` returned.
template <typename Work>
std::string RunCatching(Work&& work) {
  try {
    work();
    return std::string();
  } catch (const std::exception& error) {
    std::string text = error.what();
    return text.empty() ? std::string("unexpected failure") : text;
  } catch (...) {
    return "unexpected failure";
  }
}

// A job slot: one job at a time. Keep it as a member of the object that owns the job (the window,
// a dialog), declared after what the work uses, so that no job outlives what it works on.
class BackgroundJob {
 public:
  BackgroundJob() = default;
  // Abandons a job still running (its owner is going).
  ~BackgroundJob() { Abandon(); }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // From Start until `done` is called, or until Abandon.
  bool Running() const { return running_ != nullptr; }

  // Runs `work()` on a thread of its own. Once it has ended, done(JobEnd<R>) runs on the main
  // thread in the context of `owner`, R being what `work` returns (std::monostate for void),
  // unless `owner` is gone or the job has been abandoned by then. A job still running in this
  // slot is abandoned first. When no thread can be started, the work runs here, on the calling
  // thread, and `done` follows as it would after a thread.
  template <typename Work, typename Done>
  void Start(QObject* owner, Work work, Done done) {
    using Returned = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;
    struct Task {
      Work work;
      Done done;
      JobEnd<Value> end;
    };
    auto task = std::make_shared<Task>(Task{std::move(work), std::move(done), {}});
    Launch(
        owner,
        [task] {
          task->end.failure = RunCatching([&] {
            if constexpr (std::is_void_v<Returned>) {
              task->work();
            } else {
              task->end.value = task->work();
            }
          });
        },
        [task] { task->done(std::move(task->end)); });
  }

  // Waits for a running job to end without calling its callback. Meanwhile the main thread keeps
  // answering what the work asks of it (a message box) and takes no user input. Tell the work to
  // stop before abandoning it.
  void Abandon();

 private:
  struct Launched {
    std::unique_ptr<QThread> thread;  // null when the work ran on the calling thread
  };

  void Launch(QObject* owner, std::function<void()> body, std::function<void()> deliver);

  std::shared_ptr<Launched> running_;
};

// A dialog's job that its Cancel button stops after asking. A job that ends while the question is
// open is handled once the question is answered, and the answer then stops nothing.
class AskedJob {
 public:
  // From Start until its end has been handled.
  bool Running() const { return job_.Running() || waiting_ != nullptr; }

  template <typename Work, typename Done>
  void Start(QObject* owner, Work work, Done done) {
    job_.Start(owner, std::move(work), [this, done = std::move(done)](auto end) mutable {
      auto handle = [done, end = std::move(end)]() mutable { done(std::move(end)); };
      if (cancel_.EndNow()) {
        handle();
      } else {
        waiting_ = std::move(handle);
      }
    });
  }

  // Asks `question`; true when the answer is Yes and the job still runs (the caller stops it).
  bool AskToStop(const std::string& question) {
    return cancel_.Ask(question, [this] {
      std::function<void()> handle = std::move(waiting_);
      waiting_ = nullptr;
      if (handle) handle();
    });
  }

  // As BackgroundJob::Abandon; an end waiting for the answer is dropped too.
  void Abandon() {
    job_.Abandon();
    waiting_ = nullptr;
  }

 private:
  BackgroundJob job_;
  AskedCancel cancel_;
  std::function<void()> waiting_;
};

}  // namespace melvaro
