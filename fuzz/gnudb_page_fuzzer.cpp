// Feeds arbitrary bytes to the gnudb results page parser and to the record page reader, under
// each charset a page may name, and checks what they return.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "records/disc_info.h"
#include "web/gnudb_site.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr char kBase[] = "https://gnudb.org";

void ParseAndCheck(std::string_view page, std::string_view content_type) {
  const melvaro::GnudbResultsPage parsed = melvaro::ParseGnudbResultsPage(page, content_type, kBase);
  for (const melvaro::TFreeDBrecord& disc : parsed.Discs) {
    // Every entry names a disc; its link is on our own base, never a host of the page.
    Check(!disc.Category.empty() && melvaro::IsValidDiscID(disc.DiscID));
    Check(disc.Link.rfind(std::string(kBase) + "/cd/", 0) == 0);
    // Titles are UTF-8 whatever the page's charset.
    Check(melvaro::IsValidUtf8(disc.Title));
    Check(disc.Length >= 0);
    Check(disc.Year.empty() || disc.Year.size() == 4);
  }
  for (int number : parsed.LinkedPages) Check(number >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  ParseAndCheck(page, "text/html; charset=UTF-8");
  ParseAndCheck(page, "text/html; charset=ISO-8859-1");
  ParseAndCheck(page, "");
  const std::string record = melvaro::GnudbRecordText(page);
  Check(record.empty() || record.find("DISCID=") != std::string::npos);
  return 0;
}
