// Feeds arbitrary bytes to the results page parser, with the real site base and with an empty
// one (whose shorter link marker the fuzzer reaches far more often), and checks what it returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/search_results_parser.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseAndCheck(std::string_view page, std::string_view site_base) {
  const std::string marker = std::string(site_base) + "/freedb_search_fmt.php?";
  const std::string_view text = page.substr(0, page.find('\0'));
  melvaro::TArrayFreeDBrecord results = melvaro::ParseSearchResults(page, site_base);
  for (const melvaro::TFreeDBrecord& entry : results) {
    // Every entry is a link of the page, cut at its own parts.
    Check(entry.Link.compare(0, marker.size(), marker) == 0);
    Check(text.find(entry.Link) != std::string_view::npos);
    Check(entry.Link.find("cat=" + entry.Category + "&id=" + entry.DiscID) != std::string::npos);
    Check(entry.Link.size() >= entry.DiscID.size() &&
          entry.Link.compare(entry.Link.size() - entry.DiscID.size(), std::string::npos, entry.DiscID) == 0);
    Check(entry.Year.empty() && entry.Length == 0 && entry.Tracks.empty() && entry.TrackTimes.empty() &&
          entry.FrameOffsets.empty() && entry.RecordLines.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  ParseAndCheck(page, "http://www.freedb.org");
  ParseAndCheck(page, "");
  return 0;
}
