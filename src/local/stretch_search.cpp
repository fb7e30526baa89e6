#include "local/stretch_search.h"

#include <algorithm>
#include <limits>

#include "core/accent_fold.h"
#include "core/case_fold.h"
#include "core/text.h"
#include "local/byte_search.h"
#include "local/entry_scan.h"

namespace melvaro {

namespace {

// The artist and album lines of an entry case-folded, made when a non-ASCII word first needs them.
// An entry is read as UTF-8 when both lines are valid UTF-8 (as its title is then shown), else as
// Latin-1; the held block's upper-casing of a-z changes neither.
struct FoldedEntry {
  bool made = false;
  std::u32string artist;
  std::u32string album;
  void Make(std::string_view artist_bytes, std::string_view album_bytes) {
    if (made) return;
    const bool utf8 = IsValidUtf8(artist_bytes) && IsValidUtf8(album_bytes);
    FoldText(artist_bytes, utf8, &artist);
    FoldText(album_bytes, utf8, &album);
    made = true;
  }
};

// The typed words of a query, prepared to be looked for in the text of a stretch: an ASCII word
// as a BytePattern that ignores the case of a-z where the text is not upper-cased already.
std::vector<BytePattern> WordPatterns(const SearchText& st, const Query& query) {
  std::vector<BytePattern> patterns;
  patterns.reserve(query.words.size());
  for (const std::string& word : query.words) patterns.emplace_back(word, !st.folded, query.options.plain_byte_search);
  return patterns;
}

bool EntryMatches(const SearchText& st, const EntryLines& lines, const Query& query,
                  const std::vector<BytePattern>& patterns) {
  std::string_view artist = st.text.substr(lines.artist_start, lines.artist_end - lines.artist_start);
  std::string_view album = st.text.substr(lines.album_start, lines.album_end - lines.album_start);
  thread_local FoldedEntry folded;
  folded.made = false;
  const char* text = st.text.data();
  const size_t size = st.text.size();
  for (size_t i = 0; i < query.words.size(); ++i) {
    // A word holds no space, so it occurs in "artist album" exactly when it occurs in one of them.
    bool has;
    if (query.folded[i].empty()) {
      const BytePattern& word = patterns[i];
      has = (query.artist && word.FindIn(text, lines.artist_start, lines.artist_end, size) != kNotFound) ||
            (query.album && word.FindIn(text, lines.album_start, lines.album_end, size) != kNotFound);
    } else {
      folded.Make(artist, album);
      const std::u32string& word = query.folded[i];
      has = (query.artist && folded.artist.find(word) != std::u32string::npos) ||
            (query.album && folded.album.find(word) != std::u32string::npos);
    }
    if (!has) return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The longest run of `word`'s ASCII bytes that no other letter folds to (all but K, k, S and s,
// which U+212A and U+017F fold to), upper-cased.
std::string AsciiAnchorOf(std::string_view word) {
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= word.size(); ++i) {
    const unsigned char c = i < word.size() ? static_cast<unsigned char>(word[i]) : 0x80;
    if (c < 0x80 && c != 'k' && c != 'K' && c != 's' && c != 'S') continue;
    if (i - start > best.size()) best = word.substr(start, i - start);
    start = i + 1;
  }
  return UpperAscii(best);
}

// The longest run of `word` without a space.
std::string LongestRunWithoutSpace(std::string_view word) {
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= word.size(); ++i) {
    if (i < word.size() && word[i] != ' ') continue;
    if (i - start > best.size()) best = word.substr(start, i - start);
    start = i + 1;
  }
  return std::string(best);
}

// The bytes word i makes every match hold (of the ASCII-only entries, with accents folded): with
// exact accents an ASCII word itself, else its AsciiAnchorOf; with accents folded the longest run
// without a space of its search form, when every search form is ASCII (else none: no ASCII-only
// entry can match).
std::string AnchorOfWord(const Query& query, size_t i) {
  if (!query.options.exact_accents) return query.forms_ascii ? LongestRunWithoutSpace(query.words[i]) : std::string();
  return query.folded[i].empty() ? query.words[i] : AsciiAnchorOf(query.words[i]);
}

// Accents folded: true when a non-ASCII character whose code point is `cp` may take part in an
// occurrence of an (ASCII) search form, `before` and `after` being its neighbours in the text as
// lower-case ASCII bytes (-1: not known, anything). It cannot when its own search form shares no
// byte class with the forms (FoldedClassMask), or when that form is one letter and no place of
// that letter in a form has these neighbours. A form that is empty (a mark) or longer may take
// part anywhere.
// The kind of a code point for CharMayTakePart: 0, Query::kAnywhere or its one-letter form.
unsigned char KindOf(const Query& query, char32_t cp) {
  if ((FoldedClassMask(cp) & query.forms_mask) == 0) return 0;
  const std::string_view folded = cp < 0x110000 ? AccentFoldedForm(cp) : std::string_view();
  if (folded.size() != 1 || static_cast<unsigned char>(folded[0]) >= 0x80) return Query::kAnywhere;
  return static_cast<unsigned char>(folded[0]);
}

bool CharMayTakePart(const Query& query, char32_t cp, int before, int after) {
  const unsigned char letter = cp < query.low_kinds.size() ? query.low_kinds[cp] : KindOf(query, cp);
  if (letter == 0) return false;
  if (letter == Query::kAnywhere) return true;
  for (const std::string& form : query.forms) {
    for (size_t j = 0; j < form.size(); ++j) {
      if (static_cast<unsigned char>(form[j]) != letter) continue;
      if (j > 0 && before >= 0 && static_cast<unsigned char>(form[j - 1]) != before) continue;
      if (j + 1 < form.size() && after >= 0 && static_cast<unsigned char>(form[j + 1]) != after) continue;
      return true;
    }
  }
  return false;
}

// The byte text[at] as a neighbour for CharMayTakePart: lower-case ASCII, or -1 (anything) outside
// [begin, end), beyond ASCII, or at a line end.
int Neighbour(std::string_view text, size_t at, size_t begin, size_t end) {
  if (at < begin || at >= end) return -1;
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c >= 0x80 || c == '\r' || c == '\n') return -1;
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// The code point of the UTF-8 sequence that starts at text[at], or 0x110000 when none does there.
char32_t Utf8At(std::string_view text, size_t at, size_t* len) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  *len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (*len == 0 || text.size() - at < *len) return 0x110000;
  char32_t cp = *len == 2 ? (c & 0x1F) : *len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < *len; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0x110000;
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp;
}

// Accents folded: true when the byte text[at] (0x80 or more) may belong to a character that takes
// part in an occurrence of a search form, read as a Latin-1 letter or as the start of a UTF-8
// sequence (whichever its entry is read as).
bool HighByteMayTakePart(std::string_view text, size_t at, const Query& query) {
  const size_t size = text.size();
  const int before = Neighbour(text, at - 1, 0, size);
  if (CharMayTakePart(query, static_cast<unsigned char>(text[at]), before, Neighbour(text, at + 1, 0, size))) {
    return true;
  }
  size_t len = 0;
  const char32_t cp = Utf8At(text, at, &len);
  return cp < 0x110000 && CharMayTakePart(query, cp, before, Neighbour(text, at + len, 0, size));
}

// Accents folded, an entry whose lines are read as UTF-8 when `utf8`, else as Latin-1: true when a
// non-ASCII character of the line text[begin, end) may take part in an occurrence of an (ASCII)
// search form (CharMayTakePart; the line's edges may neighbour anything).
bool MayTakePart(std::string_view text, size_t begin, size_t end, bool utf8, const Query& query) {
  size_t i = begin;
  while (i < end) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = c;
    size_t len = 1;
    if (utf8) cp = Utf8At(text.substr(0, end), i, &len);  // valid UTF-8: a whole sequence
    if (CharMayTakePart(query, cp, Neighbour(text, i - 1, begin, end), Neighbour(text, i + len, begin, end))) {
      return true;
    }
    i += len;
  }
  return false;
}

