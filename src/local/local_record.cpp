#include "local/local_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <clocale>
#include <cwctype>
#include <iterator>
#include <mutex>

#include "core/files.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/file_halves.h"
#include "local/text_lines.h"

namespace melvaro {

namespace {

constexpr std::string_view kFilenameKey = "#FILENAME=";
constexpr std::string_view kFilenameMark = "#FILENAME";

// The ASCII characters the quick scan relies on: "=", the digits, the hex letters and the letters of
// "LENAME". The scan is exact when, under the current locale, no other character upper-cases to
// one of them.
bool QuickScanIsExact() {
  static std::mutex mutex;
  static std::string checked_locale;
  static bool exact = false;
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  std::string locale = name != nullptr ? name : "";
  std::lock_guard<std::mutex> lock(mutex);
  if (!checked_locale.empty() && locale == checked_locale) return exact;
  static constexpr std::string_view kKept = "=0123456789ABCDEFLNM";
  auto keeps = [&](unsigned long from, unsigned long to) {
    if (to > 127 || kKept.find(static_cast<char>(to)) == std::string_view::npos) return true;
    return from == to || (to >= 'A' && to <= 'Z' && from == to + 32);
  };
  bool ok = true;
  for (int c = 0; c < 256 && ok; ++c)
    ok = keeps(static_cast<unsigned long>(c), static_cast<unsigned long>(std::toupper(c)));
  // The characters whose case mappings lead into ASCII all lie in these ranges.
  for (wint_t c = 0; c < 0x3000 && ok; ++c) ok = keeps(c, static_cast<unsigned long>(std::towupper(c)));
  for (wint_t c = 0xA640; c < 0xAB00 && ok; ++c) ok = keeps(c, static_cast<unsigned long>(std::towupper(c)));
  for (wint_t c = 0xFB00; c < 0x10000 && ok; ++c) ok = keeps(c, static_cast<unsigned long>(std::towupper(c)));
  checked_locale = locale.empty() ? std::string("?") : locale;
  exact = ok;
  return exact;
}

bool IsStartLine(std::string_view line, const std::string& upper_key) {
  return !line.empty() && line[0] == '#' && LocaleUpper(line).find(upper_key) != std::string::npos;
}

bool IsNextRecordLine(std::string_view line) { return LocaleUpper(line).find(kFilenameMark) != std::string::npos; }

bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return !text.empty();
}

// Finds, in a chunk of whole lines from `from` on, the first line for which `accept` holds; gives
// its start and end. With a `pattern`, only lines holding it are tried (the caller makes sure every
// line `accept` takes holds it); without one every line is tried.
template <typename Accept>
bool FindLine(std::string_view chunk, size_t from, const BytePattern* pattern, Accept accept, size_t* start,
              size_t* end) {
  size_t pos = from;
  while (pos < chunk.size()) {
    size_t line_start = pos;
    if (pattern != nullptr) {
      size_t hit = pattern->Find(chunk.data(), chunk.size(), pos);
      if (hit == kNotFound) return false;
      line_start = LineStartBack(chunk, hit, pos);
    }
    size_t line_end = LineEndFrom(chunk, line_start);
    if (accept(chunk.substr(line_start, line_end - line_start))) {
      *start = line_start;
      *end = line_end;
      return true;
    }
    pos = AfterLineEnd(chunk, line_end);
  }
  return false;
}

void AppendLines(std::string_view text, std::vector<std::string>* lines) {
  std::vector<std::string> more = SplitTextLines(text);
  lines->insert(lines->end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// What the scan of a part of a data file found.
struct PartFind {
  bool found = false;  // a start line starts in the part
  std::vector<std::string> record;
  bool failed = false;  // a read failed before the record's end
  int64_t end = 0;      // the file offset where reading ended
};

// The record's lines: the lines after the first start line that starts in [from, stop) up to the
// next line holding "#FILENAME" (read on past `stop` when needed), read chunk by chunk and no
// further than the record's end. `quick` looks only at lines holding the disc ID or "LENAME" in
// some letter case: any line that can qualify holds them (QuickScanIsExact). `found` is set once a
// start line is found; the scan gives up when `give_up` is set (a part before has found one).
PartFind ScanRecord(int fd, int64_t from, int64_t stop, std::string_view disc_id, const std::string& upper_key,
                    bool quick, std::atomic<bool>* found, const std::atomic<bool>* give_up) {
  std::string id_key = "=";  // not "=" + UpperAscii(...), which GCC 12 warns about falsely
  id_key += UpperAscii(disc_id);
  const BytePattern id_pattern(id_key, true);
  const BytePattern mark_pattern("LENAME", true);
  const BytePattern* start_filter = quick ? &id_pattern : nullptr;
  const BytePattern* end_filter = quick ? &mark_pattern : nullptr;
  PartChunks chunks(fd, from);
  PartFind result;
  std::string_view chunk;
  int64_t base = 0;
  while (chunks.Next(&chunk, &base, &result.failed)) {
    size_t pos = 0;
    size_t start;
    size_t end;
    if (!result.found) {
      if (give_up != nullptr && give_up->load()) break;
      if (!FindLine(
              chunk, 0, start_filter, [&](std::string_view line) { return IsStartLine(line, upper_key); }, &start,
              &end)) {
        if (chunks.End() >= stop) break;
        continue;
      }
      if (base + static_cast<int64_t>(start) >= stop) break;
      result.found = true;
      if (found != nullptr) *found = true;
      pos = AfterLineEnd(chunk, end);
    }
    if (FindLine(chunk, pos, end_filter, IsNextRecordLine, &start, &end)) {
      AppendLines(chunk.substr(pos, start - pos), &result.record);
      break;
    }
    AppendLines(chunk.substr(pos), &result.record);
  }
  result.end = chunks.End();
  return result;
}

}  // namespace

bool RecordScanMayFilterLines() { return QuickScanIsExact(); }

long ChooseDataFile(const std::vector<std::string>& names, std::string_view disc_id) {
  const int32_t target = DataFileStart(disc_id);
  long chosen = 0;
  for (size_t b = 0; b < names.size(); ++b) {
    const int32_t start = DataFileStart(names[b]);
    if (start == target) return static_cast<long>(b);
    if (start > target) return static_cast<long>(b) - 1;
    chosen = static_cast<long>(b);
  }
  return names.empty() ? -1 : chosen;
}

std::vector<std::string> ReadLocalRecord(const std::string& local_path, std::string_view category,
                                         std::string_view disc_id, int64_t halves_from_bytes) {
  if (!IsPlainCategoryName(category)) return {};
  std::string folder = AddSlash(local_path);
  folder += category;
  std::vector<std::string> names = ListFilesByExt(folder, ".*");
  if (names.empty()) return {};

  const long chosen = ChooseDataFile(names, disc_id);
  if (chosen < 0) return {};

  const std::string path = AddSlash(folder) + names[static_cast<size_t>(chosen)];
  const std::string upper_key = LocaleUpper(std::string(kFilenameKey) + std::string(disc_id));
  const bool quick = AllHexDigits(disc_id) && QuickScanIsExact();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return {};
  struct stat info;
  const int64_t size = fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  // A large file is scanned in two halves at once; the second half's find counts only when the
  // first half has none and its text goes on into the second.
  PartFind halves[2];
  std::atomic<bool> first_found{false};
  const int64_t mid = InHalves(fd, size, halves_from_bytes, [&](int part_fd, int64_t from, int64_t stop) {
    if (from == 0) {
      halves[0] = ScanRecord(part_fd, from, stop, disc_id, upper_key, quick, &first_found, nullptr);
    } else {
      halves[1] = ScanRecord(part_fd, from, stop, disc_id, upper_key, quick, nullptr, &first_found);
    }
  });
  close(fd);
  const PartFind& first = halves[0];
  const bool second_counts = !first.failed && !first.found && mid > 0 && first.end >= mid;
  const PartFind& result = second_counts ? halves[1] : first;
  if (result.failed) return {};  // the file could not be read up to the record's end
  return result.record;
}

LocalRecordSource::LocalRecordSource(std::function<std::string()> local_path, RecordOffsetsOptions options)
    : local_path_(std::move(local_path)) {
  options.plain_unless_keeping = true;
  offsets_ = std::make_unique<RecordOffsets>(options);
}

LocalRecordSource::~LocalRecordSource() = default;

bool LocalRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool /*show_error_box*/,
                                   std::vector<std::string>* lines) {
  *lines = offsets_->Read(local_path_(), category, disc_id);
  return !lines->empty();
}

}  // namespace melvaro
