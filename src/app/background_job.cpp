#include "app/background_job.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace melvaro {

void BackgroundJob::Launch(QObject* owner, std::function<void()> body, std::function<void()> deliver) {
  Abandon();
  auto running = std::make_shared<Launched>();
  running_ = running;
  std::weak_ptr<Launched> token = running;
  auto on_end = [this, token, deliver = std::move(deliver)] {
    // Abandoned, or this slot runs another job since: the end is no one's. While the token
    // holds, this slot is alive (it owns the only other reference).
    const std::shared_ptr<Launched> mine = token.lock();
    if (mine == nullptr || mine != running_) return;
    if (mine->thread != nullptr) mine->thread->wait();
    running_.reset();
    deliver();
  };

  QThread* thread = nullptr;
  RunCatching([&] { thread = QThread::create(body); });
  if (thread != nullptr) {
    running->thread.reset(thread);
    QObject::connect(thread, &QThread::finished, owner, on_end, Qt::QueuedConnection);
    thread->start();
    if (thread->isRunning() || thread->isFinished()) return;
    // The system gave no thread (too many, or no memory for its stack).
    running->thread.reset();
  }
  body();
  QMetaObject::invokeMethod(owner, on_end, Qt::QueuedConnection);
}

void BackgroundJob::Abandon() {
  const std::shared_ptr<Launched> running = std::move(running_);
  running_.reset();
  if (running == nullptr || running->thread == nullptr) return;
  while (!running->thread->wait(QDeadlineTimer(20))) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace melvaro
