// ImportDataText over arbitrary data file bytes: never reads outside the input, and every entry it
// writes is three lines whose first is "#" and a valid disc ID.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/text.h"
#include "local/data_file_import.h"
#include "records/disc_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so reading past the end is caught.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string out;
  melvaro::ImportFileResult result = melvaro::ImportDataText(bytes, &out);
  std::vector<std::string> lines = melvaro::SplitTextLines(out);
  if (lines.size() != static_cast<size_t>(result.records) * 3) std::abort();
  for (size_t i = 0; i < lines.size(); i += 3) {
    if (lines[i].empty() || lines[i][0] != '#' || !melvaro::IsValidDiscID(std::string_view(lines[i]).substr(1))) {
      std::abort();
    }
  }
  if (!out.empty() && out.compare(out.size() - 2, 2, "\r\n") != 0) std::abort();

  // Read from a file in small windows, the same entries come out.
  static const std::string path = [] {
    std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return templ + "/data";
  }();
  if (!melvaro::WriteFileAtomic(path, bytes)) std::abort();
  melvaro::DataFileReader reader(1 + size % 97);
  std::string read;
  melvaro::ImportFileResult from_file = reader.Import(path, &read);
  if (read != out || from_file.records != result.records || from_file.truncated != result.truncated) std::abort();
  return 0;
}
