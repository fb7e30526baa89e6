#include "local/data_file_import.h"

#include <sys/stat.h>

#include <cstring>

#include "core/files.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/line_window.h"
#include "local/record_offsets.h"
#include "local/text_lines.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

constexpr std::string_view kFilenameMark = "#FILENAME";
constexpr std::string_view kFilenameKey = "#FILENAME=";
constexpr std::string_view kDiscIdKey = "DISCID=";
constexpr std::string_view kTitleKey = "DTITLE=";

// The first `needle` in `text` at or after `from`, found by looking for its byte at `key` (one that
// is rare where the search runs) and testing the whole needle at each.
size_t FindByByte(std::string_view text, size_t from, std::string_view needle, size_t key) {
  const char* const begin = text.data();
  for (size_t at = from; at <= text.size() && text.size() - at >= needle.size();) {
    const void* hit = std::memchr(begin + at + key, needle[key], text.size() - needle.size() - at + 1);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - begin) - key;
    if (std::memcmp(begin + at, needle.data(), needle.size()) == 0) return at;
    ++at;
  }
  return kNotFound;
}

}  // namespace

std::string_view RemoveFirst(std::string_view text, std::string_view key, std::string* room) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return text;
  if (at == 0) return text.substr(key.size());
  room->assign(text.substr(0, at));
  room->append(text.substr(at + key.size()));
  return *room;
}

namespace {

// Imports the records of a text into `out`. A record starts at a line holding "#FILENAME" whose
// rest, once the first "#FILENAME=" is removed and blanks trimmed, is a disc ID; the title is the
// line after the first later "DISCID=" line (less its "DTITLE="), continued by the directly
// following lines holding "DTITLE="; the two lines after the title are stepped over and the search
// for the next record goes on one line later. A line is looked at as a record start only when it
// is not the text's last line.
//
// With `more` the text is a window of the file that ends at a line boundary, and the file goes on
// after it: a record that needs lines beyond the window is left alone, and Run returns the line
// start to go on from in the next window, with *skip lines to step over there first. Without `more`
// the text is the whole file and Run returns kNotFound.
class LineImport {
 public:
  LineImport(std::string_view text, bool more, std::string* out, ImportFileResult* result)
      : text_(text), more_(more), out_(out), result_(result) {}

  size_t Run(int* skip) {
    size_t pos = 0;  // always a line start
    if (!StepOverLines(skip, &pos)) return Finished();
    for (;;) {
      // Between the records' headers a '#' is rare.
      const size_t hit = FindByByte(text_, pos, kFilenameMark, 0);
      if (hit == kNotFound) return Finished();
      const Step step = ImportRecordAt(hit, pos, skip);
      if (step.stop) return step.at;
      pos = step.at;
    }
  }

 private:
  // After one "#FILENAME" line: go on scanning at `at`, or stop and return `at`.
  struct Step {
    bool stop;
    size_t at;
  };
  static Step GoOn(size_t at) { return {false, at}; }
  static Step Stop(size_t at) { return {true, at}; }

  size_t Finished() const { return more_ ? text_.size() : kNotFound; }
  bool Exists(size_t line) const { return LineExists(text_, line); }
  size_t NextLine(size_t line) const { return AfterLineEnd(text_, LineEndFrom(text_, line)); }

  // Steps over the *skip lines left over from the window before; false when the text ends first.
  bool StepOverLines(int* skip, size_t* pos) const {
    for (; *skip > 0; --*skip) {
      if (*pos >= text_.size()) return false;
      *pos = NextLine(*pos);
    }
    return true;
  }

  // The record whose "#FILENAME" mark is at `hit`, on a line starting at or after `pos`.
  Step ImportRecordAt(size_t hit, size_t pos, int* skip) {
    const size_t line_start = LineStartBack(text_, hit, pos);
    // Where the record would need lines the window does not hold: go on from its start line.
    const size_t wait = more_ ? line_start : kNotFound;
    const size_t line_end = LineEndFrom(text_, hit + kFilenameMark.size());
    const size_t next = AfterLineEnd(text_, line_end);
    if (!Exists(next)) return Stop(wait);  // the last line is never a record start

    const std::string_view id =
        TrimBlanks(RemoveFirst(text_.substr(line_start, line_end - line_start), kFilenameKey, &id_room_));
    if (!IsValidDiscID(id)) return GoOn(next);

    // The text may end inside the record: before its identity line, its title, or the two lines
    // after the title. Such a record gets no entry.
    auto cut_short = [&] {
      if (!more_) result_->truncated = true;
      return Stop(wait);
    };
    const size_t title_start = TitleStart(next);
    if (!Exists(title_start)) return cut_short();
    size_t title_end = 0;
    std::string_view title;
    if (!ReadTitle(title_start, &title_end, &title)) return Stop(wait);
    const size_t year = AfterLineEnd(text_, title_end);
    if (!Exists(year)) return cut_short();
    const size_t genre = NextLine(year);
    if (!Exists(genre)) return cut_short();
    AppendIndexEntry(out_, id, title);
    ++result_->records;
    return AfterRecord(genre, skip);
  }

