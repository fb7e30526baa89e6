// Drives a modal dialog from a test: the action runs once the dialog is up (inside its exec()),
// and the dialog is closed afterwards if the action left it open, so a failing test never hangs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace melvaro::testing {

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
