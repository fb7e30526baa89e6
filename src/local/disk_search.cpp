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

namespace melvaro {

namespace {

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

// The line window reader of the calling thread, kept from file to file and search to search, with
// windows of `window_bytes` (0: kLineWindowBytes).
LineWindowReader& ThreadReader(size_t window_bytes) {
  const size_t window = window_bytes > 0 ? window_bytes : kLineWindowBytes;
  thread_local std::unique_ptr<LineWindowReader> reader;
  if (!reader || reader->Window() != window) reader = std::make_unique<LineWindowReader>(window);
  return *reader;
}

// The starts of the entries found by walking a file's lines, to keep for the next search of the
// file (KeptEntryStarts): room for the most a file of its size can hold (an entry takes at least 4
// bytes), of which only the part filled is ever given memory. Without room (no memory, a file too
// big for 32-bit starts) the file is searched all the same and nothing is kept.
class WalkedStarts {
 public:
  WalkedStarts(bool wanted, int64_t file_size) : capacity_(static_cast<size_t>(file_size) / 4 + 1) {
    if (!wanted || static_cast<uint64_t>(file_size) > UINT32_MAX) return;
    try {
      room_ = std::make_unique<AnonymousBlock>(capacity_ * sizeof(uint32_t));
      starts_ = reinterpret_cast<uint32_t*>(room_->data());
    } catch (const std::bad_alloc&) {
    }
  }

  bool Keeping() const { return starts_ != nullptr; }

  // Adds the starts of a window's entries, `entries` relative to the window's first byte at file
  // offset `base`: all of them when the file ends in the window (`end`), else all but the last
  // (which begins the next window). A read that failed, or a file that grew while it was read
  // (more entries than its size allows), keeps nothing.
  void Add(std::span<const size_t> entries, size_t base, bool end, bool failed) {
    if (!Keeping()) return;
    const size_t done = end ? entries.size() : entries.size() - std::min<size_t>(entries.size(), 1);
    if (failed || count_ + done > capacity_) {
      starts_ = nullptr;
      return;
    }
    for (size_t i = 0; i < done; ++i) starts_[count_++] = static_cast<uint32_t>(base + entries[i]);
  }

  std::span<const uint32_t> Starts() const { return {starts_, count_}; }

 private:
  std::unique_ptr<AnonymousBlock> room_;
  uint32_t* starts_ = nullptr;
  size_t count_ = 0;
  size_t capacity_;
};

// One file searched window by window.
class FileSearch {
 public:
  FileSearch(LineWindowReader& reader, const Query& query, size_t cap, StretchResult* out)
      : reader_(reader), query_(query), cap_(cap), out_(out) {}

  // The file offset of the window's first byte.
  size_t Base() const { return base_; }

  // Searches the entries of the window read last, given by their starts `all` (the last one at
  // least partly in the window), and drops what is done from the window; false when the file is
  // done (`end`: it ends in this window) or the search is capped.
  template <typename Starts>
  bool SearchWindow(Starts all, const SearchText& st, bool end) {
    if (end) {
      int tail = 0;
      if (!all.empty() && !EntryLinesAt(st.text, all.back() - st.base).complete) tail = 1;
      SearchStretch(st, all, 0, all.size() - tail, tail, query_, cap_, ordinal_, out_);
      return false;
    }
    size_t keep_from;
    if (all.empty()) {
      keep_from = reader_.LastLineEnd();  // no entry yet (the header): go on from the last line end
    } else {
      keep_from = all.back() - st.base;
      SearchStretch(st, all, 0, all.size() - 1, 0, query_, cap_, ordinal_, out_);
      ordinal_ += all.size() - 1;
      if (out_->capped) return false;
    }
    reader_.Drop(keep_from);
    base_ += keep_from;
    return true;
  }

 private:
  LineWindowReader& reader_;
  const Query& query_;
  size_t cap_;
  StretchResult* out_;
  size_t base_ = 0;     // the file offset of the window's first byte
  size_t ordinal_ = 0;  // entries of the file before the window
};

}  // namespace

void SearchFileOnDisk(const std::string& path, const Query& query, size_t cap, const std::atomic<bool>* abort,
                      StretchResult* out, const KeptStartsRules& kept_rules) {
  LineWindowReader& reader = ThreadReader(query.options.window_bytes);
  thread_local std::vector<size_t> entries;
  thread_local KeptEntryStarts kept;
  struct stat file;
  if (!reader.Open(OpenRegularFile(path, nullptr, &file))) return;
  struct CloseWhenDone {
    LineWindowReader& reader;
    KeptEntryStarts& kept;
    ~CloseWhenDone() {
      reader.Close();
      kept.Close();
    }
  } close_when_done{reader, kept};
  // The entry starts kept by an earlier search of this very file, or else those walked now.
  bool use_kept = kept.Open(path, file);
  WalkedStarts walked(!use_kept, file.st_size);
  FileSearch search(reader, query, cap, out);
  for (;;) {
    if (abort != nullptr && abort->load()) return;
    const LineWindowReader::Fill fill = reader.Read();
    const bool end = fill != LineWindowReader::Fill::kFull;
    const std::string_view text = reader.Text();
    if (use_kept) {
      std::span<const uint32_t> starts;
      const size_t base = search.Base();
      if (kept.Take(base, base + text.size(), &starts) && EndsBeginEntries(text, base, starts)) {
        if (!search.SearchWindow(starts, SearchText{text, false, nullptr, base}, end)) return;
        continue;
      }
      // Not this file's starts after all: walk the lines from here on (the window begins at an entry).
      kept.Discard();
      use_kept = false;
    }
    entries.clear();
    ScanEntries(text, &entries, query.options.plain_byte_search);
    walked.Add(entries, search.Base(), end, fill == LineWindowReader::Fill::kError);
    if (!search.SearchWindow(std::span<const size_t>(entries), SearchText{text, false, nullptr}, end)) {
      if (walked.Keeping() && end && !out->capped) kept.Keep(path, file, walked.Starts(), kept_rules);
      return;
    }
  }
}

}  // namespace melvaro
