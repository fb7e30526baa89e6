// The settings file over arbitrary bytes: every read gives a value or the default, a write of one
// key reads back as written (up to its first line break or NUL), and the other keys keep their
// values. The input's first three lines are the section, the key and the value to write; the rest
// is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/ini_file.h"
#include "core/text.h"

namespace {

std::string_view TakeLine(std::string_view* rest) {
  const size_t end = rest->find('\n');
  std::string_view line = rest->substr(0, end);
  *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return templ + "/melvaro.ini";
  }();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string section(TakeLine(&rest));
  const std::string key(TakeLine(&rest));
  const std::string value(TakeLine(&rest));
  if (!melvaro::WriteFileAtomic(path, rest)) std::abort();

  melvaro::IniFile ini(path);
  const std::optional<std::string> other = ini.ReadValue("Options", "Path");
  ini.ReadInteger(section, key, 7);
  std::string error;
  ini.ReadBoolText(section, key, true, &error);

  if (ini.WriteString(section, key, value, &error)) {
    const std::string stored = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    if (ini.ReadValue(section, key) != stored) std::abort();
    const bool same_key = melvaro::UpperAscii(section) == "OPTIONS" && melvaro::UpperAscii(key) == "PATH";
    if (!same_key && ini.ReadValue("Options", "Path") != other) std::abort();
  } else {
    // A refused write leaves the file as it was.
    std::string bytes;
    if (!melvaro::ReadWholeFile(path, &bytes) || bytes != rest) std::abort();
  }
  return 0;
}
