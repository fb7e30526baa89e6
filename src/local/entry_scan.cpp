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
// followed by LF), bit j of *nuls when it is a NUL byte.
inline void MasksPlain(std::string_view text, size_t block, uint64_t* starts, uint64_t* ends, uint64_t* nuls) {
  const size_t size = text.size();
  const size_t stop = block + 64 < size ? block + 64 : size;
  uint64_t s = 0;
  uint64_t e = 0;
  uint64_t z = 0;
  for (size_t i = block; i < stop; ++i) {
    const char c = text[i];
    const uint64_t bit = uint64_t{1} << (i - block);
    if (c == '#' && (i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n')) s |= bit;
    if (c == '\n' || (c == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) e |= bit;
    if (c == '\0') z |= bit;
  }
  *starts = s;
  *ends = e;
  *nuls = z;
}

// Takes the entries of one block. *since counts the line ends passed since the last entry (it
// starts at 3): a "#" at a line start begins an entry once three line ends (the entry's own line,
// its artist and its album) lie between it and the last one.
template <typename Offset>
inline void TakeBlock(uint64_t starts, uint64_t ends, size_t block, int* since, std::vector<Offset>* entries) {
  int counted = 0;  // line ends below this bit are counted
  while (starts != 0) {
    const int at = __builtin_ctzll(starts);
    starts &= starts - 1;
    if (*since < 3) {
      const uint64_t between = ((uint64_t{1} << at) - 1) & ~((uint64_t{1} << counted) - 1);
      *since += __builtin_popcountll(ends & between);
      counted = at;
      if (*since < 3) continue;
    }
    entries->push_back(static_cast<Offset>(block + static_cast<size_t>(at)));
    *since = 0;
    counted = at;
  }
  if (*since < 3) *since += __builtin_popcountll(ends & ~((uint64_t{1} << counted) - 1));
}

// Takes the block's entries up to a NUL byte; true when there was one (*cut is then its offset).
template <typename Offset>
inline bool TakeBlockUpToNul(uint64_t starts, uint64_t ends, uint64_t nuls, size_t block, int* since,
                             std::vector<Offset>* entries, size_t* cut) {
  if (nuls == 0) {
    TakeBlock(starts, ends, block, since, entries);
    return false;
  }
  const int at = __builtin_ctzll(nuls);
  const uint64_t before = (uint64_t{1} << at) - 1;
  TakeBlock(starts & before, ends & before, block, since, entries);
  *cut = block + static_cast<size_t>(at);
  return true;
}

#if MELVARO_HAVE_X86
// Scans the blocks from *block (at least 64: each block reads one byte before it) while the byte
// after the block is in the text too; true when a NUL ended the text (*cut its offset).
template <typename Offset>
__attribute__((target("avx2,bmi,popcnt"))) bool ScanAvx2(std::string_view text, size_t* block, int* since,
                                                         std::vector<Offset>* entries, size_t* cut) {
  const __m256i hash = _mm256_set1_epi8('#');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const size_t size = text.size();
  for (; *block + 65 <= size; *block += 64) {
    const char* p = text.data() + *block;
    uint64_t s = 0, e = 0, z = 0;
    for (int half = 0; half < 2; ++half) {
      const char* q = p + half * 32;
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
      __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
      __m256i prev_end = _mm256_or_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(prev, lf));
      __m256i start = _mm256_and_si256(_mm256_cmpeq_epi8(v, hash), prev_end);
      __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(v, cr));
      __m256i end = _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), lone_cr);
      const int shift = half * 32;
      s |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(start))) << shift;
      e |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(end))) << shift;
      z |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)))) << shift;
    }
    if (TakeBlockUpToNul(s, e, z, *block, since, entries, cut)) return true;
  }
  return false;
}
#endif

}  // namespace

template <typename Offset>
bool EntryScanner<Offset>::Scan(std::string_view text, bool last, std::vector<Offset>* entries, size_t* cut) {
  const size_t size = text.size();
  // A block is scanned once the byte after it has come (a CR there may be followed by LF).
  auto ready = [&] { return block_ < size && (last || block_ + 65 <= size); };
  uint64_t starts, ends, nuls;
#if MELVARO_HAVE_X86
  if (UseVectorByteSearch(plain_)) {
    if (block_ == 0 && ready()) {
      MasksPlain(text, 0, &starts, &ends, &nuls);
      if (TakeBlockUpToNul(starts, ends, nuls, 0, &since_, entries, cut)) return true;
      block_ = 64;
    }
    if (block_ > 0 && ScanAvx2(text, &block_, &since_, entries, cut)) return true;
  }
#endif
  for (; ready(); block_ += 64) {
    MasksPlain(text, block_, &starts, &ends, &nuls);
    if (TakeBlockUpToNul(starts, ends, nuls, block_, &since_, entries, cut)) return true;
  }
  if (last) *cut = size;
  return false;
}

template <typename Offset>
size_t ScanEntries(std::string_view text, std::vector<Offset>* entries, bool plain) {
  EntryScanner<Offset> scanner(plain);
  size_t cut = text.size();
  scanner.Scan(text, true, entries, &cut);
  return cut;
}

template class EntryScanner<unsigned int>;
template class EntryScanner<unsigned long>;
template size_t ScanEntries<unsigned int>(std::string_view, std::vector<unsigned int>*, bool);
template size_t ScanEntries<unsigned long>(std::string_view, std::vector<unsigned long>*, bool);

}  // namespace melvaro
