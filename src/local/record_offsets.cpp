#include "local/record_offsets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <span>
#include <utility>

#include "core/files.h"
#include "core/huge_pages.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/file_halves.h"
#include "local/line_window.h"
#include "local/local_record.h"
#include "local/text_lines.h"

namespace melvaro {

namespace {

constexpr std::string_view kFilenameKey = "#FILENAME=";
constexpr std::string_view kFilenameMark = "#FILENAME";
constexpr size_t kIdLength = 8;

// What a cached answer depends on besides the file: the case mapping and the collation in force.
std::string LocaleName() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name != nullptr ? name : "";
}

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = -1;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

enum class HexCase { kUpper, kAny };

// Eight hexadecimal digits (upper case only, or either) as a number; false for anything else.
bool HexId(std::string_view text, HexCase letters, uint32_t* value) {
  if (text.size() != kIdLength) return false;
  uint32_t v = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (letters == HexCase::kAny && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(digit);
  }
  *value = v;
  return true;
}

// True when the locale upper-cases the bytes of "#FILENAME=" and of hexadecimal digits the plain
// ASCII way, so that such a line needs no mapping to be read.
bool LocaleKeepsKeyBytes() {
  static constexpr std::string_view kBytes = "#FILENAME=0123456789ABCDEFabcdef";
  for (char c : kBytes) {
    const int want = c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c;
    if (std::toupper(static_cast<unsigned char>(c)) != want) return false;
    if (std::towupper(static_cast<wint_t>(c)) != static_cast<wint_t>(want)) return false;
  }
  return true;
}

bool ReadFully(int fd, char* data, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A disc ID (as a number) and the boundary line that starts its record.
struct IdAt {
  uint32_t id;
  uint32_t boundary;
  auto operator<=>(const IdAt&) const = default;
};

// Boundary lines found in a data file, or in a part of one. A record boundary is a line that holds
// "#FILENAME" once upper-cased by the locale (the line ReadLocalRecord ends a record at).
struct Boundaries {
  std::vector<int64_t> line_starts;  // each boundary line's first byte
  // Each "#FILENAME=" followed by eight upper-case hex digits in an upper-cased boundary line that
  // begins with "#", in file order.
  std::vector<IdAt> ids;
  // Every line so far that may start a record is a plain start line: "#FILENAME=" and eight hex
  // digits, nothing more.
  bool ids_plain = true;

  // Takes `line` (at file offset `start`, without its line end) when it is a boundary.
  // `plain_key`: the locale upper-cases "#FILENAME=" and hex digits the ASCII way.
  void Add(std::string_view line, int64_t start, bool plain_key);
  void Clear() {
    line_starts.clear();
    ids.clear();
    ids_plain = true;
  }
};

// The lists of a pass are gathered in scratch lists kept from file to file, so they are filled
// in memory already at hand; each map then takes room of exactly its size out of large blocks,
// shared by the maps of the run. A block is given back when the arena has moved on from it and
// the last map in it is gone.
class RecordOffsets::Arena {
 public:
  // Room for `bytes` (8-byte aligned); *holder keeps the block that holds it.
  char* Take(size_t bytes, std::shared_ptr<AnonymousBlock>* holder) {
    bytes = (bytes + 7) & ~size_t{7};
    if (!block_ || block_->size() - used_ < bytes) {
      block_ = std::make_shared<AnonymousBlock>(std::max(bytes, kBlockBytes));
      used_ = 0;
    }
    char* room = block_->data() + used_;
    used_ += bytes;
    *holder = block_;
    return room;
  }

 private:
  static constexpr size_t kBlockBytes = size_t{32} << 20;
  std::shared_ptr<AnonymousBlock> block_;
  size_t used_ = 0;
};

// What the passes of a run share: the scratch lists of the two halves, and the arena.
struct RecordOffsets::Scratch {
  // Each half's lists on cache lines of their own: two threads fill them at once.
  struct alignas(64) Half : Boundaries {};
  Half halves[2];
  Arena arena;
};

// Where the records of one data file lie: a record's lines run from after its start line up to the
// next boundary or the end of the text.
struct RecordOffsets::FileMap {
  FileStamp stamp;
  std::string locale;
  int64_t text_end = 0;                    // the file's size, or the offset of its first NUL byte
  std::shared_ptr<AnonymousBlock> memory;  // holds the lists
  // The boundary lines' starts: as 32-bit offsets where the text allows it, halving the list.
  std::span<uint32_t> short_starts;
  std::span<int64_t> long_starts;
  size_t boundaries = 0;
  std::span<IdAt> ids;
  // A run of a few discs per file looks the IDs up in place; from the kSortAfter-th look-up on the
  // list is sorted (the first boundary of each ID only) and searched by halves.
  bool sorted = false;
  int lookups = 0;
  static constexpr int kSortAfter = 64;
  // Read from record starts kept by an earlier run: no IDs; a look-up reads the start lines.
  bool kept = false;
  // Every line of the file that may start a record is a plain start line: its starts may be kept.
  bool keepable = false;

  // Passes over the file.
  bool Build(int fd, const FileStamp& file_stamp, const RecordOffsetsOptions& options, Scratch& scratch);
  // The first boundary that starts the record of `id`, or -1.
  int64_t Find(uint32_t id);
  int64_t Start(size_t boundary) const {
    return short_starts.empty() ? long_starts[boundary] : static_cast<int64_t>(short_starts[boundary]);
  }
};

struct RecordOffsets::FolderList {
  FileStamp stamp;
  std::string locale;
  std::vector<std::string> names;
};

void Boundaries::Add(std::string_view line, int64_t start, bool plain_key) {
  // Nearly every boundary is a start line of just "#FILENAME=" and the eight digits; where the
  // locale upper-cases those bytes the ASCII way it is read without mapping the line.
  uint32_t plain_id = 0;
  if (plain_key && line.size() == kFilenameKey.size() + kIdLength && line.starts_with(kFilenameKey) &&
      HexId(line.substr(kFilenameKey.size()), HexCase::kAny, &plain_id)) {
    ids.push_back(IdAt{plain_id, static_cast<uint32_t>(line_starts.size())});
    line_starts.push_back(start);
    return;
  }
  const std::string upper = LocaleUpper(line);
  if (upper.find(kFilenameMark) == std::string::npos) return;
  const auto boundary = static_cast<uint32_t>(line_starts.size());
  line_starts.push_back(start);
  if (line.empty() || line[0] != '#') return;  // never a start line
  for (size_t at = upper.find(kFilenameKey); at != std::string::npos; at = upper.find(kFilenameKey, at + 1)) {
    uint32_t id = 0;
    const size_t digits = at + kFilenameKey.size();
    if (digits + kIdLength <= upper.size() &&
        HexId(std::string_view(upper).substr(digits, kIdLength), HexCase::kUpper, &id)) {
      ids.push_back(IdAt{id, boundary});
      ids_plain = false;
    }
  }
}

namespace {

// How lines are looked at, fixed by the locale for a whole pass.
struct ScanRules {
  // Only lines holding "LENAME" in some letter case can be boundaries, unless the locale maps
  // other characters onto those letters.
  bool filter = RecordScanMayFilterLines();
  bool plain_key = LocaleKeepsKeyBytes();
};

// Adds the boundary lines of `chunk` (whole lines, the first byte at file offset `base`) from
// `pos` on that start before `stop`; false when a line at or after `stop` was reached.
bool ScanLines(std::string_view chunk, size_t pos, int64_t base, int64_t stop, const ScanRules& rules,
               const BytePattern& mark, Boundaries* out) {
  while (pos < chunk.size()) {
    size_t line_start = pos;
    if (rules.filter) {
      const size_t hit = mark.Find(chunk.data(), chunk.size(), pos);
      if (hit == kNotFound) break;
      line_start = LineStartBack(chunk, hit, pos);
    }
    if (base + static_cast<int64_t>(line_start) >= stop) return false;
    const size_t line_end = LineEndFrom(chunk, line_start);
    out->Add(chunk.substr(line_start, line_end - line_start), base + static_cast<int64_t>(line_start), rules.plain_key);
    pos = AfterLineEnd(chunk, line_end);
  }
  return true;
}

// The boundary lines of the text of the file open as `fd` (which is closed here) that start at or
// after `from` and before `stop`. *end is the file offset where the reading ended: the text's end
// when that came first. False when a read failed.
bool ScanPart(int fd, int64_t from, int64_t stop, const ScanRules& rules, Boundaries* out, int64_t* end) {
  const BytePattern mark("LENAME", true);
  PartChunks chunks(fd, from);
  bool failed = false;
  std::string_view chunk;
  int64_t base = 0;  // file offset of the chunk
  while (chunks.Next(&chunk, &base, &failed)) {
    if (!ScanLines(chunk, 0, base, stop, rules, mark, out)) break;
    if (chunks.End() >= stop) break;
  }
  *end = chunks.End();
  return !failed;
}

// A list of kept record starts: this header, then `count` starts of `width` bytes each, in this
// machine's byte order: the start of every start line of the file, ordered by disc ID and, for one
// ID, by place in the file. Width 0 (and no starts) says the file's starts cannot be kept (a line
// that may start a record is not a plain start line), so single look-ups need not pass over it
// whole. `checksum` is ListChecksum of the starts' bytes.
struct KeptRecordHeader {
  char magic[8];
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_s;
  int64_t modified_ns;
  int64_t changed_s;
  int64_t changed_ns;
  uint64_t locale;  // a hash of the name of the locale's case mapping (LocaleHash)
  uint64_t text_end;
  uint64_t width;
  uint64_t checksum;
  uint64_t count;
};

// A checksum of a kept list, eight bytes at a time: a list cut, reordered or changed is told.
uint64_t ListChecksum(std::string_view bytes) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdull;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
  return hash;
}
constexpr char kKeptRecordMagic[8] = {'M', 'V', 'R', 'R', 'E', 'C', 'S', 'T'};
constexpr std::string_view kKeptRecordKind = "records";

// Which lines are boundaries depends on the case mapping alone: the window and melvaro-cli share a
// list whatever else their locales set.
uint64_t LocaleHash() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  return hash;
}

KeptRecordHeader KeptRecordHeaderFor(const struct stat& file) {
  KeptRecordHeader header{};
  std::memcpy(header.magic, kKeptRecordMagic, sizeof kKeptRecordMagic);
  header.device = file.st_dev;
  header.inode = file.st_ino;
  header.size = static_cast<uint64_t>(file.st_size);
  header.modified_s = file.st_mtim.tv_sec;
  header.modified_ns = file.st_mtim.tv_nsec;
  header.changed_s = file.st_ctim.tv_sec;
  header.changed_ns = file.st_ctim.tv_nsec;
  header.locale = LocaleHash();
  return header;
}

bool SameFileState(const KeptRecordHeader& a, const KeptRecordHeader& b) {
  return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.modified_s == b.modified_s && a.modified_ns == b.modified_ns &&
         a.changed_s == b.changed_s && a.changed_ns == b.changed_ns && a.locale == b.locale;
}

// Keeps the starts of the start lines `by_id` (disc ID and start of each, in file order) of the
// data file `path`, passed over whole in the state `file`, when `rules` allow it; with `keepable`
// false, keeps the note that they cannot be kept. True when written.
bool KeepRecordStarts(const std::string& path, const struct stat& file, const KeptStartsRules& rules, int64_t text_end,
                      bool keepable, std::vector<std::pair<uint32_t, int64_t>> by_id, bool long_offsets) {
  const std::string cache_file = KeptStartsFile(kKeptRecordKind, path);
  if (cache_file.empty() || !MayKeepStartsOf(path, file, rules)) return false;
  KeptRecordHeader header = KeptRecordHeaderFor(file);
  header.text_end = static_cast<uint64_t>(text_end);
  std::string body;
  if (keepable) {
    std::sort(by_id.begin(), by_id.end());
    const bool wide = long_offsets || text_end > int64_t{UINT32_MAX};
    header.width = wide ? 8 : 4;
    header.count = by_id.size();
    body.resize(by_id.size() * header.width);
    for (size_t i = 0; i < by_id.size(); ++i) {
      if (wide) {
        std::memcpy(body.data() + i * 8, &by_id[i].second, 8);
      } else {
        const auto start = static_cast<uint32_t>(by_id[i].second);
        std::memcpy(body.data() + i * 4, &start, 4);
      }
    }
    header.checksum = ListChecksum(body);
  }
  return WriteKeptStarts(cache_file, std::string_view(reinterpret_cast<const char*>(&header), sizeof header), body);
}

// The disc ID and start of each start line found by a pass, in file order.
std::vector<std::pair<uint32_t, int64_t>> StartLines(std::span<const IdAt> ids, std::span<const int64_t> line_starts) {
  std::vector<std::pair<uint32_t, int64_t>> by_id;
  by_id.reserve(ids.size());
  for (const IdAt& at : ids) by_id.emplace_back(at.id, line_starts[at.boundary]);
  return by_id;
}

enum class KeptLoad { kNone, kNotKeepable, kLoaded };

// True when `at` begins a line of the text (which ends at `text_end`) that is a plain start line;
// *id := its disc ID.
bool PlainStartAt(int fd, int64_t at, int64_t text_end, uint32_t* id) {
  constexpr int64_t kLine = static_cast<int64_t>(kFilenameKey.size() + kIdLength);
  if (at < 0 || at + kLine > text_end) return false;
  const int64_t from = at > 0 ? at - 1 : 0;
  const int64_t to = std::min(at + kLine + 1, text_end);
  char bytes[kLine + 2];
  if (!ReadFully(fd, bytes, static_cast<size_t>(to - from), from)) return false;
  const std::string_view held(bytes, static_cast<size_t>(to - from));
  if (at > 0 && held[0] != '\n' && held[0] != '\r') return false;
  const std::string_view line = held.substr(at > 0 ? 1 : 0);
  if (line.size() > static_cast<size_t>(kLine) && line[kLine] != '\n' && line[kLine] != '\r') return false;
  return line.starts_with(kFilenameKey) && HexId(line.substr(kFilenameKey.size(), kIdLength), HexCase::kAny, id);
}

}  // namespace

