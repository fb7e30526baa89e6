#include "local/local_search.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

#include "core/files.h"
#include "core/run_beside.h"
#include "local/database.h"
#include "local/disk_search.h"
#include "local/stretch_search.h"

namespace melvaro {

namespace {

// Memory blocks are searched in stretches of about this many bytes, so both cores share the work.
constexpr size_t kStretchBytes = size_t{8} << 20;

// One piece of work of a search: a stretch of a held block, or a whole file read from disk.
struct Stretch {
  size_t file;
  const IndexBlock* block;  // null: read the file
  std::string path;
  size_t e0 = 0;
  size_t e1 = 0;
  int tail = 0;
  int64_t size = 0;  // the bytes of index text: the block's, or the file's when it was listed
};

// The stretches of every index file in index order: each held block cut into stretches of about
// kStretchBytes, each file not held (or every file, without `memory`) as one. An index entry that
// is not a plain file (a FIFO, a device, a file gone since the listing) has none: its name goes to
// *skipped.
std::vector<Stretch> MakeStretches(const std::string& local_path, const std::vector<std::string>& names,
                                   const MemoryIndex* memory, std::vector<std::string>* skipped) {
  const std::string base = AddSlash(local_path);
  std::vector<Stretch> stretches;
  for (size_t f = 0; f < names.size(); ++f) {
    const IndexBlock* block = memory != nullptr ? &memory->File(f) : nullptr;
    if (block == nullptr || !block->held) {
      Stretch stretch{f, nullptr, base + names[f]};
      stretch.size = GetFileSize64(stretch.path);
      if (stretch.size < 0) {
        skipped->push_back(names[f]);
        continue;
      }
      stretches.push_back(std::move(stretch));
      continue;
    }
    const size_t count = block->entries.size();
    size_t e0 = 0;
    do {
      size_t e1 = e0;
      const size_t limit_byte = (e0 < count ? block->entries[e0] : 0) + kStretchBytes;
      while (e1 < count && (e1 == e0 || block->entries[e1] < limit_byte)) ++e1;
      Stretch stretch{f, block, std::string(), e0, e1, 0, static_cast<int64_t>(block->Upper().size())};
      if (e1 == count) stretch.tail = block->incomplete ? 1 : 0;
      stretches.push_back(std::move(stretch));
      e0 = e1;
    } while (e0 < count);
  }
  return stretches;
}

// Multi-word queries look first for the word that is rarest in a piece of this much index text.
constexpr size_t kSampleBytes = size_t{256} << 10;

// Lets the query look first for its rarest word (ChooseRarestAnchor), judged on the start of the
// biggest index file: held in memory, or read from disk.
void ChooseAnchor(const std::vector<Stretch>& stretches, Query* query) {
  if (query->words.size() < 2 || stretches.empty()) return;
  const Stretch* biggest = &stretches.front();
  for (const Stretch& stretch : stretches) {
    if (stretch.size > biggest->size) biggest = &stretch;
  }
  if (biggest->block != nullptr) {
    ChooseRarestAnchor(biggest->block->Upper().substr(0, kSampleBytes), true, query);
    return;
  }
  const int fd = OpenRegularFile(biggest->path);
  if (fd < 0) return;
  const size_t want = static_cast<size_t>(std::min<int64_t>(biggest->size, kSampleBytes));
  std::unique_ptr<char[]> sample(new char[want]);  // filled by the read, not zeroed first
  const size_t got = ReadUpTo(fd, sample.get(), want);
  close(fd);
  ChooseRarestAnchor(std::string_view(sample.get(), got), false, query);
}

// The order the stretches are started in. A limited search takes them in index order, so it can
// stop early; an unlimited one reads everything and starts the biggest files first to share the
// work evenly.
std::vector<size_t> StartOrder(const std::vector<Stretch>& stretches, bool limited) {
  std::vector<size_t> order(stretches.size());
  std::vector<int64_t> weight(stretches.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    if (!limited && stretches[i].block == nullptr) weight[i] = stretches[i].size;
  }
  if (!limited) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight[a] > weight[b]; });
  }
  return order;
}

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
    RunBeside(run, run);
  } else {
    run();
  }
}

// Adds the matches of the stretches in index order, up to `limit` when `limited`; returns the
// entries examined up to the last one taken (or the first one beyond the limit).
int64_t CollectResults(const std::vector<Stretch>& stretches, const std::vector<std::string>& names,
                       std::vector<StretchResult>& done, bool limited, uint64_t limit, LocalResults* results) {
  uint64_t room = limited ? limit : std::numeric_limits<uint64_t>::max();
  int64_t scanned = 0;
  for (size_t i = 0; i < stretches.size(); ++i) {
    StretchResult& result = done[i];
    const size_t found = result.found.size();
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(found, room));
    const int64_t examined = taken < found ? static_cast<int64_t>(result.found[taken].ordinal) + 1 : result.examined;
    if (taken > 0) results->Add(CategoryOfIndexFile(names[stretches[i].file]), std::move(result), taken);
    room -= taken;
    scanned += examined;
    if (taken < found) break;
  }
  return scanned;
}

}  // namespace

