// Working a modal dialog from a test: the command that shows it runs as in the program (its
// nested event loop blocks the command until the dialog closes), and the test's own steps run
// from that loop once the dialog is up. A dialog left open is closed, so a failing test never hangs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace melvaro::testing {

// Runs `open`, which shows a modal dialog of type D and returns when it closes. Once D is the
// active modal widget, `use` runs once with it. A dialog `use` leaves open is then rejected, and
// one that refuses is hidden, so that a failing test does not hang.
template <typename D>
void WithModal(const std::function<void()>& open, const std::function<void(D*)>& use) {
  bool used = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (used) return;
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    used = true;
    poll.stop();
    use(dialog);
    if (dialog->isVisible()) dialog->reject();
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog refused to close";
      dialog->hide();
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (used) return;
    ADD_FAILURE() << "the expected modal dialog never came up";
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->hide();
  });
  poll.start();
  guard.start(30000);
  open();
  EXPECT_TRUE(used);
}

// Runs `act` on the modal dialog named `name` as soon as it is the active modal window; gives up
// after about ten seconds. Returns at once; call it before the command that opens the dialog.
inline void WhenModal(const char* name, std::function<void(QDialog*)> act) {
  auto* timer = new QTimer(qApp);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, name, act = std::move(act)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != QLatin1String(name) || !dialog->isVisible()) {
      if (++*ticks > 2000) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    act(dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  timer->start(5);
}

}  // namespace melvaro::testing
