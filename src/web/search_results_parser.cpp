#include "web/search_results_parser.h"

#include <string>
#include <vector>

#include "core/huge_pages.h"
#include "core/text.h"

namespace melvaro {
namespace {

constexpr char kLinkPath[] = "/freedb_search_fmt.php?";
constexpr std::string_view kClosingMark = "\">";
constexpr std::string_view kTextEnd = "</";
constexpr std::string_view kCategoryKey = "cat=";
constexpr std::string_view kDiscIdKey = "&id=";
// A numbered link copies the title of an earlier entry, which may itself be a copy: a page of
// chained numbers would grow memory with the square of its size. Real titles are far shorter,
// so only that much of the named title is copied.
constexpr size_t kMaxCopiedTitle = 1024;

// The link text without its first tag, unless the text has no ">" or its first ">" is the last
// character.
std::string_view StripOneTag(std::string_view text) {
  size_t close = text.find('>');
  if (close == std::string_view::npos || close + 1 == text.size()) return text;
  return text.substr(close + 1);
}

}  // namespace

TArrayFreeDBrecord ReserveSearchResults(size_t page_size, std::string_view site_base) {
  TArrayFreeDBrecord results;
  // Each link takes at least the marker and the closing mark, which bounds their number.
  results.reserve(page_size / (site_base.size() + sizeof(kLinkPath) - 1 + kClosingMark.size()) + 1);
  AdviseHugePages(results.data(), results.capacity() * sizeof(TFreeDBrecord));
  return results;
}

TArrayFreeDBrecord ParseSearchResults(std::string_view page, std::string_view site_base) {
  page = page.substr(0, page.find('\0'));
  const std::string marker = std::string(site_base) + kLinkPath;
  TArrayFreeDBrecord results = ReserveSearchResults(page.size(), site_base);
  bool slash_state = false;
  // Every search below starts at or after where the one before it stopped, so the page is read
  // once from start to end.
  size_t p = 0;
  while (true) {
    size_t link_start = page.find(marker, p);
    if (link_start == std::string_view::npos) break;
    size_t close = page.find(kClosingMark, link_start + marker.size());
    if (close == std::string_view::npos) break;

    const std::string_view link = page.substr(link_start, close - link_start);
    size_t cat = link.find(kCategoryKey);
    if (cat == std::string_view::npos) break;
    const size_t category_start = cat + kCategoryKey.size();
    const size_t id_key_start = link.find(kDiscIdKey, category_start);
    if (id_key_start == std::string_view::npos) break;

    size_t text_start = close + kClosingMark.size();
    size_t text_end = page.find(kTextEnd, text_start);
    bool last = text_end == std::string_view::npos;
    std::string_view text;  // the link text, untrimmed, its first tag dropped
    if (!last) text = StripOneTag(page.substr(text_start, text_end - text_start));

    // Kind of the link text: "/" drops the link, a number names a further version of an
    // earlier disc, anything else is a disc's title.
    auto add = [&] {
      TFreeDBrecord& record = results.emplace_back();
      record.Link = link;
      record.Category = link.substr(category_start, id_key_start - category_start);
      record.DiscID = link.substr(id_key_start + kDiscIdKey.size());
      return &record;
    };
    int32_t k = 0;
    if (TrimBlanks(text) == "/") {
      slash_state = true;
    } else if (TryStrToInt(text, &k)) {
      if (!slash_state) {
        const size_t n = results.size() + 1;
        TFreeDBrecord* record = add();
        // k == 1 names the new entry itself, whose title is still empty; k beyond n: no title.
        if (k >= 2 && static_cast<size_t>(k) <= n) {
          const std::string_view named = std::string_view(results[n - k].Title).substr(0, kMaxCopiedTitle);
          record->Title.reserve(named.size() + 3 + text.size());
          record->Title = named;
        }
        if (k >= 1 && static_cast<size_t>(k) <= n) {
          record->Title += " / ";
          record->Title += text;
        }
      }
    } else {
      add()->Title = text;
      slash_state = false;
    }
    if (last) break;
    p = text_end;
  }
  return results;
}

}  // namespace melvaro