// Accents folded: true when the entry's tested lines must be compared in their search forms: a
// word's search form holds a space (which may stand for the join of artist and album), or a search
// form is not ASCII and the lines hold a byte of 0x80 or more, or a non-ASCII character of the
// lines may take part in a word (MayTakePart). Otherwise the words can only be spelt in ASCII there
// and are found byte for byte.
bool NeedsFolding(const SearchText& st, const EntryLines& lines, const Query& query) {
  if (query.forms_spaced) return true;
  const std::string_view artist = st.text.substr(lines.artist_start, lines.artist_end - lines.artist_start);
  const std::string_view album = st.text.substr(lines.album_start, lines.album_end - lines.album_start);
  // The lines' bytes of 0x80 or more, looked at once for whether they are valid UTF-8 too.
  bool high = false;
  bool utf8 = true;
  for (const std::string_view line : {artist, album}) {
    const bool tested = line.data() == artist.data() ? query.artist : query.album;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c < 0x80) continue;
      high = high || tested;
      if (!utf8) continue;
      const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0 || !IsValidUtf8(line.substr(i, len))) {
        utf8 = false;
        continue;
      }
      i += len - 1;
    }
  }
  if (!high) return false;
  if (!query.forms_ascii) return true;
  return (query.artist && MayTakePart(st.text, lines.artist_start, lines.artist_end, utf8, query)) ||
         (query.album && MayTakePart(st.text, lines.album_start, lines.album_end, utf8, query));
}

