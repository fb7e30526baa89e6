// Speed of the results page parser: a generated results page with N discs, in the site's own row
// form (a title link, now and then further versions as numbered links), parsed several times.
// Usage: results_parser_bench <discs> <runs>
//        results_parser_bench <discs> floor
// Prints one line: bytes, discs, entries found, the first run's time and MB/s (fresh memory),
// the best run's time and MB/s. With "floor", instead of parsing it makes the very records a parse
// of the page gives (the same count, the same text lengths, the list reserved as the parser
// reserves it) in fresh memory and prints that time and MB/s: what any parse into these records
// costs before it reads a byte of the page.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web/search_results_parser.h"

namespace {

const char* const kCategories[] = {"blues", "classical", "country", "data", "folk",      "jazz",
                                   "misc",  "newage",    "reggae",  "rock", "soundtrack"};
const char* const kWords[] = {"Love",      "Night", "Blue",  "Live",     "Best of",       "Songs",    "Dream",
                              "River",     "Fire",  "Heart", "Gold",     "Collection",    "Symphony", "No. 5",
                              "Wind",      "&amp;", "Road",  "Volume 2", "Greatest Hits", "Moon",     "Stars",
                              "Orchestra", "Band",  "Trio",  "The"};

struct Random {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state);
  }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Next() % N];
  }
};

// The text sizes of one record a parse gives.
struct Shape {
  size_t link;
  size_t title;
};

// Appends a link and returns the size of its address.
size_t AppendLink(std::string& page, Random& random, const std::string& text) {
  char address[96];
  std::snprintf(address, sizeof(address), "cat=%s&id=%08x", random.Pick(kCategories), random.Next());
  const size_t start = page.size() + 9;  // after <a href="
  page += "<a href=\"http://www.freedb.org/freedb_search_fmt.php?";
  page += address;
  const size_t link = page.size() - start;
  page += "\">";
  page += text;
  page += "</a>";
  return link;
}

// The page, and the shape of each record its parse gives.
std::string MakePage(int64_t discs, std::vector<Shape>* shapes) {
  Random random;
  std::string page =
      "<html><head><title>freedb.org search results</title></head><body>\n"
      "<h2>Search results</h2><table border=0 cellpadding=2>\n";
  for (int64_t i = 0; i < discs; ++i) {
    std::string title = std::string(random.Pick(kWords)) + " " + random.Pick(kWords) + " / " + random.Pick(kWords) +
                        " " + random.Pick(kWords);
    page += "<tr><td>";
    shapes->push_back({AppendLink(page, random, title), title.size()});
    page += "<br>";
    // About one disc in four has further versions in other categories. Version v names the entry
    // v - 1 back, the disc's own title: "title / v".
    uint32_t versions = random.Next() % 8;
    for (uint32_t v = 2; v <= versions / 2 + 1 && versions >= 6; ++v) {
      const std::string number = std::to_string(v);
      const size_t link = AppendLink(page, random, "<font size=-1>" + number + "</font>");
      shapes->push_back({link, title.size() + 3 + number.size()});
      page += "&nbsp;";
    }
    page += "<br></td></tr>\n";
  }
  page += "</table></body></html>\n";
  return page;
}

// Makes the records a parse of the page gives, without reading the page.
size_t MakeRecords(const std::vector<Shape>& shapes, size_t page_size) {
  melvaro::TArrayFreeDBrecord records = melvaro::ReserveSearchResults(page_size);
  const std::string text(4096, 'x');
  for (const Shape& shape : shapes) {
    melvaro::TFreeDBrecord& record = records.emplace_back();
    record.Link = std::string_view(text).substr(0, shape.link);
    record.Category = "soundtrack";
    record.DiscID = "0123abcd";
    record.Title = std::string_view(text).substr(0, shape.title);
  }
  return records.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <discs> <runs>|floor\n", argv[0]);
    return 2;
  }
  const int64_t discs = std::atoll(argv[1]);
  const bool floor = std::string(argv[2]) == "floor";
  const int runs = floor ? 1 : std::atoi(argv[2]);
  std::vector<Shape> shapes;
  const std::string page = MakePage(discs, &shapes);

  double first_seconds = 0;
  double best_seconds = 1e300;
  size_t entries = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    if (floor) {
      entries = MakeRecords(shapes, page.size());
    } else {
      melvaro::TArrayFreeDBrecord results = melvaro::ParseSearchResults(page);
      entries = results.size();
    }
    auto stop = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(stop - start).count();
    if (run == 0) first_seconds = seconds;
    best_seconds = std::min(best_seconds, seconds);
  }
  if (!floor && entries != shapes.size()) {
    std::fprintf(stderr, "the parse found %zu entries, the page has %zu\n", entries, shapes.size());
    return 1;
  }
  const double mb = static_cast<double>(page.size()) / 1e6;
  std::printf(
      "bytes=%zu discs=%lld entries=%zu first_s=%.4f first_mb_per_s=%.1f best_s=%.4f "
      "mb_per_s=%.1f s_per_mb=%.6f\n",
      page.size(), static_cast<long long>(discs), entries, first_seconds, mb / first_seconds, best_seconds,
      mb / best_seconds, best_seconds / mb);
  return 0;
}