void LocalResults::Add(std::string category, StretchResult&& result, size_t taken) {
  parts_.push_back({std::move(category), std::move(result), taken});
  size_ += taken;
}

void LocalResults::AppendTo(TArrayFreeDBrecord* records) const {
  records->reserve(records->size() + size_);
  ForEach([&](const Item& item) {
    TFreeDBrecord& record = records->emplace_back();  // made in place: no copy to move
    record.Title = item.title;
    record.Category = item.category;
    record.DiscID = item.disc_id;
  });
}

void LoadIndexInMemory(const std::string& local_path, LocalSearchSettings& settings, MemoryIndex& memory) {
  memory.Load(local_path);
  settings.IndexInMemory = true;
}

void FreeIndexInMemory(LocalSearchSettings& settings, MemoryIndex& memory) {
  memory.Clear();
  settings.IndexInMemory = false;
}

std::vector<std::string> SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist,
                                          bool album, const LocalSearchSettings& settings, MemoryIndex& memory,
                                          LocalResults* results, int32_t* discs_scanned,
                                          const std::atomic<bool>* abort) {
  *discs_scanned = 0;
  std::string unreadable;
  const std::vector<std::string> names = ListIndexFiles(local_path, &unreadable);
  // A folder that is not there (any more) holds no index to search; one that is there and cannot
  // be listed is no empty index.
  if (!unreadable.empty() && DirectoryExists(local_path)) throw IndexUnreadable(unreadable);
  Query query = MakeQuery(words, artist, album, settings.Options);
  if (settings.IndexInMemory && (memory.Empty() || !memory.MatchesDisk(local_path))) {
    memory.Load(local_path, settings.Options.plain_byte_search);
  }
  const bool in_memory = settings.IndexInMemory && memory.FileCount() == names.size();
  std::vector<std::string> skipped;
  const std::vector<Stretch> stretches = MakeStretches(local_path, names, in_memory ? &memory : nullptr, &skipped);
  ChooseAnchor(stretches, &query);

  const bool limited = settings.IsLocalSearchLimited;
  const uint64_t limit = settings.LocalSearchLimit;
  const size_t cap = limited ? static_cast<size_t>(std::min<uint64_t>(limit + 1, std::numeric_limits<size_t>::max()))
                             : std::numeric_limits<size_t>::max();
  std::vector<StretchResult> done(stretches.size());
  RunStretches(StartOrder(stretches, limited), [&](size_t i) {
    const Stretch& stretch = stretches[i];
    if (abort != nullptr && abort->load()) return true;
    if (stretch.block == nullptr) {
      SearchFileOnDisk(stretch.path, query, cap, abort, &done[i], settings.kept_starts);
    } else {
      SearchText st{stretch.block->Upper(), true, stretch.block};
      SearchStretch(st, std::span<const uint32_t>(stretch.block->entries), stretch.e0, stretch.e1, stretch.tail, query,
                    cap, 0, &done[i]);
    }
    return done[i].capped;
  });

  const int64_t scanned = CollectResults(stretches, names, done, limited, limit, results);
  *discs_scanned = static_cast<int32_t>(std::min<int64_t>(scanned, std::numeric_limits<int32_t>::max()));
  return skipped;
}

std::vector<std::string> SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist,
                                          bool album, const LocalSearchSettings& settings, MemoryIndex& memory,
                                          TArrayFreeDBrecord* results, int32_t* discs_scanned,
                                          const std::atomic<bool>* abort) {
  LocalResults found;
  std::vector<std::string> skipped =
      SearchLocalIndex(local_path, words, artist, album, settings, memory, &found, discs_scanned, abort);
  found.AppendTo(results);
  return skipped;
}

std::string IndexSkippedMessage(const std::vector<std::string>& names) {
  if (names.empty()) return std::string();
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return "The M.V.R. Index holds entries that are not files (" + list + "): they were not searched.";
}

LocalModeCheck CheckLocalDatabase(const std::string& local_path) {
  if (!DirectoryExists(local_path)) return LocalModeCheck::kPathNotValid;
  std::string unreadable;
  if (ListIndexFiles(local_path, &unreadable).empty() && unreadable.empty()) return LocalModeCheck::kIndexNotFound;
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
