/*
 * Converts bytes to Qt strings and back; text decoded as Latin-1 returns as UTF-8, so its
 * non-ASCII bytes change.
 */
#include "app/qt_text.h"

#include "core/text.h"

namespace melvaro {

QString ToQString(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
  return QString::fromLatin1(bytes.data(), size);
}

std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace melvaro