bool RecordOffsets::FileMap::Build(int fd, const FileStamp& file_stamp, const RecordOffsetsOptions& options,
                                   Scratch& scratch) {
  Scratch::Half(&halves)[2] = scratch.halves;
  stamp = file_stamp;
  locale = LocaleName();
  const ScanRules rules;
  halves[0].Clear();
  halves[1].Clear();
  // The parts get descriptors of their own for the same open file, so the map is of the file
  // stamped; the caller's descriptor keeps serving the record reads.
  int64_t ends[2] = {0, 0};
  bool ok[2] = {false, false};
  const int64_t mid = InHalves(fd, stamp.size, options.halves_from_bytes, [&](int part_fd, int64_t from, int64_t stop) {
    const int half = from > 0 ? 1 : 0;
    ok[half] = ScanPart(part_fd, from, stop, rules, &halves[half], &ends[half]);
  });
  if (!ok[0]) return false;
  text_end = ends[0];
  // Whole, or the text ended in the first half: the second half's lines are not text.
  const bool both = mid > 0 && ends[0] >= mid;
  if (both) {
    if (!ok[1]) return false;
    text_end = ends[1];
  }
  const Boundaries none;
  const Boundaries& first = halves[0];
  const Boundaries& second = both ? static_cast<const Boundaries&>(halves[1]) : none;
  boundaries = first.line_starts.size() + second.line_starts.size();
  const size_t id_count = first.ids.size() + second.ids.size();
  const bool short_offsets = text_end <= int64_t{UINT32_MAX} && !options.long_offsets;
  const size_t start_bytes = short_offsets ? sizeof(uint32_t) : sizeof(int64_t);
  char* room = scratch.arena.Take(id_count * sizeof(IdAt) + boundaries * start_bytes, &memory);
  ids = {reinterpret_cast<IdAt*>(room), id_count};
  auto next = std::copy(first.ids.begin(), first.ids.end(), ids.begin());
  const auto shift = static_cast<uint32_t>(first.line_starts.size());
  for (const IdAt& at : second.ids) *next++ = IdAt{at.id, at.boundary + shift};
  room += id_count * sizeof(IdAt);
  keepable = first.ids_plain && second.ids_plain;
  auto put_starts = [&](auto starts) {
    std::copy(second.line_starts.begin(), second.line_starts.end(),
              std::copy(first.line_starts.begin(), first.line_starts.end(), starts.begin()));
    return starts;
  };
  if (short_offsets) {
    short_starts = put_starts(std::span<uint32_t>(reinterpret_cast<uint32_t*>(room), boundaries));
  } else {
    long_starts = put_starts(std::span<int64_t>(reinterpret_cast<int64_t*>(room), boundaries));
  }
  return true;
}

