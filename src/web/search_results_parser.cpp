#include "web/search_results_parser.h"

#include <string>

#include "core/text.h"

namespace melvaro {
namespace {

constexpr char kLinkPath[] = "/freedb_search_fmt.php?";
constexpr std::string_view kClosingMark = "\">";
constexpr std::string_view kTextEnd = "</";
constexpr std::string_view kCategoryKey = "cat=";
constexpr std::string_view kDiscIdKey = "&id=";

// The link text without its first tag, unless the text has no ">" or its first ">" is the last
// character.
std::string_view StripOneTag(std::string_view text) {
  size_t close = text.find('>');
  if (close == std::string_view::npos || close + 1 == text.size()) return text;
  return text.substr(close + 1);
}

}  // namespace

TArrayFreeDBrecord ParseSearchResults(std::string_view page, std::string_view site_base) {
  page = page.substr(0, page.find('\0'));
  const std::string marker = std::string(site_base) + kLinkPath;

  TArrayFreeDBrecord results;
  bool slash_state = false;
  // Every search below starts at or after where the one before it stopped, so the page is read
  // once from start to end.
  size_t p = 0;
  while (true) {
    size_t link_start = page.find(marker, p);
    if (link_start == std::string_view::npos) break;
    size_t close = page.find(kClosingMark, link_start + marker.size());
    if (close == std::string_view::npos) break;

    std::string_view link = page.substr(link_start, close - link_start);
    size_t cat = link.find(kCategoryKey);
    if (cat == std::string_view::npos) break;
    cat += kCategoryKey.size();
    size_t id = link.find(kDiscIdKey, cat);
    if (id == std::string_view::npos) break;

    size_t text_start = close + kClosingMark.size();
    size_t text_end = page.find(kTextEnd, text_start);
    bool last = text_end == std::string_view::npos;
    std::string_view text =
        last ? std::string_view() : StripOneTag(page.substr(text_start, text_end - text_start));

    // Kind of the link text: "/" drops the link, a number names a further version of an
    // earlier disc, anything else is a disc's title.
    TFreeDBrecord* entry = nullptr;
    int32_t k = 0;
    if (TrimBlanks(text) == "/") {
      slash_state = true;
    } else if (TryStrToInt(text, &k)) {
      if (!slash_state) {
        entry = &results.emplace_back();
        size_t n = results.size();
        // k == 1 names the new entry itself, whose title is still empty.
        if (k >= 1 && static_cast<size_t>(k) <= n) {
          std::string title = results[n - k].Title;
          title += " / ";
          title += text;
          entry->Title = std::move(title);
        }
      }
    } else {
      entry = &results.emplace_back();
      entry->Title = text;
      slash_state = false;
    }
    if (entry != nullptr) {
      entry->Link = link;
      entry->Category = link.substr(cat, id - cat);
      entry->DiscID = link.substr(id + kDiscIdKey.size());
    }
    if (last) break;
    p = text_end;
  }
  return results;
}

}  // namespace melvaro
