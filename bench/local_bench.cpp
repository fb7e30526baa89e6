// Benchmarks of the local database engine, one figure per command; bench/run-local.sh runs them
// beside their peers.
//
//   local_bench build DB                   builds the M.V.R. index of DB (deleting an old one);
//                                          prints "build_ms N records R"
//   local_bench memory DB QUERIES          loads the index into memory and runs every two-word
//                                          query; prints resident memory, index bytes, the median
//                                          search time and the time of one memchr pass
//   local_bench disk DB WORD...            one search from disk per word; prints each time
//   local_bench disk1 DB WORD [LIMIT]      one search from disk (no limit, or LIMIT), to time the process
//   local_bench lookup DB CATEGORY ID      reads one record; prints the data file it reads
//   local_bench readfresh FILE...          reads the files into fresh memory on two threads (the
//                                          peer of the index load)
//   local_bench ascii DB                   how much of the index is ASCII only: the entries whose
//                                          artist and album lines hold no byte of 0x80 or more (an
//                                          ASCII word is found there without folding accents)
//   local_bench readhalves FILE            reads the file as the record lookup does (two halves at
//                                          once, through its window reader) and looks for nothing:
//                                          the lookup's floor
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "local/database.h"
#include "local/entry_scan.h"
#include "local/file_halves.h"
#include "local/index_block.h"
#include "local/index_builder.h"
#include "local/line_window.h"
#include "local/local_record.h"
#include "local/local_search.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0;
  int64_t resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value that `share` of the values do not pass (nearest rank); 0.99 gives the p99.
double Quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// The peer of the index load: reads every file into fresh memory (not zero-filled, never reused)
// on two threads, the biggest files first; returns the bytes read.
int64_t ReadFresh(const std::vector<std::string>& paths, std::vector<std::unique_ptr<char[]>>* keep) {
  std::vector<size_t> order(paths.size());
  std::vector<int64_t> sizes(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    order[i] = i;
    sizes[i] = melvaro::GetFileSize64(paths[i]);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  keep->resize(paths.size());
  std::atomic<size_t> next{0};
  std::atomic<int64_t> total{0};
  auto work = [&] {
    for (size_t n; (n = next++) < order.size();) {
      const size_t i = order[n];
      const size_t size = static_cast<size_t>(std::max<int64_t>(sizes[i], 0));
      (*keep)[i].reset(new char[size + 1]);
      const int fd = open(paths[i].c_str(), O_RDONLY);
      if (fd < 0) continue;
      size_t done = 0;
      for (ssize_t got; done < size && (got = read(fd, (*keep)[i].get() + done, size - done)) > 0;) done += got;
      close(fd);
      total += static_cast<int64_t>(done);
    }
  };
  std::thread helper(work);
  work();
  helper.join();
  return total;
}

// Reads `path` in two halves at once, each through a window reader of the lookup's (the same
// memory, the same NUL check), and looks for nothing; returns the bytes read.
int64_t ReadHalves(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::atomic<int64_t> total{0};
  melvaro::InHalves(fd, melvaro::GetFileSize64(path), melvaro::kSplitFileBytes,
                    [&](int part_fd, int64_t from, int64_t stop) {
                      melvaro::LineWindowReader reader(melvaro::kLineWindowBytes);
                      if (!reader.Open(part_fd, from)) return;  // the reader owns part_fd from here
                      for (int64_t at = from; at < stop;) {
                        const melvaro::LineWindowReader::Fill fill = reader.Read();
                        const size_t got = reader.Text().size();
                        at += static_cast<int64_t>(got);
                        total += static_cast<int64_t>(got);
                        reader.Drop(got);
                        if (fill != melvaro::LineWindowReader::Fill::kFull) break;
                      }
                    });
  close(fd);
  return total;
}

int Build(const std::string& db) {
  for (const std::string& name : melvaro::ListIndexFiles(db)) unlink((melvaro::AddSlash(db) + name).c_str());
  auto start = Clock::now();
  melvaro::IndexBuilder builder;
  builder.BuildPath = db;
  if (!builder.CreaEContaListaFiles()) {
    std::fprintf(stderr, "not a database: %s\n", db.c_str());
    return 1;
  }
  builder.ImportaTutto(nullptr);
  std::printf("build_ms %.1f records %lld skipped %d write_errors %zu\n", MsSince(start),
              static_cast<long long>(builder.BuildRecords.load()), builder.UnreadableFiles() + builder.TruncatedFiles(),
              builder.WriteErrors().size());
  return builder.WriteErrors().empty() ? 0 : 1;
}

int Memory(const std::string& db, const std::string& queries_file) {
  std::string bytes;
  melvaro::ReadWholeFile(queries_file, &bytes);
  std::vector<std::string> queries;
  for (const std::string& line : melvaro::SplitTextLines(bytes)) {
    if (melvaro::SplitWords(line).size() == 2) queries.push_back(line);
  }
  int64_t index_bytes = 0;
  for (const std::string& name : melvaro::ListIndexFiles(db)) {
    index_bytes += melvaro::GetFileSize64(melvaro::AddSlash(db) + name);
  }

  melvaro::LocalSearchSettings settings;
  melvaro::MemoryIndex memory;
  const int64_t before = ResidentBytes();
  auto load_start = Clock::now();
  melvaro::LoadIndexInMemory(db, settings, memory);
  const double load_ms = MsSince(load_start);
  const int64_t after = ResidentBytes();
  std::vector<std::string> paths;
  for (const std::string& name : melvaro::ListIndexFiles(db)) paths.push_back(melvaro::AddSlash(db) + name);
  double fresh_ms;
  {
    std::vector<std::unique_ptr<char[]>> keep;
    auto fresh_start = Clock::now();
    ReadFresh(paths, &keep);
    fresh_ms = MsSince(fresh_start);
  }

  // One memchr pass over the same bytes, for a byte that is not there.
  std::vector<double> memchr_ms;
  size_t sink = 0;
  for (int pass = 0; pass < 7; ++pass) {
    auto start = Clock::now();
    for (size_t f = 0; f < memory.FileCount(); ++f) {
      const std::string_view block = memory.File(f).Upper();
      sink += std::memchr(block.data(), '\x01', block.size()) == nullptr ? 1 : 0;
    }
    memchr_ms.push_back(MsSince(start));
  }

  std::vector<double> limited_ms;
  std::vector<double> unlimited_ms;
  std::vector<double> exact_ms;  // no limit, accents matched exactly
  size_t results_total = 0;
  for (int round = 0; round < 3; ++round) {
    settings.IsLocalSearchLimited = round == 0;
    settings.Options.exact_accents = round == 2;
    for (const std::string& query : queries) {
      melvaro::TArrayFreeDBrecord results;
      int32_t scanned = 0;
      auto start = Clock::now();
      melvaro::SearchLocalIndex(db, query, true, true, settings, memory, &results, &scanned);
      (round == 0 ? limited_ms : round == 1 ? unlimited_ms : exact_ms).push_back(MsSince(start));
      results_total += results.size();
    }
  }
  std::printf("index_bytes %lld rss_before %lld rss_after %lld load_ms %.1f fresh_read_ms %.1f\n",
              static_cast<long long>(index_bytes), static_cast<long long>(before), static_cast<long long>(after),
              load_ms, fresh_ms);
  std::printf("queries %zu median_limited_ms %.2f median_unlimited_ms %.2f memchr_ms %.2f (results %zu, %zu)\n",
              queries.size(), Median(limited_ms), Median(unlimited_ms), Median(memchr_ms), results_total, sink);
  std::printf("p99_limited_ms %.2f max_limited_ms %.2f p99_unlimited_ms %.2f max_unlimited_ms %.2f\n",
              Quantile(limited_ms, 0.99), Quantile(limited_ms, 1.0), Quantile(unlimited_ms, 0.99),
              Quantile(unlimited_ms, 1.0));
  std::printf("median_unlimited_exact_accents_ms %.2f\n", Median(exact_ms));
  return 0;
}

int Disk(const std::string& db, const std::vector<std::string>& words) {
  melvaro::MemoryIndex memory;
  for (const std::string& word : words) {
    double ms[2];
    size_t found[2];
    int32_t scanned[2];
    for (int limited = 0; limited < 2; ++limited) {
      melvaro::LocalSearchSettings settings;  // the program's defaults: limited to 1000 results
      settings.IsLocalSearchLimited = limited == 1;
      melvaro::TArrayFreeDBrecord results;
      auto start = Clock::now();
      melvaro::SearchLocalIndex(db, word, true, true, settings, memory, &results, &scanned[limited]);
      ms[limited] = MsSince(start);
      found[limited] = results.size();
    }
    std::printf("disk_ms %.2f results %zu scanned %d limited_ms %.2f results %zu scanned %d\n", ms[0], found[0],
                scanned[0], ms[1], found[1], scanned[1]);
  }
  return 0;
}

// One search from disk, unlimited, for timing the whole process.
int DiskOnce(const std::string& db, const std::string& word, const std::string& limit) {
  melvaro::MemoryIndex memory;
  melvaro::LocalSearchSettings settings;
  settings.IsLocalSearchLimited = !limit.empty();
  if (!limit.empty()) settings.LocalSearchLimit = static_cast<uint32_t>(std::stoul(limit));
  melvaro::TArrayFreeDBrecord results;
  int32_t scanned = 0;
  melvaro::SearchLocalIndex(db, word, true, true, settings, memory, &results, &scanned);
  std::printf("results %zu scanned %d\n", results.size(), scanned);
  return 0;
}

int AsciiShare(const std::string& db) {
  int64_t entries = 0;
  int64_t ascii_entries = 0;
  int64_t bytes = 0;
  int64_t ascii_bytes = 0;
  for (const std::string& name : melvaro::ListIndexFiles(db)) {
    melvaro::IndexBlock block;
    if (!melvaro::LoadIndexBlock(melvaro::AddSlash(db) + name, &block) || !block.held) continue;
    const std::string_view text = block.Upper();
    for (const uint32_t start : block.entries) {
      const melvaro::EntryLines lines = melvaro::EntryLinesAt(text, start);
      if (!lines.complete) continue;
      const std::string_view fields = text.substr(lines.artist_start, lines.album_end - lines.artist_start);
      const bool ascii =
          std::none_of(fields.begin(), fields.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      ++entries;
      bytes += static_cast<int64_t>(lines.after - start);
      if (ascii) {
        ++ascii_entries;
        ascii_bytes += static_cast<int64_t>(lines.after - start);
      }
    }
  }
  std::printf(
      "entries %lld ascii_entries %lld ascii_entries_pct %.1f bytes %lld ascii_bytes %lld ascii_bytes_pct %.1f\n",
      static_cast<long long>(entries), static_cast<long long>(ascii_entries),
      entries > 0 ? 100.0 * static_cast<double>(ascii_entries) / static_cast<double>(entries) : 0.0,
      static_cast<long long>(bytes), static_cast<long long>(ascii_bytes),
      bytes > 0 ? 100.0 * static_cast<double>(ascii_bytes) / static_cast<double>(bytes) : 0.0);
  return 0;
}

int Lookup(const std::string& db, const std::string& category, const std::string& id) {
  auto start = Clock::now();
  std::vector<std::string> lines = melvaro::ReadLocalRecord(db, category, id);
  double ms = MsSince(start);
  // The file the lookup reads: the last whose start does not pass the ID's first byte.
  std::string chosen;
  for (const std::string& name : melvaro::ListFilesByExt(melvaro::AddSlash(db) + category, ".*")) {
    if (melvaro::DataFileStart(name) > melvaro::DataFileStart(id)) break;
    chosen = name;
  }
  std::printf("lookup_ms %.2f lines %zu file %s/%s/%s\n", ms, lines.size(), db.c_str(), category.c_str(),
              chosen.c_str());
  return lines.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "build") return Build(args[1]);
  if (args.size() >= 3 && args[0] == "memory") return Memory(args[1], args[2]);
  if (args.size() >= 3 && args[0] == "disk")
    return Disk(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() >= 3 && args[0] == "disk1") return DiskOnce(args[1], args[2], args.size() >= 4 ? args[3] : "");
  if (args.size() >= 4 && args[0] == "lookup") return Lookup(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "ascii") return AsciiShare(args[1]);
  if (args.size() >= 2 && args[0] == "readfresh") {
    std::vector<std::unique_ptr<char[]>> keep;
    std::printf("bytes %lld\n", static_cast<long long>(ReadFresh({args.begin() + 1, args.end()}, &keep)));
    return 0;
  }
  if (args.size() == 2 && args[0] == "readhalves") {
    std::printf("bytes %lld\n", static_cast<long long>(ReadHalves(args[1])));
    return 0;
  }
  std::fprintf(stderr,
               "usage: local_bench build DB | memory DB QUERIES | disk DB WORD... | disk1 DB WORD [LIMIT] | lookup DB "
               "CATEGORY ID | ascii DB | readfresh FILE... | readhalves FILE\n");
  return 2;
}