int64_t RecordOffsets::FileMap::Find(uint32_t id) {
  if (!sorted && ++lookups >= kSortAfter) {
    std::sort(ids.begin(), ids.end());
    const auto end = std::unique(ids.begin(), ids.end(), [](const IdAt& a, const IdAt& b) { return a.id == b.id; });
    ids = ids.first(static_cast<size_t>(end - ids.begin()));
    sorted = true;
  }
  if (sorted) {
    auto hit = std::lower_bound(ids.begin(), ids.end(), IdAt{id, 0});
    return hit != ids.end() && hit->id == id ? static_cast<int64_t>(hit->boundary) : -1;
  }
  auto hit = std::find_if(ids.begin(), ids.end(), [id](const IdAt& at) { return at.id == id; });
  return hit != ids.end() ? static_cast<int64_t>(hit->boundary) : -1;
}

namespace {

// Reads the record starts kept for the data file `path` in the state `file` into *map, its lists
// taken from `arena`. A list of another state (or locale) is left for a pass to replace; a damaged
// one is removed.
KeptLoad LoadKept(const std::string& path, const struct stat& file, RecordOffsets::Arena& arena,
                  RecordOffsets::FileMap* map) {
  const std::string cache_file = KeptStartsFile(kKeptRecordKind, path);
  if (cache_file.empty()) return KeptLoad::kNone;
  struct stat kept;
  const int fd = OpenRegularFile(cache_file, nullptr, &kept);
  if (fd < 0) return KeptLoad::kNone;
  struct CloseFd {
    int fd;
    ~CloseFd() { close(fd); }
  } close_fd{fd};
  KeptRecordHeader header;
  if (ReadUpTo(fd, reinterpret_cast<char*>(&header), sizeof header) != sizeof header ||
      !SameFileState(header, KeptRecordHeaderFor(file))) {
    return KeptLoad::kNone;
  }
  auto damaged = [&] {
    unlink(cache_file.c_str());
    return KeptLoad::kNone;
  };
  const auto list_bytes = static_cast<uint64_t>(kept.st_size) - sizeof header;
  if (header.text_end > header.size) return damaged();
  if (header.width == 0) return header.count == 0 && list_bytes == 0 ? KeptLoad::kNotKeepable : damaged();
  if ((header.width != 4 && header.width != 8) || header.count > header.size ||
      list_bytes != header.count * header.width) {
    return damaged();
  }
  const auto count = static_cast<size_t>(header.count);
  char* room = arena.Take(count * header.width, &map->memory);
  if (ReadUpTo(fd, room, count * header.width) != count * header.width) return damaged();
  const auto text_end = static_cast<int64_t>(header.text_end);
  if (ListChecksum(std::string_view(room, count * header.width)) != header.checksum) return damaged();
  auto check = [&](auto starts) {
    bool bad = false;  // every start inside the text
    for (size_t i = 0; i < starts.size(); ++i) bad |= static_cast<int64_t>(starts[i]) >= text_end;
    return !bad;
  };
  if (header.width == 4) {
    map->short_starts = std::span<uint32_t>(reinterpret_cast<uint32_t*>(room), count);
    if (!check(map->short_starts)) return damaged();
  } else {
    map->long_starts = std::span<int64_t>(reinterpret_cast<int64_t*>(room), count);
    if (!check(map->long_starts)) return damaged();
  }
  map->boundaries = count;
  map->text_end = text_end;
  map->stamp = StampOf(file);
  map->locale = LocaleName();
  map->kept = true;
  return KeptLoad::kLoaded;
}

enum class KeptFind { kFound, kMissing, kOdd };

// The record of `wanted` through a map read from kept starts (ordered by disc ID): the list is
// halved, reading the start line at each step, which must be a plain start line at a line start;
// the ID before the one found (or the place where it would be) must be lower, and the one after
// a missing ID higher. The record then runs from its start line to the next line that holds
// "#FILENAME" once upper-cased, read as ReadLocalRecord reads it. kOdd when the kept starts turn
// out not to fit the file.
KeptFind FindKept(int fd, const RecordOffsets::FileMap& map, uint32_t wanted, std::vector<std::string>* lines) {
  const size_t n = map.boundaries;
  size_t lo = 0;
  size_t hi = n;
  uint32_t id = 0;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (!PlainStartAt(fd, map.Start(mid), map.text_end, &id)) return KeptFind::kOdd;
    if (id < wanted) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  uint32_t before = 0;
  if (lo > 0 && (!PlainStartAt(fd, map.Start(lo - 1), map.text_end, &before) || before >= wanted)) {
    return KeptFind::kOdd;
  }
  uint32_t at = 0;
  if (lo < n && (!PlainStartAt(fd, map.Start(lo), map.text_end, &at) || at < wanted)) return KeptFind::kOdd;
  if (lo == n || at != wanted) return KeptFind::kMissing;

  // Read on from the start line until a boundary line is held whole, or the text ends.
  const int64_t from = map.Start(lo);
  const ScanRules rules;
  const BytePattern mark("LENAME", true);
  for (int64_t want = 4 << 10;; want *= 4) {
    const int64_t to = std::min(from + want, map.text_end);
    std::string bytes(static_cast<size_t>(to - from), '\0');
    if (!ReadFully(fd, bytes.data(), bytes.size(), from)) return KeptFind::kOdd;
    if (bytes.find('\0') != std::string::npos) return KeptFind::kOdd;
    const bool end = to == map.text_end;
    // Only whole lines: up to the last line end (a CR as the last byte may be half of a CR LF).
    size_t whole = bytes.size();
    if (!end) {
      const size_t last = bytes.find_last_of("\r\n", bytes.size() - 2);
      whole = last == std::string::npos ? 0 : last + 1;
    }
    const size_t after_start = AfterLineEnd(bytes, LineEndFrom(bytes, 0));
    if (after_start > whole) {
      if (end) return KeptFind::kOdd;
      continue;
    }
    Boundaries held;
    ScanLines(std::string_view(bytes).substr(0, whole), after_start, from, INT64_MAX, rules, mark, &held);
    if (!held.line_starts.empty() || end) {
      const size_t stop = held.line_starts.empty() ? whole : static_cast<size_t>(held.line_starts[0] - from);
      *lines = SplitTextLines(std::string_view(bytes).substr(after_start, stop - after_start));
      return KeptFind::kFound;
    }
  }
}

}  // namespace

