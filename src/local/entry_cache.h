// Where the entries of an index file start, kept between searches.
//
// A search that reads an index file from disk must know where each entry starts, to tell which
// entry a hit lies in and to count the entries examined; finding that means walking every line of
// the file, which is most of a search's work when the typed words are rare. The starts found by a
// whole walk are therefore kept in the user's cache folder (UserCacheFolder() + "/entries", one
// file per index file) and read back by later searches of the same, unchanged file.
//
// A kept list belongs to one state of its file: device, inode, size, and modification and change
// times. The file system's clock moves in ticks of a few milliseconds, so a file written twice in
// one tick keeps its times; a list is therefore kept only for a file that had not changed for a
// while (two seconds) when its walk ended, and any later change shows as a later change time,
// which no one can set back. Anything else wrong with a list (cut short, out of order, beyond the
// file, or a window whose first or last start is no entry) makes the search walk the lines.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// How long a file must have been unchanged for its starts to be kept.
inline constexpr int64_t kKeptStartsSettleNanoseconds = 2'000'000'000;

// When the starts found by reading a whole file (the entries of an index file, the records of a
// data file) may be kept for later runs.
struct KeptStartsRules {
  // How long the file must have been unchanged when its reading ended; 0 keeps the starts of a
  // file of any age (tests, which cannot wait for the file system's clock).
  int64_t settle_nanoseconds = kKeptStartsSettleNanoseconds;
};

// The kept starts of `path` under the cache folder's `kind` folder (UserCacheFolder() + "/" + kind
// + "/", named by a hash of the file's full resolved name, so the list of a rewritten file
// replaces the old one). Empty when either folder or file is unknown.
std::string KeptStartsFile(std::string_view kind, const std::string& path);

// True when `path` is still in the state `file` (device, inode, size, modification and change
// times) and has been so for the settling time of `rules`.
bool MayKeepStartsOf(const std::string& path, const struct stat& file, const KeptStartsRules& rules);

// Writes `header` then `body` to `cache_file`: to a new file beside it, renamed into place, so a
// reader never sees a torn list however many processes write it at once. Makes the folder when
// needed; false (silently) when anything fails, as a kept list only saves work.
bool WriteKeptStarts(const std::string& cache_file, std::string_view header, std::string_view body);

// Keeps `starts`, the offsets of every entry of the index file `path`, which the caller wrote
// itself, whole, and then put in place by a rename; `written` is the file's status right after
// its last write (fstat). Kept when the file is still as written (same file, size and
// modification time) and either has not changed for the settling time of `rules` or was put in
// place at least that long after its last write: any later write would give it a later
// modification time, as writes follow the rename. True when kept.
bool KeepWrittenEntryStarts(const std::string& path, const struct stat& written, std::span<const uint32_t> starts,
                            const KeptStartsRules& rules);

// The kept entry starts of one index file: read back in order, a piece at a time, or kept anew.
class KeptEntryStarts {
 public:
  // Opens the starts kept for the index file `path` in the state `file` (its status when opened).
  // False when none are kept for that state.
  bool Open(const std::string& path, const struct stat& file);
  // Sets *starts to the kept starts in [from, to), held until the next call. Each call's `from` is
  // at least the last one's. False when the list turns out damaged (out of order, beyond the file,
  // or shorter than it says); the damaged list is removed.
  bool Take(size_t from, size_t to, std::span<const uint32_t>* starts);
  // Removes the list (its starts did not fit the file).
  void Discard();
  // Closes the list; the buffer is kept for the next Open.
  void Close();
  // Keeps `starts`, the offsets of every entry of the index file `path` last opened, found by
  // walking the whole of it, ascending, for the state `file` the file was in when the walk began.
  // Nothing is kept when the file has changed since, changed too recently, is 4 GiB or bigger, no
  // cache folder is known, or the list was found damaged; failures are silent, as the list only
  // saves work. `rules` say how long the file must have been unchanged.
  void Keep(const std::string& path, const struct stat& file, std::span<const uint32_t> starts,
            const KeptStartsRules& rules);

 private:
  bool Refill();

  std::string cache_path_;
  int fd_ = -1;
  uint64_t file_size_ = 0;
  uint64_t count_ = 0;  // starts the list holds
  uint64_t read_ = 0;   // starts read from it so far
  uint32_t last_ = 0;   // the last start read
  std::vector<uint32_t> buffer_;
  size_t pos_ = 0;   // the first start in buffer_ not yet passed
  size_t have_ = 0;  // starts in buffer_
  bool damaged_ = false;
};

}  // namespace melvaro
