#include "local/local_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/entry_scan.h"
#include "local/text_lines.h"

namespace melvaro {

namespace {

// Memory blocks are searched in stretches of about this many bytes, so both cores share the work.
constexpr size_t kStretchBytes = size_t{8} << 20;

bool StatIndexFile(const std::string& path, int64_t* size, int64_t* modified_ns) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<int64_t>(st.st_size);
  *modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

inline unsigned char FoldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// True when `word` occurs in `field`; with `folded` false the field's a-z count as A-Z.
bool FieldHas(std::string_view field, std::string_view word, bool folded) {
  if (folded) return field.find(word) != std::string_view::npos;
  if (word.size() > field.size()) return false;
  const unsigned char first = static_cast<unsigned char>(word[0]);
  for (size_t i = 0; i + word.size() <= field.size(); ++i) {
    if (FoldUpper(static_cast<unsigned char>(field[i])) != first) continue;
    size_t k = 1;
    while (k < word.size() && FoldUpper(static_cast<unsigned char>(field[i + k])) == static_cast<unsigned char>(word[k])) {
      ++k;
    }
    if (k == word.size()) return true;
  }
  return false;
}

// The typed words, prepared for the search.
struct Query {
  std::vector<std::string> words;  // upper-cased by the locale
  bool artist = false;
  bool album = false;
  bool nothing_matches = false;  // no flag, or a word no tested text can hold
  size_t anchor = 0;             // the word looked for first (the longest)
};

Query MakeQuery(std::string_view typed, bool artist, bool album) {
  Query query;
  query.words = SplitWords(LocaleUpper(typed));
  query.artist = artist;
  query.album = album;
  query.nothing_matches = !artist && !album;
  for (size_t i = 0; i < query.words.size(); ++i) {
    const std::string& word = query.words[i];
    // The tested text is one or two lines with a-z upper-cased: no CR, LF, NUL or a-z in it.
    for (char c : word) {
      if (c == '\r' || c == '\n' || c == '\0' || (c >= 'a' && c <= 'z')) query.nothing_matches = true;
    }
    if (word.size() > query.words[query.anchor].size()) query.anchor = i;
  }
  return query;
}

struct Found {
  size_t ordinal;  // entry number within its stretch
  std::string title;
  std::string disc_id;
};

struct StretchResult {
  std::vector<Found> found;
  int64_t examined = 0;  // entries of the stretch, when it was searched to its end
  bool capped = false;   // stopped at `cap` matches
};

// The text an index stretch is searched in: the held block (upper-cased) or a file's raw bytes.
struct SearchText {
  std::string_view text;
  bool folded;
  const IndexBlock* block;  // for the original letter case of a held block
  std::string Original(size_t begin, size_t end) const {
    if (block != nullptr) return block->Original(begin, end);
    return std::string(text.substr(begin, end - begin));
  }
};

bool EntryMatches(const SearchText& st, const EntryLines& lines, const Query& query) {
  std::string_view artist = st.text.substr(lines.artist_start, lines.artist_end - lines.artist_start);
  std::string_view album = st.text.substr(lines.album_start, lines.album_end - lines.album_start);
  for (const std::string& word : query.words) {
    // A word holds no space, so it occurs in "artist album" exactly when it occurs in one of them.
    bool has = (query.artist && FieldHas(artist, word, st.folded)) || (query.album && FieldHas(album, word, st.folded));
    if (!has) return false;
  }
  return true;
}

void AddFound(const SearchText& st, const EntryLines& lines, size_t ordinal, StretchResult* out) {
  Found found;
  found.ordinal = ordinal;
  found.title.reserve(lines.artist_end - lines.artist_start + 3 + lines.album_end - lines.album_start);
  found.title = st.Original(lines.artist_start, lines.artist_end);
  found.title += " / ";
  found.title += st.Original(lines.album_start, lines.album_end);
  found.disc_id = st.Original(lines.id_start + 1, lines.id_end);
  out->found.push_back(std::move(found));
}

// Searches the complete entries [e0, e1) of a text, keeping at most `cap` matches in all (with
// those already in *out). `tail` is 1 when an incomplete entry follows e1 (it is examined, never
// matches).
// Entries are numbered from `ordinal` on.
template <typename Offset>
void SearchStretch(const SearchText& st, const std::vector<Offset>& entries, size_t e0, size_t e1, int tail,
                   const Query& query, size_t cap, size_t ordinal, StretchResult* out) {
  out->examined += static_cast<int64_t>(e1 - e0) + tail;
  if (query.nothing_matches || e0 >= e1) return;
  auto take = [&](size_t e, const EntryLines& lines) {
    AddFound(st, lines, ordinal + (e - e0), out);
    if (out->found.size() >= cap) {
      out->capped = true;
      return true;
    }
    return false;
  };
  if (query.words.empty()) {
    for (size_t e = e0; e < e1; ++e) {
      if (take(e, EntryLinesAt(st.text, entries[e]))) return;
    }
    return;
  }
  const BytePattern anchor(query.words[query.anchor], !st.folded);
  const size_t begin = entries[e0];
  const size_t end = e1 < entries.size() ? static_cast<size_t>(entries[e1]) : st.text.size();
  const char* base = st.text.data();
  size_t pos = begin;
  size_t current = std::numeric_limits<size_t>::max();
  EntryLines lines;
  for (;;) {
    size_t hit = anchor.Find(base, end, pos);
    if (hit == kNotFound) return;
    size_t e = static_cast<size_t>(std::upper_bound(entries.begin() + e0, entries.begin() + e1, hit) -
                                   entries.begin()) - 1;
    if (e != current) {
      lines = EntryLinesAt(st.text, entries[e]);
      current = e;
    }
    bool in_field = (query.artist && hit >= lines.artist_start && hit < lines.artist_end) ||
                    (query.album && hit >= lines.album_start && hit < lines.album_end);
    if (!in_field) {
      pos = hit + 1;
      continue;
    }
    if (EntryMatches(st, lines, query) && take(e, lines)) return;
    pos = lines.after > hit ? lines.after : hit + 1;
  }
}

// Reads an index file in windows of a buffer that stays in the processor's cache and searches
// each window as it comes. A window is searched up to the start of its last entry, which begins the
// next window; the entries and matches are those of the whole file.
std::atomic<size_t> g_window_for_testing{0};

void SearchFileOnDisk(const std::string& path, const Query& query, size_t cap, const std::atomic<bool>* abort,
                      StretchResult* out) {
  constexpr size_t kWindow = size_t{256} << 10;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const size_t window = g_window_for_testing.load();
  // One buffer per thread, kept from file to file and search to search.
  thread_local std::unique_ptr<char[]> data;
  thread_local size_t capacity = 0;
  thread_local std::vector<size_t> entries;
  const size_t wanted = window > 0 ? window : kWindow;
  if (capacity != wanted) {
    data.reset(new char[wanted]);
    capacity = wanted;
  }
  size_t have = 0;
  size_t ordinal = 0;  // entries of the file before the window
  bool end = false;
  for (;;) {
    if (abort != nullptr && abort->load()) break;
    while (!end && have < capacity) {
      ssize_t n = read(fd, data.get() + have, capacity - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the end, or a read error: what was read is all there is
        end = true;
        break;
      }
      const void* nul = std::memchr(data.get() + have, 0, static_cast<size_t>(n));
      if (nul != nullptr) {  // a NUL byte ends the readable text
        have = static_cast<size_t>(static_cast<const char*>(nul) - data.get());
        end = true;
        break;
      }
      have += static_cast<size_t>(n);
    }
    const SearchText st{std::string_view(data.get(), have), false, nullptr};
    entries.clear();
    ScanEntries(st.text, &entries);
    if (end) {
      int tail = 0;
      if (!entries.empty() && !EntryLinesAt(st.text, entries.back()).complete) {
        entries.pop_back();
        tail = 1;
      }
      SearchStretch(st, entries, 0, entries.size(), tail, query, cap, ordinal, out);
      break;
    }
    size_t keep_from;
    if (entries.empty()) {
      // No entry yet (the header): go on from the last line boundary.
      keep_from = 0;
      for (size_t i = have; i > 0; --i) {
        if (data[i - 1] == '\n' || (data[i - 1] == '\r' && i < have)) {
          keep_from = i;
          break;
        }
      }
    } else {
      keep_from = entries.back();
      SearchStretch(st, entries, 0, entries.size() - 1, 0, query, cap, ordinal, out);
      ordinal += entries.size() - 1;
      if (out->capped) break;
    }
    std::memmove(data.get(), data.get() + keep_from, have - keep_from);
    have -= keep_from;
    if (have == capacity) {  // one entry longer than the window
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), data.get(), have);
      data = std::move(bigger);
      capacity *= 2;
    }
  }
  close(fd);
}

