#include "app/qt_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/qt_text.h"

namespace melvaro {

int QtShell::Open(const std::string& target, const std::string& /*parameters*/, void* /*owner*/) {
  QString text = ToQString(target);
  // A path to an existing file opens as a document; anything else is taken as an address as
  // it stands (already encoded as the program composed it).
  QUrl url = QFileInfo::exists(text) ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
  return QDesktopServices::openUrl(url) ? 0 : -1;
}

}  // namespace melvaro
