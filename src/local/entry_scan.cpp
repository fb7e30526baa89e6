#include "local/entry_scan.h"

#include <cstdint>

#include "local/byte_search.h"
#include "local/text_lines.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELVARO_HAVE_X86 1
#endif

namespace melvaro {

EntryLines EntryLinesAt(std::string_view text, size_t start) {
  EntryLines lines;
  lines.id_start = start;
  lines.id_end = LineEndFrom(text, start);
  lines.artist_start = AfterLineEnd(text, lines.id_end);
  if (!LineExists(text, lines.artist_start)) {
    lines.artist_end = lines.album_start = lines.album_end = lines.after = text.size();
    return lines;
  }
  lines.artist_end = LineEndFrom(text, lines.artist_start);
  lines.album_start = AfterLineEnd(text, lines.artist_end);
  if (!LineExists(text, lines.album_start)) {
    lines.album_end = lines.after = text.size();
    return lines;
  }
  lines.album_end = LineEndFrom(text, lines.album_start);
  lines.after = AfterLineEnd(text, lines.album_end);
  lines.complete = true;
  return lines;
}

namespace {

// For the 64 bytes from `block`: bit j of *starts is set when byte block+j is a "#" that begins a
// line, bit j of *ends when byte block+j is the last byte of a line end (an LF, or a CR not
// followed by LF).
inline void MasksPlain(std::string_view text, size_t block, uint64_t* starts, uint64_t* ends) {
  const size_t size = text.size();
  const size_t stop = block + 64 < size ? block + 64 : size;
  uint64_t s = 0;
  uint64_t e = 0;
  for (size_t i = block; i < stop; ++i) {
    const char c = text[i];
    const uint64_t bit = uint64_t{1} << (i - block);
    if (c == '#' && (i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n')) s |= bit;
    if (c == '\n' || (c == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) e |= bit;
  }
  *starts = s;
  *ends = e;
}

#if MELVARO_HAVE_X86
// As MasksPlain; needs block >= 1 and block + 65 <= size.
__attribute__((target("avx2"))) inline void MasksAvx2(const char* p, uint64_t* starts, uint64_t* ends) {
  const __m256i hash = _mm256_set1_epi8('#');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  uint64_t s = 0;
  uint64_t e = 0;
  for (int half = 0; half < 2; ++half) {
    const char* q = p + half * 32;
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    __m256i prev_end = _mm256_or_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(prev, lf));
    __m256i start = _mm256_and_si256(_mm256_cmpeq_epi8(v, hash), prev_end);
    __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
    __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(v, cr));
    __m256i end = _mm256_or_si256(is_lf, lone_cr);
    s |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(start))) << (half * 32);
    e |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(end))) << (half * 32);
  }
  *starts = s;
  *ends = e;
}
#endif

}  // namespace

template <typename Offset>
void ScanEntries(std::string_view text, std::vector<Offset>* entries) {
  const size_t size = text.size();
  const bool vector = UseVectorByteSearch();
  // Line ends still to pass before the next entry may start: 3 after an entry (its own line, the
  // artist and the album), 0 while looking for an entry.
  int need = 0;
  for (size_t block = 0; block < size; block += 64) {
    uint64_t starts;
    uint64_t ends;
#if MELVARO_HAVE_X86
    if (vector && block >= 1 && block + 65 <= size) {
      MasksAvx2(text.data() + block, &starts, &ends);
    } else {
      MasksPlain(text, block, &starts, &ends);
    }
#else
    (void)vector;
    MasksPlain(text, block, &starts, &ends);
#endif
    uint64_t from = ~uint64_t{0};  // bits at or after the current position
    for (;;) {
      if (need > 0) {
        uint64_t avail = ends & from;
        int count = __builtin_popcountll(avail);
        if (count < need) {
          need -= count;
          break;
        }
        for (int k = 1; k < need; ++k) avail &= avail - 1;
        int at = __builtin_ctzll(avail);
        need = 0;
        from = at == 63 ? 0 : ~uint64_t{0} << (at + 1);
      }
      uint64_t candidates = starts & from;
      if (candidates == 0) break;
      int at = __builtin_ctzll(candidates);
      entries->push_back(static_cast<Offset>(block + static_cast<size_t>(at)));
      need = 3;
      from = at == 63 ? 0 : ~uint64_t{0} << (at + 1);
    }
  }
}

template void ScanEntries<unsigned int>(std::string_view, std::vector<unsigned int>*);
template void ScanEntries<unsigned long>(std::string_view, std::vector<unsigned long>*);

}  // namespace melvaro
