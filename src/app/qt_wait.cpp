#include "app/qt_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace melvaro {

void RunKeepingWindowsPainted(const std::function<void()>& work) {
  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  // The end of the work is posted to this thread, which wakes the wait below. The events are
  // taken one batch at a time rather than in an event loop of their own, so that a request to
  // quit the program (its last window closed meanwhile) cannot end the wait before the work.
  bool done = false;
  QObject receiver;
  QObject::connect(
      thread.get(), &QThread::finished, &receiver, [&done] { done = true; }, Qt::QueuedConnection);
  thread->start();
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
  thread->wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace melvaro
