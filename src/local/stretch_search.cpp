#include "local/stretch_search.h"

#include <algorithm>
#include <limits>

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
  for (const std::string& word : query.words) patterns.emplace_back(word, !st.folded);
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

// The bytes a word makes every match hold: an ASCII word itself, else its AsciiAnchorOf.
std::string AnchorOfWord(const std::string& word, bool ascii) { return ascii ? word : AsciiAnchorOf(word); }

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

Query MakeQuery(std::string_view typed, bool artist, bool album) {
  Query query;
  // The locale changes no blank, so both cuttings give the same words in the same places.
  const std::vector<std::string> upper = SplitWords(LocaleUpper(typed));
  const std::vector<std::string> raw = SplitWords(typed);
  query.artist = artist;
  query.album = album;
  query.nothing_matches = !artist && !album;
  for (size_t i = 0; i < raw.size(); ++i) {
    const bool ascii = IsAscii(raw[i]) && upper.size() == raw.size();
    const std::string& word = ascii ? upper[i] : raw[i];
    // The tested text is one or two lines with a-z upper-cased: no CR, LF, NUL or a-z in it.
    for (char c : word) {
      if (c == '\r' || c == '\n' || c == '\0' || (ascii && c >= 'a' && c <= 'z')) query.nothing_matches = true;
    }
    query.words.push_back(word);
    query.folded.push_back(ascii ? std::u32string() : FoldText(word));
    std::string anchor = AnchorOfWord(word, ascii);
    if (i == 0 || anchor.size() > query.anchor.size()) query.anchor = std::move(anchor);
  }
  return query;
}

void ChooseRarestAnchor(std::string_view sample, bool folded, Query* query) {
  if (query->words.size() < 2 || query->nothing_matches) return;
  size_t best_hits = std::numeric_limits<size_t>::max();
  std::string best;
  for (size_t i = 0; i < query->words.size(); ++i) {
    std::string anchor = AnchorOfWord(query->words[i], query->folded[i].empty());
    if (anchor.empty()) continue;
    const BytePattern pattern(anchor, !folded);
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
  if (query.anchor.empty()) {
    // No words (every entry matches), or no bytes every match must hold: test every entry.
    for (size_t e = e0; e < e1; ++e) {
      const EntryLines lines = EntryLinesAt(st.text, entries[e] - st.base);
      if (EntryMatches(st, lines, query, patterns) && take(e, lines)) return;
    }
    return;
  }
  const BytePattern anchor(query.anchor, !st.folded);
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