RecordOffsets::RecordOffsets(RecordOffsetsOptions options) : options_(options), scratch_(std::make_unique<Scratch>()) {}
RecordOffsets::~RecordOffsets() = default;

int64_t RecordOffsets::Passes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passes_;
}

int64_t RecordOffsets::KeptUsed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_used_;
}

std::vector<std::string> RecordOffsets::Read(const std::string& local_path, std::string_view category,
                                             std::string_view disc_id) {
  if (!IsPlainCategoryName(category)) return {};
  const std::string upper_key = LocaleUpper(std::string(kFilenameKey) + std::string(disc_id));
  uint32_t wanted = 0;
  if (upper_key.size() != kFilenameKey.size() + kIdLength ||
      upper_key.compare(0, kFilenameKey.size(), kFilenameKey) != 0 ||
      !HexId(std::string_view(upper_key).substr(kFilenameKey.size()), HexCase::kUpper, &wanted)) {
    // Not a disc ID the map knows how to look up: read the plain way.
    return ReadLocalRecord(local_path, category, disc_id, options_.halves_from_bytes);
  }

  std::lock_guard<std::mutex> lock(mutex_);
  const std::string locale = LocaleName();
  std::string folder = AddSlash(local_path);
  folder += category;

  // The folder's listing, taken again whenever the folder changed.
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return {};
  std::unique_ptr<FolderList>& listing = folders_[folder];
  if (!listing || !(listing->stamp == StampOf(info)) || listing->locale != locale) {
    listing = std::make_unique<FolderList>();
    listing->stamp = StampOf(info);
    listing->locale = locale;
    listing->names = ListFilesByExt(folder, ".*");
  }
  const long chosen = ChooseDataFile(listing->names, disc_id);
  if (chosen < 0) return {};
  const std::string path = AddSlash(folder) + listing->names[static_cast<size_t>(chosen)];

  const int fd = OpenRegularFile(path, nullptr, &info);
  if (fd < 0) return {};
  std::vector<std::string> lines;
  bool plain = false;  // read the plain way instead
  do {
    std::unique_ptr<FileMap>& map = files_[path];
    // A pass over the whole file, its starts kept for later runs when they may be.
    auto pass = [&] {
      map = std::make_unique<FileMap>();
      ++passes_;
      if (!map->Build(fd, StampOf(info), options_, *scratch_)) return false;
      if (options_.keep_between_runs) {
        std::vector<std::pair<uint32_t, int64_t>> by_id;
        if (map->keepable) {
          by_id.reserve(map->ids.size());
          for (const IdAt& at : map->ids) by_id.emplace_back(at.id, map->Start(at.boundary));
        }
        KeepRecordStarts(path, info, options_.kept_rules, map->text_end, map->keepable, std::move(by_id),
                         options_.long_offsets);
      }
      return true;
    };
    if (!map || !(map->stamp == StampOf(info)) || map->locale != locale) {
      map.reset();
      KeptLoad load = KeptLoad::kNone;
      if (options_.keep_between_runs) {
        auto from_kept = std::make_unique<FileMap>();
        load = LoadKept(path, info, scratch_->arena, from_kept.get());
        if (load == KeptLoad::kLoaded) {
          map = std::move(from_kept);
          ++kept_used_;
        }
      }
      if (!map && options_.plain_unless_keeping &&
          (!options_.keep_between_runs || load == KeptLoad::kNotKeepable ||
           KeptStartsFile(kKeptRecordKind, path).empty() || !MayKeepStartsOf(path, info, options_.kept_rules))) {
        files_.erase(path);
        plain = true;
        break;
      }
      if (!map && !pass()) {
        files_.erase(path);
        break;
      }
    }
    if (map->kept) {
      const KeptFind kept = FindKept(fd, *map, wanted, &lines);
      if (kept != KeptFind::kOdd) break;
      // Not this file's starts after all: remove them and pass over the file.
      lines.clear();
      unlink(KeptStartsFile(kKeptRecordKind, path).c_str());
      if (!pass()) {
        files_.erase(path);
        break;
      }
    }
    const int64_t found = map->Find(wanted);
    if (found < 0) break;
    // The record's lines follow its start line, up to the next boundary.
    const auto boundary = static_cast<size_t>(found);
    const int64_t from = map->Start(boundary);
    const int64_t to = boundary + 1 < map->boundaries ? map->Start(boundary + 1) : map->text_end;
    std::string bytes(static_cast<size_t>(to - from), '\0');
    if (!ReadFully(fd, bytes.data(), bytes.size(), from)) {
      files_.erase(path);  // the file is not what the map says; pass over it again next time
      break;
    }
    lines = SplitTextLines(std::string_view(bytes).substr(AfterLineEnd(bytes, LineEndFrom(bytes, 0))));
  } while (false);
  close(fd);
  if (plain) return ReadLocalRecord(local_path, category, disc_id, options_.halves_from_bytes);
  return lines;
}

