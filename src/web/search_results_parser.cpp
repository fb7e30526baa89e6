#include "web/search_results_parser.h"

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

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

// One kept link, as positions in the page; the records are built from these once the scan is
// over, so that the list of records is allocated once at its final size.
struct KeptLink {
  std::string_view link;      // the whole address
  size_t category_start = 0;  // within `link`
  size_t id_key_start = 0;    // within `link`, the "&id=" after the category
  std::string_view text;      // the link text, untrimmed, its first tag dropped
  bool numbered = false;      // the text is a number k: the title comes from an earlier entry
  size_t title_from = 0;      // for k in range: 1 + the index of that entry; 0: no title
};

// Asks the kernel to back the whole 2 MB pages of a large block not yet touched with huge pages.
// Most of a parse of a large page is otherwise spent taking page faults on the fresh memory of
// the lists it fills.
void AdviseHugePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace

TArrayFreeDBrecord ParseSearchResults(std::string_view page, std::string_view site_base) {
  page = page.substr(0, page.find('\0'));
  const std::string marker = std::string(site_base) + kLinkPath;

  std::vector<KeptLink> kept;
  // Each link takes at least the marker and the closing mark, which bounds their number; the
  // room is reserved once (untouched pages cost nothing) so the list is never copied.
  kept.reserve(page.size() / (marker.size() + kClosingMark.size()) + 1);
  AdviseHugePages(kept.data(), kept.capacity() * sizeof(KeptLink));
  bool slash_state = false;
  // Every search below starts at or after where the one before it stopped, so the page is read
  // once from start to end.
  size_t p = 0;
  while (true) {
    size_t link_start = page.find(marker, p);
    if (link_start == std::string_view::npos) break;
    size_t close = page.find(kClosingMark, link_start + marker.size());
    if (close == std::string_view::npos) break;

    KeptLink entry;
    entry.link = page.substr(link_start, close - link_start);
    size_t cat = entry.link.find(kCategoryKey);
    if (cat == std::string_view::npos) break;
    entry.category_start = cat + kCategoryKey.size();
    entry.id_key_start = entry.link.find(kDiscIdKey, entry.category_start);
    if (entry.id_key_start == std::string_view::npos) break;

    size_t text_start = close + kClosingMark.size();
    size_t text_end = page.find(kTextEnd, text_start);
    bool last = text_end == std::string_view::npos;
    if (!last) entry.text = StripOneTag(page.substr(text_start, text_end - text_start));

    // Kind of the link text: "/" drops the link, a number names a further version of an
    // earlier disc, anything else is a disc's title.
    int32_t k = 0;
    if (TrimBlanks(entry.text) == "/") {
      slash_state = true;
    } else if (TryStrToInt(entry.text, &k)) {
      if (!slash_state) {
        entry.numbered = true;
        size_t n = kept.size() + 1;
        // k == 1 names the new entry itself, whose title is still empty.
        if (k >= 1 && static_cast<size_t>(k) <= n) entry.title_from = n - k + 1;
        kept.push_back(entry);
      }
    } else {
      kept.push_back(entry);
      slash_state = false;
    }
    if (last) break;
    p = text_end;
  }

  TArrayFreeDBrecord results;
  results.reserve(kept.size());
  AdviseHugePages(results.data(), kept.size() * sizeof(TFreeDBrecord));
  for (size_t i = 0; i < kept.size(); ++i) {
    const KeptLink& entry = kept[i];
    TFreeDBrecord& record = results.emplace_back();
    record.Link = entry.link;
    record.Category = entry.link.substr(entry.category_start, entry.id_key_start - entry.category_start);
    record.DiscID = entry.link.substr(entry.id_key_start + kDiscIdKey.size());
    if (!entry.numbered) {
      record.Title = entry.text;
    } else if (entry.title_from != 0) {
      const std::string_view named = std::string_view(results[entry.title_from - 1].Title).substr(0, kMaxCopiedTitle);
      record.Title.reserve(named.size() + 3 + entry.text.size());
      record.Title = named;
      record.Title += " / ";
      record.Title += entry.text;
    }
  }
  return results;
}

}  // namespace melvaro
