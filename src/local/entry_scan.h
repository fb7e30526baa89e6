// Finding the entries of an M.V.R. index text the way a reader walking its lines finds them: a
// line that begins with "#" starts an entry whose next two lines are its artist and album, and
// reading goes on with the line after the album; every other line is stepped over.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace melvaro {

// The lines of one entry, as offsets into the text. `complete` is false when the artist or the
// album line does not exist (the text ends first).
struct EntryLines {
  size_t id_start = 0;  // the "#"
  size_t id_end = 0;
  size_t artist_start = 0;
  size_t artist_end = 0;
  size_t album_start = 0;
  size_t album_end = 0;
  size_t after = 0;  // start of the line after the album (or the text's size)
  bool complete = false;
};

// The lines of the entry whose ID line starts at `start`.
EntryLines EntryLinesAt(std::string_view text, size_t start);

// Appends the offset of every entry's ID line to *entries, in order; the last one may be
// incomplete (check it with EntryLinesAt). The text ends at its first NUL byte: returns that
// offset, or text.size() when there is none. `plain`: no vector instructions (for tests).
template <typename Offset>
size_t ScanEntries(std::string_view text, std::vector<Offset>* entries, bool plain = false);

// ScanEntries over a text that arrives piece by piece (a file being read): each call is given all
// the bytes so far (those given before unchanged, except that a-z may have become A-Z) and scans
// as far as it can tell line starts and ends apart; `last` says no more bytes follow.
template <typename Offset>
class EntryScanner {
 public:
  // `plain`: no vector instructions (for tests).
  explicit EntryScanner(bool plain = false) : plain_(plain) {}

  // True when a NUL byte ends the text: *cut is its offset, and the scan is over. With `last`
  // and no NUL, *cut is text.size().
  bool Scan(std::string_view text, bool last, std::vector<Offset>* entries, size_t* cut);

 private:
  bool plain_;
  int since_ = 3;     // line ends passed since the last entry
  size_t block_ = 0;  // the next 64-byte block to scan
};

extern template size_t ScanEntries<unsigned int>(std::string_view, std::vector<unsigned int>*, bool);
extern template size_t ScanEntries<unsigned long>(std::string_view, std::vector<unsigned long>*, bool);
extern template class EntryScanner<unsigned int>;
extern template class EntryScanner<unsigned long>;

}  // namespace melvaro
