// Reading one disc's record text straight out of the local database's data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "local/file_halves.h"
#include "local/record_offsets.h"
#include "records/record_source.h"

namespace melvaro {

// The lines of the record of `disc_id` in `category` under `local_path`, without its "#FILENAME="
// start line; empty when the record is not found. The one data file that can hold the disc is
// chosen from the file names alone (the last one whose start does not exceed the ID's first byte),
// read in windows of whole lines and scanned once, no further than the record's end (a large file
// in two halves at once, one on each core). A category
// that is not a plain name (IsPlainCategoryName) is never used as a folder name: the record is then
// not found. A data file that cannot be opened, or that fails to read before the record's end,
// gives the empty list. Every call reads afresh and returns a new list. Files of at least
// `halves_from_bytes` are read in halves (HalvesSplitPoint).
std::vector<std::string> ReadLocalRecord(const std::string& local_path, std::string_view category,
                                         std::string_view disc_id, int64_t halves_from_bytes = kSplitFileBytes);

// The data file that can hold `disc_id`, as a position in `names` (a category's file names in
// listing order): the last file whose start (DataFileStart) does not pass the ID's first byte;
// -1 when there are no names or the first file already starts above it.
long ChooseDataFile(const std::vector<std::string>& names, std::string_view disc_id);

// True when, under the current locale, a line can hold "#FILENAME" once upper-cased only if it
// holds "LENAME" in some ASCII letter case, so a scan may look at those lines alone.
bool RecordScanMayFilterLines();

// The record source of local mode, one disc at a time: the record ReadLocalRecord gives under the
// folder `local_path()` gives at the time of each read, found through the record starts kept
// between runs where there are any (RecordOffsets with plain_unless_keeping). ReadRecord returns
// false (with no box) when the record is not found.
class LocalRecordSource : public RecordSource {
 public:
  explicit LocalRecordSource(std::function<std::string()> local_path, RecordOffsetsOptions options = {});
  ~LocalRecordSource() override;
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

 private:
  std::function<std::string()> local_path_;
  std::unique_ptr<RecordOffsets> offsets_;
};

}  // namespace melvaro