// Accents folded: the search form of the tested text (artist, album, or artist + " " + album)
// holds the search form of every word. The entry is read as UTF-8 when both lines are valid UTF-8.
bool FoldedEntryMatches(const SearchText& st, const EntryLines& lines, const Query& query) {
  const std::string_view artist = st.text.substr(lines.artist_start, lines.artist_end - lines.artist_start);
  const std::string_view album = st.text.substr(lines.album_start, lines.album_end - lines.album_start);
  const bool utf8 = IsValidUtf8(artist) && IsValidUtf8(album);
  thread_local std::string text;
  text.clear();
  if (query.artist) AppendFoldedAccents(artist, utf8, &text);
  if (query.artist && query.album) text.push_back(' ');
  if (query.album) AppendFoldedAccents(album, utf8, &text);
  for (const std::string& form : query.forms) {
    if (text.find(form) == std::string::npos) return false;
  }
  return true;
}

// Room taken for a stretch's matches at its first match, about what a held stretch's matches can
// fill: pages never written are never given memory, so a few matches cost no more, and many are
// written without the block being moved as it grows.
constexpr size_t kFoundTextRoom = size_t{8} << 20;
constexpr size_t kFoundRoom = size_t{128} << 10;

void AddFound(const SearchText& st, const EntryLines& lines, size_t ordinal, StretchResult* out) {
  std::string& text = out->text;
  if (out->found.empty()) {
    text.reserve(kFoundTextRoom);
    out->found.reserve(kFoundRoom);
  }
  const size_t at = text.size();
  st.AppendOriginal(lines.id_start + 1, lines.id_end, &text);
  const size_t title_at = text.size();
  st.AppendOriginal(lines.artist_start, lines.artist_end, &text);
  text += " / ";
  st.AppendOriginal(lines.album_start, lines.album_end, &text);
  out->found.push_back(
      {ordinal, at, static_cast<uint32_t>(title_at - at), static_cast<uint32_t>(text.size() - title_at)});
}

// The entry in [from, e1) that holds the byte at `at`: the last one starting at or before it
// (entries[from] does). Hits come in order, so the search gallops forward from the entry of the
// last one instead of halving the whole stretch.
template <typename Offset>
size_t EntryHolding(std::span<const Offset> entries, size_t from, size_t e1, size_t at) {
  size_t lo = from;
  size_t step = 1;
  while (lo + step < e1 && entries[lo + step] <= at) {
    lo += step;
    step *= 2;
  }
  const size_t hi = std::min(lo + step, e1);
  return static_cast<size_t>(std::upper_bound(entries.begin() + lo, entries.begin() + hi, at) - entries.begin()) - 1;
}

}  // namespace

Query MakeQuery(std::string_view typed, bool artist, bool album, const SearchOptions& options) {
  Query query;
  query.options = options;
  query.artist = artist;
  query.album = album;
  query.nothing_matches = !artist && !album;
  const std::vector<std::string> raw = SplitWords(typed);
  if (!options.exact_accents) {
    for (const std::string& word : raw) {
      std::string form = FoldAccents(word);
      // The tested text is one or two lines: no CR, LF or NUL in it.
      if (form.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) query.nothing_matches = true;
      query.forms_ascii = query.forms_ascii && IsAscii(form);
      query.forms_spaced = query.forms_spaced || form.find(' ') != std::string::npos;
      query.words.push_back(UpperAscii(form));
      query.folded.emplace_back();
      query.forms.push_back(std::move(form));
    }
    query.forms_mask = kEmptyFoldBit;
    for (size_t i = 0; i < query.words.size(); ++i) {
      query.forms_mask |= AsciiClassMask(query.forms[i]);
      std::string anchor = AnchorOfWord(query, i);
      if (i == 0 || anchor.size() > query.anchor.size()) query.anchor = std::move(anchor);
    }
    if (query.forms_ascii && !query.nothing_matches) {
      std::vector<unsigned char> kinds(0x800);
      for (char32_t cp = 0x80; cp < 0x800; ++cp) kinds[cp] = KindOf(query, cp);
      query.low_kinds = std::move(kinds);
    }
    return query;
  }
  // The locale changes no blank, so both cuttings give the same words in the same places.
  const std::vector<std::string> upper = SplitWords(LocaleUpper(typed));
  for (size_t i = 0; i < raw.size(); ++i) {
    const bool ascii = IsAscii(raw[i]) && upper.size() == raw.size();
    const std::string& word = ascii ? upper[i] : raw[i];
    // The tested text is one or two lines with a-z upper-cased: no CR, LF, NUL or a-z in it.
    for (char c : word) {
      if (c == '\r' || c == '\n' || c == '\0' || (ascii && c >= 'a' && c <= 'z')) query.nothing_matches = true;
    }
    query.words.push_back(word);
    query.folded.push_back(ascii ? std::u32string() : FoldText(word));
    std::string anchor = AnchorOfWord(query, i);
    if (i == 0 || anchor.size() > query.anchor.size()) query.anchor = std::move(anchor);
  }
  return query;
}

