// Word search over the M.V.R. index files, from disk or from the index held in memory, and the
// checks that guard the way into local mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "local/entry_cache.h"
#include "local/memory_index.h"
#include "local/stretch_search.h"
#include "records/disc_record.h"

namespace melvaro {

inline constexpr char kLocalPathNotValidMessage[] = "Local Freedb Path Not Valid!";
inline constexpr char kIndexNotFoundMessage[] = "M.V.R. Index not found! Please Create It!";

// The settings a local search reads (LoadIndexInMemory and FreeIndexInMemory set IndexInMemory).
struct LocalSearchSettings {
  bool IsLocalSearchLimited = true;
  uint32_t LocalSearchLimit = 1000;
  bool IndexInMemory = false;
  SearchOptions Options;        // how the words are matched ("Match Accents Exactly") and the index read
  KeptStartsRules kept_starts;  // when the entry starts of an index file read from disk are kept
};

// The matches of a local search, left where the search wrote them: what a local result has
// (category, disc ID, title) and nothing more, without a record or a string per match.
class LocalResults {
 public:
  struct Item {
    std::string_view category;
    std::string_view disc_id;
    std::string_view title;  // "artist / album"
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls visit(const Item&) for each match, in order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const Part& part : parts_) {
      for (size_t i = 0; i < part.taken; ++i) {
        const Found& f = part.result.found[i];
        visit(Item{part.category, part.result.DiscId(f), part.result.Title(f)});
      }
    }
  }

  // Appends one record (Title, Category, DiscID) per match.
  void AppendTo(TArrayFreeDBrecord* records) const;

  // Adds the first `taken` matches of a stretch of the index file of `category`.
  void Add(std::string category, StretchResult&& result, size_t taken);

 private:
  struct Part {
    std::string category;
    StretchResult result;
    size_t taken;
  };
  std::vector<Part> parts_;
  size_t size_ = 0;
};

// A local search whose index folder cannot be listed: what() names the folder and the reason.
// Unlike an empty folder, it finds nothing because nothing could be read.
class IndexUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Searches the index files of `local_path` for `words` (the text as typed), cut at spaces; an entry
// matches when every word occurs in its tested text (artist, album, or artist + " " + album by the
// flags; neither flag: nothing matches), letter case aside and, unless settings.Options asks for
// exact accents, accents aside too (Query tells how).
// Adds the matches to *results, in index file order and entry order, and stops at the first
// match beyond the limit when the search is limited. *discs_scanned := the entries examined.
// With settings.IndexInMemory the search uses `memory`, loading it first when it is empty or when
// it no longer stands for the index files of `local_path` (another folder, or files added, removed
// or rewritten since); otherwise it reads the index files from disk (SearchFileOnDisk: a file
// that cannot be opened is skipped, one that fails half-way is searched as far as it was read).
// When `abort` is given and becomes true, the search stops at the next window of an index file (or
// the next file): the program is closing, and what was found so far is of no use.
// Returns the names of the index entries left out because they are not plain files (a FIFO, a
// device, a file removed after the listing): IndexSkippedMessage tells the user. Throws
// IndexUnreadable when the folder exists and cannot be listed, and passes on any other exception (no memory)
// once the search's threads have ended.
std::vector<std::string> SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist,
                                          bool album, const LocalSearchSettings& settings, MemoryIndex& memory,
                                          LocalResults* results, int32_t* discs_scanned,
                                          const std::atomic<bool>* abort = nullptr);

// The same, appending one record (Title "artist / album", Category, DiscID) per match.
std::vector<std::string> SearchLocalIndex(const std::string& local_path, std::string_view words, bool artist,
                                          bool album, const LocalSearchSettings& settings, MemoryIndex& memory,
                                          TArrayFreeDBrecord* results, int32_t* discs_scanned,
                                          const std::atomic<bool>* abort = nullptr);

// The notice for the index entries a search left out (SearchLocalIndex); empty when none.
std::string IndexSkippedMessage(const std::vector<std::string>& names);

// Releases what `memory` holds, then reads every index file of `local_path` into it, in name
// order; settings.IndexInMemory := true. An index file that cannot be read is held as empty.
void LoadIndexInMemory(const std::string& local_path, LocalSearchSettings& settings, MemoryIndex& memory);

// Releases everything `memory` holds; settings.IndexInMemory := false.
void FreeIndexInMemory(LocalSearchSettings& settings, MemoryIndex& memory);

// The two checks made before switching to local mode, in order.
enum class LocalModeCheck {
  kOk,
  kPathNotValid,   // local_path is not an existing folder: kLocalPathNotValidMessage
  kIndexNotFound,  // no ".mvr" file in it: kIndexNotFoundMessage (a folder that cannot be listed
                   // passes, for the search to say why it cannot be read)
};
LocalModeCheck CheckLocalDatabase(const std::string& local_path);

// The error text of a failed check; empty for kOk.
std::string LocalModeCheckMessage(LocalModeCheck check);

}  // namespace melvaro
