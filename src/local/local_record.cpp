#include "local/local_record.h"

#include <clocale>
#include <cctype>
#include <cwctype>
#include <mutex>

#include "core/files.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/file_buffer.h"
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
  for (int c = 0; c < 256 && ok; ++c) ok = keeps(static_cast<unsigned long>(c), static_cast<unsigned long>(std::toupper(c)));
  for (wint_t c = 0; c < 0x110000 && ok; ++c) {
    ok = keeps(static_cast<unsigned long>(c), static_cast<unsigned long>(std::towupper(c)));
  }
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

// The record's lines the plain way: every line in order.
std::vector<std::string> ScanLines(std::string_view text, const std::string& upper_key) {
  std::vector<std::string> lines = SplitTextLines(text);
  std::vector<std::string> record;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsStartLine(lines[i], upper_key)) continue;
    for (size_t j = i + 1; j < lines.size() && !IsNextRecordLine(lines[j]); ++j) record.push_back(lines[j]);
    break;
  }
  return record;
}

// The same result, looking only at lines that hold the disc ID or "LENAME" in some letter case: any
// line that can qualify holds them (QuickScanIsExact), and those found are checked as above.
std::vector<std::string> QuickScan(std::string_view text, std::string_view disc_id, const std::string& upper_key) {
  const std::string id_key = "=" + UpperAscii(disc_id);
  const BytePattern id_pattern(id_key, true);
  const BytePattern mark_pattern("LENAME", true);
  const char* base = text.data();
  size_t pos = 0;
  size_t record_start = kNotFound;
  while (record_start == kNotFound) {
    size_t hit = id_pattern.Find(base, text.size(), pos);
    if (hit == kNotFound) return {};
    size_t start = LineStartBack(text, hit, pos);
    size_t end = LineEndFrom(text, hit);
    if (IsStartLine(text.substr(start, end - start), upper_key)) record_start = AfterLineEnd(text, end);
    pos = end;
  }
  size_t record_end = text.size();
  pos = record_start;
  for (;;) {
    size_t hit = mark_pattern.Find(base, text.size(), pos);
    if (hit == kNotFound) break;
    size_t start = LineStartBack(text, hit, pos);
    size_t end = LineEndFrom(text, hit);
    if (IsNextRecordLine(text.substr(start, end - start))) {
      record_end = start;
      break;
    }
    pos = end;
  }
  return SplitTextLines(text.substr(record_start, record_end - record_start));
}

}  // namespace

std::vector<std::string> ReadLocalRecord(const std::string& local_path, std::string_view category,
                                         std::string_view disc_id) {
  if (!IsPlainCategoryName(category)) return {};
  std::string folder = AddSlash(local_path);
  folder += category;
  std::vector<std::string> names = ListFilesByExt(folder, ".*");
  if (names.empty()) return {};

  // The last file whose start does not pass the ID's first byte.
  const int32_t target = DataFileStart(disc_id);
  long chosen = 0;
  for (size_t b = 0; b < names.size(); ++b) {
    const int32_t start = DataFileStart(names[b]);
    if (start == target) {
      chosen = static_cast<long>(b);
      break;
    }
    if (start > target) {
      chosen = static_cast<long>(b) - 1;
      break;
    }
    chosen = static_cast<long>(b);
  }
  if (chosen < 0) return {};

  FileBuffer buffer;
  if (!buffer.Read(AddSlash(folder) + names[static_cast<size_t>(chosen)])) return {};
  const std::string_view text = TextBeforeNul(buffer.View());
  const std::string upper_key = LocaleUpper(std::string(kFilenameKey) + std::string(disc_id));
  if (AllHexDigits(disc_id) && QuickScanIsExact()) return QuickScan(text, disc_id, upper_key);
  return ScanLines(text, upper_key);
}

LocalRecordSource::LocalRecordSource(std::function<std::string()> local_path) : local_path_(std::move(local_path)) {}

bool LocalRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool /*show_error_box*/,
                                   std::vector<std::string>* lines) {
  *lines = ReadLocalRecord(local_path_(), category, disc_id);
  return !lines->empty();
}

}  // namespace melvaro
