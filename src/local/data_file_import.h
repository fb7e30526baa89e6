// Importing the records of one FreeDB data file as M.V.R. index entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "local/line_window.h"

namespace melvaro {

class RecordStartsCollector;

// The text with the first occurrence of `key` deleted; unchanged when `key` does not occur. A view
// of `text` itself when nothing is to be joined (no key, or the key at its start); otherwise the
// text is made in *room.
std::string_view RemoveFirst(std::string_view text, std::string_view key, std::string* room);

// What ImportaFile found in one data file.
struct ImportFileResult {
  bool readable = true;    // false: the file could not be read; nothing was appended
  bool truncated = false;  // the file ends inside a record; that record was left out
  int64_t records = 0;     // entries appended
};

// Appends the index entries of the data file bytes `data` to `category_text` (index lines, CR LF
// after each). Records are found and taken as the index builder defines; a record the text ends
// inside is left out and reported as `truncated`. Never reads beyond `data`.
ImportFileResult ImportDataText(std::string_view data, std::string* category_text);

// Reads data files in windows of a buffer that stays in the processor's cache, and imports each
// window as it comes: the same entries as ImportDataText over the whole file. One reader serves
// one thread and keeps its buffer from file to file.
class DataFileReader {
 public:
  // Files are read in windows of `window` bytes: the normal size, or any other (down to 1) for
  // tests of entries cut by a window's end.
  explicit DataFileReader(size_t window = kLineWindowBytes);
  ~DataFileReader();

  // Appends the entries of the data file at `path` to *out. A file that cannot be opened, is not
  // a plain file or fails to read half-way counts as not read at all: `readable` false and *out
  // as it was. With `starts`, the file's record starts are found on the way and kept for later
  // look-ups (RecordStartsCollector).
  ImportFileResult Import(const std::string& path, std::string* out, RecordStartsCollector* starts = nullptr);

 private:
  std::unique_ptr<LineWindowReader> reader_;
};

}  // namespace melvaro
