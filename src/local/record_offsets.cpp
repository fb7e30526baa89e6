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

  // Takes `line` (at file offset `start`, without its line end) when it is a boundary.
  // `plain_key`: the locale upper-cases "#FILENAME=" and hex digits the ASCII way.
  void Add(std::string_view line, int64_t start, bool plain_key);
  void Clear() {
    line_starts.clear();
    ids.clear();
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
    size_t pos = 0;
    while (pos < chunk.size()) {
      size_t line_start = pos;
      if (rules.filter) {
        const size_t hit = mark.Find(chunk.data(), chunk.size(), pos);
        if (hit == kNotFound) break;
        line_start = LineStartBack(chunk, hit, pos);
      }
      if (base + static_cast<int64_t>(line_start) >= stop) break;
      const size_t line_end = LineEndFrom(chunk, line_start);
      out->Add(chunk.substr(line_start, line_end - line_start), base + static_cast<int64_t>(line_start),
               rules.plain_key);
      pos = AfterLineEnd(chunk, line_end);
    }
    if (chunks.End() >= stop) break;
  }
  *end = chunks.End();
  return !failed;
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

RecordOffsets::RecordOffsets(RecordOffsetsOptions options) : options_(options), scratch_(std::make_unique<Scratch>()) {}
RecordOffsets::~RecordOffsets() = default;

int64_t RecordOffsets::Passes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passes_;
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
  do {
    std::unique_ptr<FileMap>& map = files_[path];
    if (!map || !(map->stamp == StampOf(info)) || map->locale != locale) {
      map = std::make_unique<FileMap>();
      ++passes_;
      if (!map->Build(fd, StampOf(info), options_, *scratch_)) {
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
  return lines;
}

CachedLocalRecordSource::CachedLocalRecordSource(RecordOffsets& offsets, std::string local_path)
    : offsets_(offsets), local_path_(std::move(local_path)) {}

bool CachedLocalRecordSource::ReadRecord(const std::string& category, const std::string& disc_id,
                                         bool /*show_error_box*/, std::vector<std::string>* lines) {
  *lines = offsets_.Read(local_path_, category, disc_id);
  return !lines->empty();
}

}  // namespace melvaro
