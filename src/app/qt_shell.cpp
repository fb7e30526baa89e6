#include "app/qt_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "app/qt_text.h"
#include "core/message_boxes.h"

namespace melvaro {

int QtShell::Open(const std::string& target, const std::string& /*parameters*/, void* /*owner*/) {
  QString text = ToQString(target);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Without xdg-open, whatever else Qt knows (a desktop portal, a desktop's own tool). A path to
    // an existing file opens as a document; anything else is taken as an address as it stands
    // (already encoded as the program composed it).
    QUrl url = QFileInfo::exists(text) ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
    return QDesktopServices::openUrl(url) ? 0 : -1;
  }
  // xdg-open says by its exit code whether the desktop could open the file or address; it is
  // waited for in the background, and a failure gets its box then. Not owned by anything: a
  // viewer that xdg-open waits for stays open when the program ends.
  auto* process = new QProcess();
  process->setProgram(opener);
  process->setArguments({text});
  process->setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, target](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) ShowError(CannotOpenMessage(target));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, target](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    ShowError(CannotOpenMessage(target));
  });
  process->start();
  return 0;
}

}  // namespace melvaro