void ChooseRarestAnchor(std::string_view sample, bool folded, Query* query) {
  if (query->words.size() < 2 || query->nothing_matches) return;
  size_t best_hits = std::numeric_limits<size_t>::max();
  std::string best;
  for (size_t i = 0; i < query->words.size(); ++i) {
    std::string anchor = AnchorOfWord(*query, i);
    if (anchor.empty()) continue;
    const BytePattern pattern(anchor, !folded, query->options.plain_byte_search);
    // Counting stops once the word is known to be commoner than the best so far.
    size_t hits = 0;
    for (size_t at = pattern.Find(sample.data(), sample.size(), 0); at != kNotFound && hits <= best_hits;
         at = pattern.Find(sample.data(), sample.size(), at + anchor.size())) {
      ++hits;
    }
    if (hits < best_hits || (hits == best_hits && anchor.size() > best.size())) {
      best_hits = hits;
      best = std::move(anchor);
    }
  }
  if (!best.empty()) query->anchor = std::move(best);
}

void SearchText::AppendOriginal(size_t begin, size_t end, std::string* out) const {
  if (block != nullptr) {
    block->AppendOriginal(begin, end, out);
  } else {
    out->append(text.substr(begin, end - begin));
  }
}

namespace {

// The folded search scans a stretch in pieces of this many bytes (see SearchFolded).
constexpr size_t kFoldedPieceBytes = size_t{64} << 10;

// SearchStretch with accents folded. The entries whose tested lines are ASCII only are found as
// with exact accents, through the anchor; every entry with a byte of 0x80 or more in a tested line
// is a candidate as well and is compared in its search form. The two kinds of candidates come in
// text order, from two scans of the stretch: the anchor's and the one for bytes of 0x80 or more.
template <typename Offset, typename Take>
void SearchFolded(const SearchText& st, std::span<const Offset> entries, size_t e0, size_t e1, const Query& query,
                  const std::vector<BytePattern>& patterns, Take take) {
  auto matches = [&](const EntryLines& lines, bool anchor_hit, bool hit_matches) {
    if (NeedsFolding(st, lines, query)) return FoldedEntryMatches(st, lines, query);
    // ASCII-only tested lines: only ASCII search forms can be found there, byte for byte.
    return query.forms_ascii && ((anchor_hit && hit_matches) || EntryMatches(st, lines, query, patterns));
  };
  if (query.forms_ascii && query.anchor.empty()) {
    // No bytes every match holds: test every entry.
    for (size_t e = e0; e < e1; ++e) {
      const EntryLines lines = EntryLinesAt(st.text, entries[e] - st.base);
      if (matches(lines, false, false) && take(e, lines)) return;
    }
    return;
  }
  const bool plain = query.options.plain_byte_search;
  const bool use_anchor = query.forms_ascii;
  // Bytes of 0x80 or more make candidates only where they may take part in a word.
  const bool filter_high = query.forms_ascii && !query.forms_spaced;
  const BytePattern anchor(query.anchor, !st.folded, plain);
  const bool hit_matches = query.words.size() == 1 && query.anchor == query.words[0];
  const size_t begin = entries[e0] - st.base;
  const size_t end = e1 < entries.size() ? entries[e1] - st.base : st.text.size();
  const char* base = st.text.data();
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  size_t current = kNone;
  EntryLines lines;
  // The text is scanned a piece at a time, both scans over the same piece while it is in the cache.
  size_t pos = begin;
  while (pos < end) {
    const size_t piece_end = std::min(end, pos + kFoldedPieceBytes);
    // Anchors that start in the piece, wherever they end.
    const size_t anchor_end = std::min(end, piece_end + query.anchor.size() - std::min<size_t>(query.anchor.size(), 1));
    size_t next_anchor = use_anchor ? anchor.Find(base, anchor_end, pos) : kNotFound;
    size_t next_high = FindHighByte(base, piece_end, pos, plain);
    while (pos < piece_end) {
      const size_t hit = std::min(next_anchor, next_high);  // kNotFound is the largest size_t
      if (hit == kNotFound) {
        pos = piece_end;
        break;
      }
      if (hit == next_high && filter_high && !HighByteMayTakePart(st.text, hit, query)) {
        // No word can be spelt with this character here: it makes no candidate of its own.
        next_high = FindHighByte(base, piece_end, hit + 1, plain);
        continue;
      }
      const size_t e = EntryHolding(entries, current == kNone ? e0 : current, e1, hit + st.base);
      if (e != current) {
        lines = EntryLinesAt(st.text, entries[e] - st.base);
        current = e;
      }
      const bool in_field = (query.artist && hit >= lines.artist_start && hit < lines.artist_end) ||
                            (query.album && hit >= lines.album_start && hit < lines.album_end);
      pos = hit + 1;
      if (in_field) {
        if (matches(lines, hit == next_anchor, hit_matches) && take(e, lines)) return;
        if (lines.after > hit) pos = lines.after;
      }
      if (next_anchor != kNotFound && next_anchor < pos) next_anchor = anchor.Find(base, anchor_end, pos);
      if (next_high != kNotFound && next_high < pos) next_high = FindHighByte(base, piece_end, pos, plain);
    }
  }
}

}  // namespace

