#include "local/disk_search.h"

#include <atomic>
#include <memory>
#include <vector>

#include "local/entry_scan.h"
#include "local/line_window.h"
#include "local/local_search.h"

namespace melvaro {

namespace {

std::atomic<size_t> g_window_for_testing{0};

}  // namespace

void SetSearchWindowForTesting(size_t bytes) { g_window_for_testing = bytes; }

void SearchFileOnDisk(const std::string& path, const Query& query, size_t cap, const std::atomic<bool>* abort,
                      StretchResult* out) {
  const size_t testing = g_window_for_testing.load();
  const size_t window = testing > 0 ? testing : kLineWindowBytes;
  // One reader per thread, kept from file to file and search to search.
  thread_local std::unique_ptr<LineWindowReader> reader;
  thread_local std::vector<size_t> entries;
  if (!reader || reader->Window() != window) reader = std::make_unique<LineWindowReader>(window);
  if (!reader->Open(path)) return;
  struct CloseWhenDone {
    LineWindowReader& reader;
    ~CloseWhenDone() { reader.Close(); }
  } close_when_done{*reader};
  size_t ordinal = 0;  // entries of the file before the window
  for (;;) {
    if (abort != nullptr && abort->load()) return;
    const bool end = reader->Read() != LineWindowReader::Fill::kFull;
    const SearchText st{reader->Text(), false, nullptr};
    entries.clear();
    ScanEntries(st.text, &entries);
    if (end) {
      int tail = 0;
      if (!entries.empty() && !EntryLinesAt(st.text, entries.back()).complete) {
        entries.pop_back();
        tail = 1;
      }
      SearchStretch(st, entries, 0, entries.size(), tail, query, cap, ordinal, out);
      return;
    }
    size_t keep_from;
    if (entries.empty()) {
      keep_from = reader->LastLineEnd();  // no entry yet (the header): go on from the last line end
    } else {
      keep_from = entries.back();
      SearchStretch(st, entries, 0, entries.size() - 1, 0, query, cap, ordinal, out);
      ordinal += entries.size() - 1;
      if (out->capped) return;
    }
    reader->Drop(keep_from);
  }
}

}  // namespace melvaro
