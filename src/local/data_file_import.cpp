#include "local/data_file_import.h"

#include <atomic>

#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/line_window.h"
#include "local/text_lines.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

constexpr std::string_view kFilenameMark = "#FILENAME";
constexpr std::string_view kFilenameKey = "#FILENAME=";
constexpr std::string_view kDiscIdKey = "DISCID=";
constexpr std::string_view kTitleKey = "DTITLE=";

// Appends `line` with its first "DTITLE=" removed.
void AppendTitlePart(std::string_view line, std::string* title) {
  size_t key = line.find(kTitleKey);
  if (key == std::string_view::npos) {
    title->append(line);
  } else {
    title->append(line.substr(0, key));
    title->append(line.substr(key + kTitleKey.size()));
  }
}

std::atomic<size_t> g_window_for_testing{0};

}  // namespace

std::string RemoveFirst(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - key.size());
  out.append(text.substr(0, at));
  out.append(text.substr(at + key.size()));
  return out;
}

namespace {

// Imports the records of `text` into `out`. A record starts at a line holding "#FILENAME" whose
// rest, once the first "#FILENAME=" is removed and blanks trimmed, is a disc ID; the title is the
// line after the first later "DISCID=" line (less its "DTITLE="), continued by the directly
// following lines holding "DTITLE="; the two lines after the title are stepped over and the search
// for the next record goes on one line later. A line is looked at as a record start only when it
// is not the text's last line.
//
// With `more` the text is a window of the file that ends at a line boundary, and the file goes on
// after it: a record that needs lines beyond the window is left alone, and the function returns the
// line start to go on from in the next window, with *skip lines to step over there first. Without
// `more` the text is the whole file and the function returns kNotFound.
size_t ImportLines(std::string_view text, bool more, int* skip, std::string* out, ImportFileResult* result) {
  static const BytePattern kFilename(kFilenameMark, false);
  static const BytePattern kDiscId(kDiscIdKey, false);
  const char* base = text.data();
  const size_t size = text.size();
  const size_t finished = more ? size : kNotFound;
  size_t pos = 0;  // always a line start
  while (*skip > 0) {
    if (pos >= size) return finished;
    pos = AfterLineEnd(text, LineEndFrom(text, pos));
    --*skip;
  }
  std::string title;
  for (;;) {
    size_t hit = kFilename.Find(base, size, pos);
    if (hit == kNotFound) return finished;
    size_t line_start = LineStartBack(text, hit, pos);
    // Where the record would need lines the window does not hold: go on from its start line.
    const size_t wait = more ? line_start : kNotFound;
    size_t line_end = LineEndFrom(text, hit + kFilenameMark.size());
    size_t next = AfterLineEnd(text, line_end);
    if (!LineExists(text, next)) return wait;  // the last line is never a record start

    std::string rest = RemoveFirst(text.substr(line_start, line_end - line_start), kFilenameKey);
    std::string_view id = TrimBlanks(rest);
    if (!IsValidDiscID(id)) {
      pos = next;
      continue;
    }

    // The text may end inside the record: before its identity line, its title, or the two lines
    // after the title. Such a record gets no entry.
    auto cut_short = [&] {
      if (!more) result->truncated = true;
      return wait;
    };
    size_t disc_id = kDiscId.Find(base, size, next);
    if (disc_id == kNotFound) return cut_short();
    size_t title_start = AfterLineEnd(text, LineEndFrom(text, disc_id + kDiscIdKey.size()));
    if (!LineExists(text, title_start)) return cut_short();
    size_t title_end = LineEndFrom(text, title_start);
    title.clear();
    AppendTitlePart(text.substr(title_start, title_end - title_start), &title);
    for (;;) {
      size_t further = AfterLineEnd(text, title_end);
      if (!LineExists(text, further)) {
        if (more) return wait;
        break;
      }
      size_t further_end = LineEndFrom(text, further);
      std::string_view line = text.substr(further, further_end - further);
      if (line.find(kTitleKey) == std::string_view::npos) break;
      AppendTitlePart(line, &title);
      title_end = further_end;
    }
    size_t year = AfterLineEnd(text, title_end);
    if (!LineExists(text, year)) return cut_short();
    size_t genre = AfterLineEnd(text, LineEndFrom(text, year));
    if (!LineExists(text, genre)) return cut_short();
    AppendIndexEntry(out, id, title);
    ++result->records;
    size_t skipped = AfterLineEnd(text, LineEndFrom(text, genre));
    if (!LineExists(text, skipped)) {
      if (!more) return kNotFound;
      *skip = 1;
      return skipped;
    }
    pos = AfterLineEnd(text, LineEndFrom(text, skipped));
  }
}

}  // namespace

void SetImportWindowForTesting(size_t bytes) { g_window_for_testing = bytes; }

ImportFileResult ImportDataText(std::string_view data, std::string* category_text) {
  ImportFileResult result;
  int skip = 0;
  ImportLines(TextBeforeNul(data), false, &skip, category_text, &result);
  return result;
}

DataFileReader::DataFileReader() {
  const size_t testing = g_window_for_testing.load();
  reader_ = std::make_unique<LineWindowReader>(testing > 0 ? testing : kLineWindowBytes);
}

DataFileReader::~DataFileReader() = default;

ImportFileResult DataFileReader::Import(const std::string& path, std::string* out) {
  ImportFileResult result;
  LineWindowReader& reader = *reader_;
  if (!reader.Open(path) || !reader.IsRegularFile()) {
    reader.Close();
    result.readable = false;
    return result;
  }
  const size_t out_before = out->size();
  int skip = 0;
  for (;;) {
    const LineWindowReader::Fill fill = reader.Read();
    if (fill == LineWindowReader::Fill::kError) {
      out->resize(out_before);  // a file that fails half-way counts as not read at all
      ImportFileResult failed;
      failed.readable = false;
      return failed;
    }
    if (fill == LineWindowReader::Fill::kEnd) {
      ImportLines(reader.Text(), false, &skip, out, &result);
      return result;
    }
    // The window ends after its last line; a record that goes on past it waits for the next one.
    const size_t limit = reader.LastLineEnd();
    size_t resume = 0;
    if (limit > 0) resume = ImportLines(reader.Text().substr(0, limit), true, &skip, out, &result);
    reader.Drop(resume);
  }
}

}  // namespace melvaro
