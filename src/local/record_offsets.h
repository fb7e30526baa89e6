// Reading many records out of the local database's data files without reading a whole data file
// per disc: where each record of a data file starts is found in one pass over the file the first
// time the file is needed, and kept for the run. Before each use the file's size and modification
// time are compared with those of that pass (a changed file is passed over again), so each
// further disc costs one short read of its own bytes.
//
// The record starts are also kept between runs, in the user's cache folder beside the kept entry
// starts (UserCacheFolder() + "/records", one file per data file), by the same rules: a list
// belongs to one state of its file (device, inode, size, modification and change times) and is
// kept only for a file that had not changed for a while when its pass ended (KeptStartsRules).
// The list holds the start of every start line, ordered by disc ID (four bytes a record for a text
// under 4 GiB); it is kept only for files whose every line that may start a record is a plain
// "#FILENAME=" line of eight hexadecimal digits (the import writes no other). A lookup halves the
// list, reading one start line per step, and then reads its record up to the next line that ends
// it, as ReadLocalRecord does. Anything odd (a list cut short, changed or past the text, a start
// that is no start line at a line start, IDs out of order around the one looked up) removes the
// list and the file is passed over as before.
//
// What a read returns is exactly what ReadLocalRecord returns for the same arguments.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "local/entry_cache.h"
#include "local/file_halves.h"
#include "records/record_source.h"

namespace melvaro {

// How RecordOffsets reads: as in normal use by default; tests take its less common paths.
struct RecordOffsetsOptions {
  int64_t halves_from_bytes = kSplitFileBytes;  // files this big are passed over in halves
  bool long_offsets = false;                    // offsets kept 64-bit, as for a text past 4 GiB
  bool keep_between_runs = true;                // use and keep record starts in the cache folder
  KeptStartsRules kept_rules = {};              // when a pass's starts may be kept
  // For one disc at a time (the disc view, `show`): a file with neither a map of this run nor kept
  // starts is read the plain way (ReadLocalRecord, which stops at the record's end) unless the
  // starts of a whole pass could be kept for later runs.
  bool plain_unless_keeping = false;
};

class RecordOffsets {
 public:
  explicit RecordOffsets(RecordOffsetsOptions options = {});
  ~RecordOffsets();
  RecordOffsets(const RecordOffsets&) = delete;
  RecordOffsets& operator=(const RecordOffsets&) = delete;

  // The lines of the record of `disc_id` in `category` under `local_path`, as ReadLocalRecord
  // gives them (empty when not found or when the data file cannot be read). Safe to call from
  // several threads; they take turns.
  std::vector<std::string> Read(const std::string& local_path, std::string_view category, std::string_view disc_id);

  // How many passes over whole data files have been made so far (a file read again after it
  // changed counts again).
  int64_t Passes() const;
  // How many data files were looked up through record starts kept by an earlier run.
  int64_t KeptUsed() const;

  class Arena;
  struct FileMap;
  struct FolderList;
  struct Scratch;

 private:
  const RecordOffsetsOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<FileMap>> files_;       // by data file path
  std::map<std::string, std::unique_ptr<FolderList>> folders_;  // by category folder path
  std::unique_ptr<Scratch> scratch_;                            // for the passes
  int64_t passes_ = 0;
  int64_t kept_used_ = 0;
};

// Finds the record starts of a data file as it is read whole for another purpose (the index
// build), window by window, and keeps them for later lookups as RecordOffsets would.
class RecordStartsCollector {
 public:
  explicit RecordStartsCollector(KeptStartsRules rules);
  ~RecordStartsCollector();
  RecordStartsCollector(const RecordStartsCollector&) = delete;
  RecordStartsCollector& operator=(const RecordStartsCollector&) = delete;

  // Starts on the data file `path`, opened in the state `file`.
  void Begin(const std::string& path, const struct stat& file);
  // Whole lines of the text from file offset `base` on; lines before the end of those given
  // earlier are passed over.
  void Lines(std::string_view lines, int64_t base);
  // The text ended at `text_end` (the rest of it given to Lines): keeps the starts when the file
  // allows it. True when kept.
  bool End(int64_t text_end);
  // The file could not be read whole: nothing is kept.
  void Abandon();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The record source of the batch jobs in local mode: RecordOffsets::Read under the folder that
// `local_path` names. Returns false (with no box) when the record is not found.
class CachedLocalRecordSource : public RecordSource {
 public:
  // `offsets` must outlive the source.
  CachedLocalRecordSource(RecordOffsets& offsets, std::string local_path);
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

 private:
  RecordOffsets& offsets_;
  std::string local_path_;
};

}  // namespace melvaro
