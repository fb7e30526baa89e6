#include "local/local_record.h"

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
#include "local/line_window.h"
#include "local/read_ahead.h"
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

// The record's lines: the lines after the first start line up to the next line holding
// "#FILENAME", read chunk by chunk and no further than the record's end. `quick` looks only at
// lines holding the disc ID or "LENAME" in some letter case: any line that can qualify holds them
// (QuickScanIsExact).
template <typename Chunks>
std::vector<std::string> ScanRecord(Chunks& chunks, std::string_view disc_id, const std::string& upper_key, bool quick,
                                    bool* failed) {
  std::string id_key = "=";  // not "=" + UpperAscii(...), which GCC 12 warns about falsely
  id_key += UpperAscii(disc_id);
  const BytePattern id_pattern(id_key, true);
  const BytePattern mark_pattern("LENAME", true);
  const BytePattern* start_filter = quick ? &id_pattern : nullptr;
  const BytePattern* end_filter = quick ? &mark_pattern : nullptr;
  std::vector<std::string> record;
  bool inside = false;
  std::string_view chunk;
  while (chunks.Next(&chunk, failed)) {
    size_t pos = 0;
    size_t start;
    size_t end;
    if (!inside) {
      if (!FindLine(
              chunk, 0, start_filter, [&](std::string_view line) { return IsStartLine(line, upper_key); }, &start,
              &end)) {
        continue;
      }
      inside = true;
      pos = AfterLineEnd(chunk, end);
    }
    if (FindLine(chunk, pos, end_filter, IsNextRecordLine, &start, &end)) {
      AppendLines(chunk.substr(pos, start - pos), &record);
      return record;
    }
    AppendLines(chunk.substr(pos), &record);
  }
  return record;
}

std::atomic<size_t> g_read_ahead_for_testing{0};

// A data file this large is read by a second thread a block ahead of the scan; a smaller one in
// windows by the caller's thread alone, which costs less than starting a thread.
constexpr int64_t kReadAheadFileBytes = int64_t{8} << 20;
constexpr size_t kReadAheadBlockBytes = size_t{256} << 10;

// The block size to read `path` ahead in, or 0 to read it in windows.
size_t ReadAheadBlock(const std::string& path) {
  if (const size_t testing = g_read_ahead_for_testing.load(); testing > 0) return testing;
  return GetFileSize64(path) >= kReadAheadFileBytes ? kReadAheadBlockBytes : 0;
}

}  // namespace

void SetRecordReadAheadForTesting(size_t block) { g_read_ahead_for_testing = block; }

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
                                         std::string_view disc_id) {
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
  bool failed = false;
  std::vector<std::string> record;
  if (const size_t block = ReadAheadBlock(path); block > 0) {
    ReadAheadLineChunks chunks(block);
    if (!chunks.Open(path)) return {};
    record = ScanRecord(chunks, disc_id, upper_key, quick, &failed);
  } else {
    LineWindowReader reader(kLineWindowBytes);
    if (!reader.Open(path)) return {};
    LineChunks chunks(&reader);
    record = ScanRecord(chunks, disc_id, upper_key, quick, &failed);
  }
  if (failed) return {};  // the file could not be read up to the record's end
  return record;
}

LocalRecordSource::LocalRecordSource(std::function<std::string()> local_path) : local_path_(std::move(local_path)) {}

bool LocalRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool /*show_error_box*/,
                                   std::vector<std::string>* lines) {
  *lines = ReadLocalRecord(local_path_(), category, disc_id);
  return !lines->empty();
}

}  // namespace melvaro