template <typename Offset>
void SearchStretch(const SearchText& st, std::span<const Offset> entries, size_t e0, size_t e1, int tail,
                   const Query& query, size_t cap, size_t ordinal, StretchResult* out) {
  out->examined += static_cast<int64_t>(e1 - e0) + tail;
  if (query.nothing_matches || e0 >= e1) return;
  auto take = [&](size_t e, const EntryLines& lines) {
    AddFound(st, lines, ordinal + (e - e0), out);
    if (out->found.size() >= cap) {
      out->capped = true;
      return true;
    }
    return false;
  };
  const std::vector<BytePattern> patterns = WordPatterns(st, query);
  if (!query.options.exact_accents) {
    SearchFolded(st, entries, e0, e1, query, patterns, take);
    return;
  }
  if (query.anchor.empty()) {
    // No words (every entry matches), or no bytes every match must hold: test every entry.
    for (size_t e = e0; e < e1; ++e) {
      const EntryLines lines = EntryLinesAt(st.text, entries[e] - st.base);
      if (EntryMatches(st, lines, query, patterns) && take(e, lines)) return;
    }
    return;
  }
  const BytePattern anchor(query.anchor, !st.folded, query.options.plain_byte_search);
  // One ASCII word looked for as the anchor: a hit inside a tested line is a match (the word
  // holds no line end, so it lies wholly in that line).
  const bool hit_matches = query.words.size() == 1 && query.folded[0].empty() && query.anchor == query.words[0];
  const size_t begin = entries[e0] - st.base;
  const size_t end = e1 < entries.size() ? entries[e1] - st.base : st.text.size();
  const char* base = st.text.data();
  size_t pos = begin;
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  size_t current = kNone;
  EntryLines lines;
  for (;;) {
    size_t hit = anchor.Find(base, end, pos);
    if (hit == kNotFound) return;
    const size_t e = EntryHolding(entries, current == kNone ? e0 : current, e1, hit + st.base);
    if (e != current) {
      lines = EntryLinesAt(st.text, entries[e] - st.base);
      current = e;
    }
    bool in_field = (query.artist && hit >= lines.artist_start && hit < lines.artist_end) ||
                    (query.album && hit >= lines.album_start && hit < lines.album_end);
    if (!in_field) {
      pos = hit + 1;
      continue;
    }
    if ((hit_matches || EntryMatches(st, lines, query, patterns)) && take(e, lines)) return;
    pos = lines.after > hit ? lines.after : hit + 1;
  }
}

template void SearchStretch<uint32_t>(const SearchText&, std::span<const uint32_t>, size_t, size_t, int, const Query&,
                                      size_t, size_t, StretchResult*);
template void SearchStretch<size_t>(const SearchText&, std::span<const size_t>, size_t, size_t, int, const Query&,
                                    size_t, size_t, StretchResult*);

}  // namespace melvaro