  // The line after the first "DISCID=" line from `from` on; past the text when there is none.
  size_t TitleStart(size_t from) const {
    // In a record's header the '=' of "DISCID=" is nearly the only one.
    const size_t disc_id = FindByByte(text_, from, kDiscIdKey, kDiscIdKey.size() - 1);
    if (disc_id == kNotFound) return text_.size();
    return AfterLineEnd(text_, LineEndFrom(text_, disc_id + kDiscIdKey.size()));
  }

  // Reads the title from its first line on into *title (each line less its first "DTITLE="), with
  // *end after its last line's text. False when the window ends before it is known whether the
  // title goes on.
  bool ReadTitle(size_t start, size_t* end, std::string_view* title) {
    size_t title_end = LineEndFrom(text_, start);
    // Most titles are one line, taken where it lies; the lines of a longer one are joined.
    std::string_view first = RemoveFirst(text_.substr(start, title_end - start), kTitleKey, &part_room_);
    bool joined = false;
    for (;;) {
      const size_t further = AfterLineEnd(text_, title_end);
      if (!Exists(further)) {
        if (more_) return false;
        break;
      }
      const size_t further_end = LineEndFrom(text_, further);
      const std::string_view line = text_.substr(further, further_end - further);
      if (line.find(kTitleKey) == std::string_view::npos) break;
      if (!joined) {
        title_.assign(first);
        joined = true;
      }
      title_.append(RemoveFirst(line, kTitleKey, &part_room_));
      title_end = further_end;
    }
    *title = joined ? std::string_view(title_) : first;
    *end = title_end;
    return true;
  }

  // Steps over the line after the genre line; when the text ends there, the next window does it.
  Step AfterRecord(size_t genre, int* skip) const {
    const size_t skipped = NextLine(genre);
    if (!Exists(skipped)) {
      if (!more_) return Stop(kNotFound);
      *skip = 1;
      return Stop(skipped);
    }
    return GoOn(NextLine(skipped));
  }

  const std::string_view text_;
  const bool more_;
  std::string* const out_;
  ImportFileResult* const result_;
  std::string title_;      // a title of several lines, joined
  std::string part_room_;  // a title line whose "DTITLE=" is not at its start
  std::string id_room_;    // the same for the disc ID of a "#FILENAME" line
};

size_t ImportLines(std::string_view text, bool more, int* skip, std::string* out, ImportFileResult* result) {
  return LineImport(text, more, out, result).Run(skip);
}

}  // namespace

ImportFileResult ImportDataText(std::string_view data, std::string* category_text) {
  ImportFileResult result;
  int skip = 0;
  ImportLines(TextBeforeNul(data), false, &skip, category_text, &result);
  return result;
}

DataFileReader::DataFileReader(size_t window) : reader_(std::make_unique<LineWindowReader>(window)) {}

DataFileReader::~DataFileReader() = default;

ImportFileResult DataFileReader::Import(const std::string& path, std::string* out, RecordStartsCollector* starts) {
  ImportFileResult result;
  LineWindowReader& reader = *reader_;
  struct stat file;
  if (!reader.Open(OpenRegularFile(path, nullptr, &file)) || !reader.IsRegularFile()) {
    reader.Close();
    result.readable = false;
    return result;
  }
  if (starts != nullptr) starts->Begin(path, file);
  const size_t out_before = out->size();
  int skip = 0;
  int64_t base = 0;  // the file offset of the window's first byte
  for (;;) {
    const LineWindowReader::Fill fill = reader.Read();
    if (fill == LineWindowReader::Fill::kError) {
      out->resize(out_before);  // a file that fails half-way counts as not read at all
      if (starts != nullptr) starts->Abandon();
      ImportFileResult failed;
      failed.readable = false;
      return failed;
    }
    if (fill == LineWindowReader::Fill::kEnd) {
      ImportLines(reader.Text(), false, &skip, out, &result);
      if (starts != nullptr) {
        starts->Lines(reader.Text(), base);
        starts->End(base + static_cast<int64_t>(reader.Text().size()));
      }
      return result;
    }
    // The window ends after its last line; a record that goes on past it waits for the next one.
    const size_t limit = reader.LastLineEnd();
    size_t resume = 0;
    if (limit > 0) resume = ImportLines(reader.Text().substr(0, limit), true, &skip, out, &result);
    if (starts != nullptr && limit > 0) starts->Lines(reader.Text().substr(0, limit), base);
    reader.Drop(resume);
    base += static_cast<int64_t>(resume);
  }
}

}  // namespace melvaro
