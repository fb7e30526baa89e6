// The one place where byte texts become Qt strings and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace melvaro {

// Bytes shown on screen: UTF-8 when they are valid UTF-8, otherwise Latin-1 (older FreeDB
// records are Latin-1, newer ones UTF-8).
QString ToQString(std::string_view bytes);

// Text typed by the user, as UTF-8 bytes.
std::string FromQString(const QString& text);

}  // namespace melvaro
