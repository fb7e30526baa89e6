// Working a modal dialog from a test: the command that shows it runs as in the program (its
// nested event loop blocks the command until the dialog closes), and the test's own steps run
// from that loop once the dialog is up.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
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

}  // namespace melvaro::testing
