// Matching the typed words against a stretch of M.V.R. index entries, in a held (upper-cased)
// block or in raw file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/index_block.h"

namespace melvaro {

// How a local search matches the words and reads the index.
struct SearchOptions {
  // "Match Accents Exactly": letters differ in accents as typed, only their case does not count
  // (Unicode simple case folding). Off, words and entries are compared in their search forms
  // (FoldAccents): "bjork" finds "Björk", in UTF-8 and Latin-1 entries alike.
  bool exact_accents = false;
  // For tests: index files read from disk in windows of this many bytes (0: kLineWindowBytes).
  size_t window_bytes = 0;
  // For tests: plain loops instead of the processor's vector instructions.
  bool plain_byte_search = false;
};

// The typed words, prepared for the search.
// With exact accents, a word typed in ASCII only is upper-cased by the locale and found byte for
// byte in the tested text with its a-z upper-cased. A word with any other byte is compared letter
// by letter without regard to case (Unicode simple case folding): the word and each entry are read
// as UTF-8 when they are valid UTF-8 and as Latin-1 otherwise, so a word finds an entry in either
// encoding.
// Without (accents folded), every word is compared in its search form (FoldAccents) with the
// search form of the tested text, in the encoding the entry is read in (as above). An entry whose
// tested lines are ASCII only has an ASCII search form (its letters in lower case): there a word
// whose search form is ASCII is found byte for byte as with exact accents, and a word whose search
// form is not ASCII is never found. Only entries with bytes of 0x80 or more are folded.
struct Query {
  SearchOptions options;
  // Exact accents: ASCII words upper-cased by the locale, others as typed. Accents folded: the
  // search forms with a-z upper-cased.
  std::vector<std::string> words;
  std::vector<std::u32string> folded;  // exact accents, per word: empty for an ASCII word, else its folded letters
  std::vector<std::string> forms;      // accents folded: the search form of each word
  bool forms_ascii = true;             // accents folded: every search form is ASCII
  bool forms_spaced = false;           // accents folded: a search form holds a space (a typed no-break space)
  // Accents folded: the byte classes of the search forms (AsciiClassMask) and kEmptyFoldBit. An
  // entry none of whose non-ASCII characters folds to any of them (or to nothing) can hold the
  // words only where they are spelt in ASCII: it is searched byte for byte, without folding.
  uint64_t forms_mask = 0;
  // Accents folded, every search form ASCII: for each code point below 0x800 (Latin-1 and the
  // two-byte UTF-8 sequences), 0 when it cannot take part in a word, kAnywhere when it may anywhere,
  // else the one letter its search form is (it may take part where its neighbours fit a word).
  static constexpr unsigned char kAnywhere = 0xFF;
  std::vector<unsigned char> low_kinds;
  bool artist = false;
  bool album = false;
  bool nothing_matches = false;  // no flag, or a word no tested text can hold
  // Bytes every match holds (ASCII, A-Z upper-cased), looked for first; empty: every entry is
  // tested. With exact accents, the longest ASCII word, or the longest run of a non-ASCII word's
  // ASCII bytes that only ASCII letters fold to (every one but K and S). With accents folded, what
  // every match among the ASCII-only entries holds: the longest run without a space of an ASCII
  // search form (entries with other bytes are tested whatever they hold).
  std::string anchor;
};

// The text as typed, cut at spaces; `artist` and `album` say which lines an entry is tested on.
Query MakeQuery(std::string_view typed, bool artist, bool album, const SearchOptions& options);

// Of the anchors the typed words offer, takes the one that turns up least often in `sample`, a
// piece of index text like the one to be searched (`folded`: its a-z are upper-cased); ties go to
// the longest. Every match holds every word, so any of them will do; the rarest leaves the fewest
// entries to test. A query of one word keeps its anchor.
void ChooseRarestAnchor(std::string_view sample, bool folded, Query* query);

// One match: its entry and where its texts are in StretchResult::text.
struct Found {
  size_t ordinal;  // entry number within its stretch
  size_t at;       // the disc ID, followed at once by the title ("artist / album")
  uint32_t id_size;
  uint32_t title_size;
};

// The matches of a stretch. Their texts share one growing block, not a string each: a search
// with hundreds of thousands of matches makes a few allocations per stretch.
struct StretchResult {
  std::string text;
  std::vector<Found> found;
  int64_t examined = 0;  // entries of the stretch, when it was searched to its end
  bool capped = false;   // stopped at `cap` matches

  std::string_view DiscId(const Found& f) const { return std::string_view(text).substr(f.at, f.id_size); }
  std::string_view Title(const Found& f) const { return std::string_view(text).substr(f.at + f.id_size, f.title_size); }
};

// The text an index stretch is searched in: the held block (upper-cased) or a file's raw bytes.
struct SearchText {
  std::string_view text;
  bool folded;
  const IndexBlock* block;  // for the original letter case of a held block
  size_t base = 0;          // the entry starts' offset of text[0] (a window of a file has its own)
  // Appends the bytes [begin, end) with their original letter case to *out.
  void AppendOriginal(size_t begin, size_t end, std::string* out) const;
};

// Searches the complete entries [e0, e1) of a text, whose starts `entries` gives (ascending, each
// st.base more than its offset in st.text), keeping at most `cap` matches in all (with those
// already in *out). `tail` is 1 when an incomplete entry follows e1 (it is examined, never
// matches). Entries are numbered from `ordinal` on.
template <typename Offset>
void SearchStretch(const SearchText& st, std::span<const Offset> entries, size_t e0, size_t e1, int tail,
                   const Query& query, size_t cap, size_t ordinal, StretchResult* out);

extern template void SearchStretch<uint32_t>(const SearchText&, std::span<const uint32_t>, size_t, size_t, int,
                                             const Query&, size_t, size_t, StretchResult*);
extern template void SearchStretch<size_t>(const SearchText&, std::span<const size_t>, size_t, size_t, int,
                                           const Query&, size_t, size_t, StretchResult*);

}  // namespace melvaro
