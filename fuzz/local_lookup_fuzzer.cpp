// The record lookup in a data file over arbitrary bytes, against a plain reference: the lines
// after the first start line of the disc, up to the next line holding "#FILENAME" (letter case
// aside). Both readers are checked: ReadLocalRecord (window by window) and RecordOffsets (a map of
// the record starts, then one read). The disc ID is the first eight bytes, or, when the input
// names one, the ID after its first "#FILENAME=".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "local/local_record.h"
#include "local/record_offsets.h"

namespace {

std::vector<std::string> Reference(std::string_view data, const std::string& disc_id) {
  const std::string key = melvaro::LocaleUpper("#FILENAME=" + disc_id);
  std::vector<std::string> lines = melvaro::SplitTextLines(data);
  std::vector<std::string> record;
  size_t i = 0;
  while (i < lines.size() &&
         (lines[i].empty() || lines[i][0] != '#' || melvaro::LocaleUpper(lines[i]).find(key) == std::string::npos)) {
    ++i;
  }
  for (++i; i < lines.size(); ++i) {
    if (melvaro::LocaleUpper(lines[i]).find("#FILENAME") != std::string::npos) break;
    record.push_back(lines[i]);
  }
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string db = [] {
    std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    if (!melvaro::MakeFolders(templ + "/rock")) std::abort();
    return templ;
  }();
  if (size < 8) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string disc_id(bytes.substr(0, 8));
  const size_t named = bytes.find("#FILENAME=");
  if (named != std::string_view::npos && named + 18 <= bytes.size()) disc_id = bytes.substr(named + 10, 8);
  if (disc_id.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return 0;
  const std::string_view text = bytes.substr(8);
  // One data file that holds every disc ID.
  if (!melvaro::WriteFileAtomic(db + "/rock/00toff", text)) std::abort();

  const std::vector<std::string> expected = Reference(text, disc_id);
  if (melvaro::ReadLocalRecord(db, "rock", disc_id) != expected) std::abort();
  melvaro::RecordOffsets offsets;
  if (offsets.Read(db, "rock", disc_id) != expected) std::abort();
  return 0;
}
