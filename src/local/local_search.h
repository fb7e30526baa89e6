// Word search over the M.V.R. index files, from disk or from the index held in memory, and the
// checks that guard the way into local mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local/index_block.h"
#include "records/disc_record.h"

namespace melvaro {

inline constexpr char kLocalPathNotValidMessage[] = "Local Freedb Path Not Valid!";
inline constexpr char kIndexNotFoundMessage[] = "M.V.R. Index not found! Please Create It!";

// The settings a local search reads (and, for IndexInMemory, writes).
struct LocalSearchSettings {
  bool IsLocalSearchLimited = true;
  uint32_t LocalSearchLimit = 1000;
  bool IndexInMemory = false;
};

// The index held in memory: one IndexBlock per index file (its text in one block, upper-cased,
// with a bitmap of the bytes that were lower case and the offsets of its entries), in the order of
// the index file names, plus the folder and each file's size and modification time as found when
// loaded. Empty when nothing is loaded. Must not be changed while a search runs over it.
class MemoryIndex {
 public:
  bool Empty() const { return files_.empty(); }
  void Clear();

  const std::string& Folder() const { return folder_; }
  size_t FileCount() const { return files_.size(); }
  const IndexBlock& File(size_t i) const { return files_[i]; }
  // Bytes of index text held (the index files' sizes up to any NUL).
  int64_t TextBytes() const;

  // True when the held blocks were loaded from `folder` and still stand for exactly the index
  // files there now (same names in the same order, same sizes and modification times).
  bool MatchesDisk(const std::string& folder) const;

 private:
  friend void LoadIndexInMemory(const std::string&, LocalSearchSettings&, MemoryIndex&);
  std::string folder_;
  std::vector<IndexBlock> files_;
};

// Searches the index files of `local_path` for `words` (the text as typed): upper-cased by the
// locale and cut at spaces; an entry matches when every word occurs in its tested text (artist,
// album, or artist + " " + album by the flags, a-z upper-cased; neither flag: nothing matches).
// Appends one record (Title "artist / album", Category, DiscID) per match to *results, in index
// file order and entry order, and stops at the first match beyond the limit when the search is
// limited. *discs_scanned := the entries examined.
// With settings.IndexInMemory the search uses `memory`, loading it first when it is empty or when
// it no longer stands for the index files of `local_path` (another folder, or files added, removed
// or rewritten since); otherwise it reads the index files from disk.
// When `abort` is given and becomes true, the search stops at the next window of an index file (or
// the next file): the program is closing, and what was found so far is of no use.
void SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist, bool album,
                      LocalSearchSettings& settings, MemoryIndex& memory, TArrayFreeDBrecord* results,
                      int32_t* discs_scanned, const std::atomic<bool>* abort = nullptr);

// Releases what `memory` holds, then reads every index file of `local_path` into it, in name
// order; settings.IndexInMemory := true. An index file that cannot be read is held as empty.
void LoadIndexInMemory(const std::string& local_path, LocalSearchSettings& settings, MemoryIndex& memory);

// Releases everything `memory` holds; settings.IndexInMemory := false.
void FreeIndexInMemory(LocalSearchSettings& settings, MemoryIndex& memory);

// Tests only: index files searched from disk are read in windows of this many bytes (0: normal).
void SetSearchWindowForTesting(size_t bytes);

// The two checks made before switching to local mode, in order.
enum class LocalModeCheck {
  kOk,
  kPathNotValid,   // local_path is not an existing folder: kLocalPathNotValidMessage
  kIndexNotFound,  // no ".mvr" file in it: kIndexNotFoundMessage
};
LocalModeCheck CheckLocalDatabase(const std::string& local_path);

// The error text of a failed check; empty for kOk.
std::string LocalModeCheckMessage(LocalModeCheck check);

}  // namespace melvaro