CachedLocalRecordSource::CachedLocalRecordSource(RecordOffsets& offsets, std::string local_path)
    : offsets_(offsets), local_path_(std::move(local_path)) {}

bool CachedLocalRecordSource::ReadRecord(const std::string& category, const std::string& disc_id,
                                         bool /*show_error_box*/, std::vector<std::string>* lines) {
  *lines = offsets_.Read(local_path_, category, disc_id);
  return !lines->empty();
}

struct RecordStartsCollector::State {
  KeptStartsRules rules;
  std::string path;
  struct stat file {};
  bool active = false;
  ScanRules scan;
  BytePattern mark{"LENAME", true};
  Boundaries found;
  int64_t done = 0;  // the file offset up to which lines have been scanned
};

RecordStartsCollector::RecordStartsCollector(KeptStartsRules rules) : state_(std::make_unique<State>()) {
  state_->rules = rules;
}

RecordStartsCollector::~RecordStartsCollector() = default;

void RecordStartsCollector::Begin(const std::string& path, const struct stat& file) {
  State& s = *state_;
  s.path = path;
  s.file = file;
  s.active = !KeptStartsFile(kKeptRecordKind, path).empty();
  s.scan = ScanRules();
  s.found.Clear();
  s.done = 0;
}

void RecordStartsCollector::Lines(std::string_view lines, int64_t base) {
  State& s = *state_;
  if (!s.active || base + static_cast<int64_t>(lines.size()) <= s.done) return;
  const size_t from = s.done > base ? static_cast<size_t>(s.done - base) : 0;
  ScanLines(lines, from, base, INT64_MAX, s.scan, s.mark, &s.found);
  s.done = base + static_cast<int64_t>(lines.size());
}

bool RecordStartsCollector::End(int64_t text_end) {
  State& s = *state_;
  if (!s.active) return false;
  s.active = false;
  return KeepRecordStarts(
      s.path, s.file, s.rules, text_end, s.found.ids_plain,
      s.found.ids_plain ? StartLines(s.found.ids, s.found.line_starts) : std::vector<std::pair<uint32_t, int64_t>>(),
      false);
}

void RecordStartsCollector::Abandon() { state_->active = false; }

}  // namespace melvaro
