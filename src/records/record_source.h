// Where a disc's record text comes from: the FreeDB web site or the local database.
#pragma once

#include <string>
#include <vector>

namespace melvaro {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Reads the record text of the disc `disc_id` in `category` into *lines (replaced; left empty on
  // failure). Returns false when it could not be read: a failed fetch, or no such record.
  // `show_error_box` asks an online source to show the connection error box on a failed fetch.
  // A fetched page is cut into lines with SplitTextLines (core/text.h): at CR LF, CR or LF, and a
  // NUL byte ends the text.
  virtual bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                          std::vector<std::string>* lines) = 0;
};

}  // namespace melvaro
