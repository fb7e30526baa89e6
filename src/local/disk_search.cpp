#include "local/disk_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/huge_pages.h"
#include "local/entry_cache.h"
#include "local/entry_scan.h"
#include "local/line_window.h"
#include "local/local_search.h"

namespace melvaro {

namespace {

std::atomic<size_t> g_window_for_testing{0};

// True when the first and the last of `starts` are each a "#" that begins a line of `text`, whose
// first byte is at offset `base` and begins a line. Kept starts are checked this far: a list
// that does not belong to the file fails it at once, almost always.
bool EndsBeginEntries(std::string_view text, size_t base, std::span<const uint32_t> starts) {
  if (starts.empty()) return true;
  for (const size_t start : {static_cast<size_t>(starts.front()), static_cast<size_t>(starts.back())}) {
    const size_t e = start - base;
    if (e >= text.size() || text[e] != '#' || (e > 0 && text[e - 1] != '\n' && text[e - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

void SetSearchWindowForTesting(size_t bytes) { g_window_for_testing = bytes; }

void SearchFileOnDisk(const std::string& path, const Query& query, size_t cap, const std::atomic<bool>* abort,
                      StretchResult* out) {
  const size_t testing = g_window_for_testing.load();
  const size_t window = testing > 0 ? testing : kLineWindowBytes;
  // One reader per thread, kept from file to file and search to search.
  thread_local std::unique_ptr<LineWindowReader> reader;
  thread_local std::vector<size_t> entries;
  thread_local KeptEntryStarts kept;
  if (!reader || reader->Window() != window) reader = std::make_unique<LineWindowReader>(window);
  struct stat file;
  if (!reader->Open(OpenRegularFile(path, nullptr, &file))) return;
  struct CloseWhenDone {
    LineWindowReader& reader;
    KeptEntryStarts& kept;
    ~CloseWhenDone() {
      reader.Close();
      kept.Close();
    }
  } close_when_done{*reader, kept};
  bool use_kept = kept.Open(path, file);
  // The starts found by walking, to keep: room for the most a file of this size can hold (an
  // entry takes at least 4 bytes), of which only the part filled is ever given memory.
  std::unique_ptr<AnonymousBlock> found_room;
  uint32_t* found_starts = nullptr;
  size_t found_count = 0;
  const size_t found_capacity = static_cast<size_t>(file.st_size) / 4 + 1;
  if (!use_kept && static_cast<uint64_t>(file.st_size) <= UINT32_MAX) {
    try {
      found_room = std::make_unique<AnonymousBlock>(found_capacity * sizeof(uint32_t));
      found_starts = reinterpret_cast<uint32_t*>(found_room->data());
    } catch (const std::bad_alloc&) {
      // Searched all the same; only nothing is kept.
    }
  }
  bool keep = found_starts != nullptr;
  size_t base = 0;     // the file offset of the window's first byte
  size_t ordinal = 0;  // entries of the file before the window
  // Searches the window's entries, given by their starts `all` (the last one at least partly in the
  // window); false when the file is done or the search stopped.
  auto search = [&](auto all, const SearchText& st, bool end) {
    if (end) {
      int tail = 0;
      if (!all.empty() && !EntryLinesAt(st.text, all.back() - st.base).complete) tail = 1;
      SearchStretch(st, all, 0, all.size() - tail, tail, query, cap, ordinal, out);
      return false;
    }
    size_t keep_from;
    if (all.empty()) {
      keep_from = reader->LastLineEnd();  // no entry yet (the header): go on from the last line end
    } else {
      keep_from = all.back() - st.base;
      SearchStretch(st, all, 0, all.size() - 1, 0, query, cap, ordinal, out);
      ordinal += all.size() - 1;
      if (out->capped) return false;
    }
    reader->Drop(keep_from);
    base += keep_from;
    return true;
  };
  for (;;) {
    if (abort != nullptr && abort->load()) return;
    const LineWindowReader::Fill fill = reader->Read();
    const bool end = fill != LineWindowReader::Fill::kFull;
    const std::string_view text = reader->Text();
    if (use_kept) {
      std::span<const uint32_t> starts;
      if (kept.Take(base, base + text.size(), &starts) && EndsBeginEntries(text, base, starts)) {
        if (!search(starts, SearchText{text, false, nullptr, base}, end)) return;
        continue;
      }
      // Not this file's starts after all: walk the lines from here on (the window begins at an entry).
      kept.Discard();
      use_kept = false;
    }
    entries.clear();
    ScanEntries(text, &entries);
    if (keep) {
      // A window's last entry begins the next window, unless the file ends in it.
      const size_t done = end ? entries.size() : entries.size() - std::min<size_t>(entries.size(), 1);
      // (A file that grows while it is read may hold more than its size said: not kept.)
      keep = fill != LineWindowReader::Fill::kError && found_count + done <= found_capacity;
      for (size_t i = 0; keep && i < done; ++i) found_starts[found_count++] = static_cast<uint32_t>(base + entries[i]);
    }
    if (!search(std::span<const size_t>(entries), SearchText{text, false, nullptr}, end)) {
      if (keep && end && !out->capped) kept.Keep(path, file, std::span<const uint32_t>(found_starts, found_count));
      return;
    }
  }
}

}  // namespace melvaro