// One piece of work of a search: a stretch of a held block, or a whole file read from disk.
struct Stretch {
  size_t file;
  const IndexBlock* block;  // null: read the file
  std::string path;
  size_t e0 = 0;
  size_t e1 = 0;
  int tail = 0;
};

// Runs work(i) for every i in `order` on two threads, starting them in that order; once work(i)
// returns true no stretch after i (in index order) is started. Stretches are started in index
// order when `order` is; any other order only balances the threads.
template <typename Work>
void RunStretches(const std::vector<size_t>& order, Work work) {
  const size_t count = order.size();
  std::atomic<size_t> next{0};
  std::atomic<size_t> stop_after{std::numeric_limits<size_t>::max()};
  auto run = [&] {
    for (;;) {
      size_t n = next++;
      if (n >= count) return;
      size_t i = order[n];
      if (i > stop_after.load()) continue;
      if (work(i)) {
        size_t seen = stop_after.load();
        while (i < seen && !stop_after.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  if (count > 1 && std::thread::hardware_concurrency() > 1) {
    std::thread helper(run);
    run();
    helper.join();
  } else {
    run();
  }
}

}  // namespace

void SetSearchWindowForTesting(size_t bytes) { g_window_for_testing = bytes; }

void MemoryIndex::Clear() {
  folder_.clear();
  std::vector<IndexBlock>().swap(files_);
}

int64_t MemoryIndex::TextBytes() const {
  int64_t total = 0;
  for (const IndexBlock& block : files_) total += static_cast<int64_t>(block.upper.size());
  return total;
}

bool MemoryIndex::MatchesDisk(const std::string& folder) const {
  if (folder != folder_) return false;
  std::vector<std::string> names = ListIndexFiles(folder);
  if (names.size() != files_.size()) return false;
  const std::string base = AddSlash(folder);
  for (size_t i = 0; i < names.size(); ++i) {
    const IndexBlock& block = files_[i];
    if (names[i] != block.name) return false;
    int64_t size = -1;
    int64_t modified = 0;
    if (!StatIndexFile(base + names[i], &size, &modified)) return false;
    if (size != block.file_size || modified != block.modified_ns) return false;
  }
  return true;
}

void LoadIndexInMemory(const std::string& local_path, LocalSearchSettings& settings, MemoryIndex& memory) {
  memory.Clear();
  memory.folder_ = local_path;
  const std::string base = AddSlash(local_path);
  std::vector<std::string> names = ListIndexFiles(local_path);
  memory.files_.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    IndexBlock& block = memory.files_[i];
    block.name = names[i];
    block.category = CategoryOfIndexFile(names[i]);
    const std::string path = base + names[i];
    // Size and time first: a file rewritten while it is read then looks changed at the next search.
    StatIndexFile(path, &block.file_size, &block.modified_ns);
    // An unreadable file is held as an empty one.
    std::string text;
    ReadWholeFile(path, &text);
    BuildIndexBlock(std::move(text), &block);
  }
  settings.IndexInMemory = true;
}

void FreeIndexInMemory(LocalSearchSettings& settings, MemoryIndex& memory) {
  memory.Clear();
  settings.IndexInMemory = false;
}

void SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist, bool album,
                      LocalSearchSettings& settings, MemoryIndex& memory, TArrayFreeDBrecord* results,
                      int32_t* discs_scanned, const std::atomic<bool>* abort) {
  *discs_scanned = 0;
  const std::vector<std::string> names = ListIndexFiles(local_path);
  const Query query = MakeQuery(words, artist, album);
  if (settings.IndexInMemory && (memory.Empty() || !memory.MatchesDisk(local_path))) {
    LoadIndexInMemory(local_path, settings, memory);
  }
  const bool in_memory = settings.IndexInMemory && memory.FileCount() == names.size();
  const std::string base = AddSlash(local_path);

  std::vector<Stretch> stretches;
  for (size_t f = 0; f < names.size(); ++f) {
    const IndexBlock* block = in_memory ? &memory.File(f) : nullptr;
    if (block == nullptr || !block->held) {
      stretches.push_back({f, nullptr, base + names[f]});
      continue;
    }
    const size_t count = block->entries.size();
    size_t e0 = 0;
    do {
      size_t e1 = e0;
      const size_t limit_byte = (e0 < count ? block->entries[e0] : 0) + kStretchBytes;
      while (e1 < count && (e1 == e0 || block->entries[e1] < limit_byte)) ++e1;
      Stretch stretch{f, block, std::string(), e0, e1, 0};
      if (e1 == count) stretch.tail = block->incomplete ? 1 : 0;
      stretches.push_back(std::move(stretch));
      e0 = e1;
    } while (e0 < count);
  }

  const bool limited = settings.IsLocalSearchLimited;
  const uint64_t limit = settings.LocalSearchLimit;
  const size_t cap = limited ? static_cast<size_t>(std::min<uint64_t>(limit + 1, std::numeric_limits<size_t>::max()))
                             : std::numeric_limits<size_t>::max();
  std::vector<StretchResult> done(stretches.size());
  // A limited search takes the stretches in order, so it can stop early; an unlimited one reads
  // everything and starts the biggest files first to share the work evenly.
  std::vector<size_t> order(stretches.size());
  std::vector<int64_t> weight(stretches.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    if (!limited && stretches[i].block == nullptr) weight[i] = GetFileSize64(stretches[i].path);
  }
  if (!limited) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight[a] > weight[b]; });
  }
  RunStretches(order, [&](size_t i) {
    const Stretch& stretch = stretches[i];
    if (abort != nullptr && abort->load()) return true;
    if (stretch.block == nullptr) {
      SearchFileOnDisk(stretch.path, query, cap, abort, &done[i]);
    } else {
      SearchText st{stretch.block->upper, true, stretch.block};
      SearchStretch(st, stretch.block->entries, stretch.e0, stretch.e1, stretch.tail, query, cap, 0, &done[i]);
    }
    return done[i].capped;
  });

  uint64_t found = 0;
  int64_t scanned = 0;
  size_t adding = 0;
  for (const StretchResult& result : done) adding += result.found.size();
  if (limited) adding = static_cast<size_t>(std::min<uint64_t>(adding, limit));
  results->reserve(results->size() + adding);
  for (size_t i = 0; i < stretches.size(); ++i) {
    StretchResult& result = done[i];
    const std::string category = CategoryOfIndexFile(names[stretches[i].file]);
    bool stop = false;
    for (Found& item : result.found) {
      ++found;
      if (limited && found > limit) {
        scanned += static_cast<int64_t>(item.ordinal) + 1;
        stop = true;
        break;
      }
      TFreeDBrecord record;
      record.Title = std::move(item.title);
      record.Category = category;
      record.DiscID = std::move(item.disc_id);
      results->push_back(std::move(record));
    }
    if (stop) break;
    scanned += result.examined;
  }
  *discs_scanned = static_cast<int32_t>(std::min<int64_t>(scanned, std::numeric_limits<int32_t>::max()));
}

LocalModeCheck CheckLocalDatabase(const std::string& local_path) {
  if (!DirectoryExists(local_path)) return LocalModeCheck::kPathNotValid;
  if (ListIndexFiles(local_path).empty()) return LocalModeCheck::kIndexNotFound;
  return LocalModeCheck::kOk;
}

std::string LocalModeCheckMessage(LocalModeCheck check) {
  switch (check) {
    case LocalModeCheck::kPathNotValid:
      return kLocalPathNotValidMessage;
    case LocalModeCheck::kIndexNotFound:
      return kIndexNotFoundMessage;
    case LocalModeCheck::kOk:
      break;
  }
  return std::string();
}

}  // namespace melvaro
