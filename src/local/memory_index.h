// The M.V.R. index held in memory for quick searches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "local/index_block.h"

namespace melvaro {

// The index held in memory: one IndexBlock per index file (its text in one block, upper-cased,
// with a bitmap of the bytes that were lower case and the offsets of its entries), in the order of
// the index file names, plus the folder and each file's size and modification time as found when
// loaded. Empty when nothing is loaded. Must not be changed while a search runs over it.
class MemoryIndex {
 public:
  bool Empty() const { return files_.empty(); }
  void Clear();

  // Releases what is held, then reads every index file of `folder` in name order. An index file
  // that cannot be read is held as empty. An index file that does not fit in memory (4 GiB or
  // more, beyond half the machine's memory with the files before it, or failing to allocate) is
  // not held: the search reads it from disk, and TakeNotHeld names it. `plain`: no vector
  // instructions (for tests).
  void Load(const std::string& folder, bool plain = false);
  // The names of the index files the last Load could not hold; empty once taken.
  std::vector<std::string> TakeNotHeld();

  const std::string& Folder() const { return folder_; }
  size_t FileCount() const { return files_.size(); }
  const IndexBlock& File(size_t i) const { return files_[i]; }
  // Bytes of index text held (the index files' sizes up to any NUL).
  int64_t TextBytes() const;

  // True when the held blocks were loaded from `folder` and still stand for exactly the index
  // files there now (same names in the same order, same sizes and modification times).
  bool MatchesDisk(const std::string& folder) const;

 private:
  std::string folder_;
  std::vector<IndexBlock> files_;
  std::vector<std::string> not_held_;
};

// The message for index files that could not be held in memory; empty when there are none.
std::string IndexNotHeldMessage(const std::vector<std::string>& names);

}  // namespace melvaro
