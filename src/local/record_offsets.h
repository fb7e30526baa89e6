// Reading many records out of the local database's data files without reading a whole data file
// per disc: where each record of a data file starts is found in one pass over the file the first
// time the file is needed, and kept for the run. Before each use the file's size and modification
// time are compared with those of that pass (a changed file is passed over again), so each
// further disc costs one short read of its own bytes.
//
// What a read returns is exactly what ReadLocalRecord returns for the same arguments.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "local/file_halves.h"
#include "records/record_source.h"

namespace melvaro {

// How RecordOffsets reads: as in normal use by default; tests take its less common paths.
struct RecordOffsetsOptions {
  int64_t halves_from_bytes = kSplitFileBytes;  // files this big are passed over in halves
  bool long_offsets = false;                    // offsets kept 64-bit, as for a text past 4 GiB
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
};

// Tests: keep the record starts of every file as 64-bit offsets, as for a text past 4 GiB.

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
