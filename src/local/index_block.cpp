#include "local/index_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/files.h"
#include "core/huge_pages.h"
#include "local/byte_search.h"
#include "local/entry_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELVARO_HAVE_X86 1
#endif

namespace melvaro {

namespace {

// The file is read, and worked on, in pieces of this many bytes (a multiple of 64), each small
// enough to stay in the processor's cache between its read and its scan.
constexpr size_t kPieceBytes = size_t{1} << 20;

// Upper-cases a-z in the 64-byte blocks from `begin` (a multiple of 64) up to `end` and records in
// bits which bytes were lower case.
void UpperPlain(unsigned char* bytes, size_t begin, size_t end, uint64_t* bits) {
  for (size_t block = begin; block < end; block += 64) {
    const size_t stop = block + 64 < end ? block + 64 : end;
    uint64_t word = 0;
    for (size_t i = block; i < stop; ++i) {
      const unsigned char c = bytes[i];
      const uint64_t lower = static_cast<unsigned char>(c - 'a') < 26 ? 1 : 0;
      word |= lower << (i - block);
      bytes[i] = static_cast<unsigned char>(c - (lower << 5));
    }
    bits[block / 64] = word;
  }
}

#if MELVARO_HAVE_X86
__attribute__((target("avx2"))) void UpperAvx2(unsigned char* bytes, size_t begin, size_t end, uint64_t* bits) {
  const __m256i a = _mm256_set1_epi8('a');
  const __m256i last = _mm256_set1_epi8(25);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  size_t block = begin;
  for (; block + 64 <= end; block += 64) {
    uint64_t word = 0;
    for (int half = 0; half < 2; ++half) {
      __m256i* at = reinterpret_cast<__m256i*>(bytes + block + half * 32);
      const __m256i v = _mm256_loadu_si256(at);
      const __m256i offset = _mm256_sub_epi8(v, a);
      const __m256i lower = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, last), offset);
      _mm256_storeu_si256(at, _mm256_sub_epi8(v, _mm256_and_si256(lower, case_bit)));
      word |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lower))) << (half * 32);
    }
    bits[block / 64] = word;
  }
  if (block < end) UpperPlain(bytes, block, end, bits);
}
#endif

void Upper(unsigned char* bytes, size_t begin, size_t end, uint64_t* bits, bool plain) {
#if MELVARO_HAVE_X86
  if (UseVectorByteSearch(plain)) {
    UpperAvx2(bytes, begin, end, bits);
    return;
  }
#endif
  UpperPlain(bytes, begin, end, bits);
}

}  // namespace

bool LoadIndexBlock(const std::string& path, IndexBlock* block, bool plain) {
  block->upper_bytes.reset();
  block->upper_size = 0;
  block->entries.clear();
  block->lower_bits.clear();
  block->incomplete = false;
  block->held = true;
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  if (size >= std::numeric_limits<uint32_t>::max()) {
    block->held = false;
    close(fd);
    return true;
  }
  // Room for the bytes the file had when it was opened; bytes it gains while being read are left
  // for the next load (the held index then no longer matches the file and is read again).
  std::unique_ptr<char[]> buffer(new char[size > 0 ? size : 1]);
  AdviseHugePages(buffer.get(), size);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer.get());
  block->lower_bits.reserve((size + 63) / 64);
  AdviseHugePages(block->lower_bits.data(), block->lower_bits.capacity() * sizeof(uint64_t));
  block->lower_bits.resize((size + 63) / 64);
  block->entries.reserve(size / 40 + 16);  // an entry takes 40 bytes or more
  AdviseHugePages(block->entries.data(), block->entries.capacity() * sizeof(uint32_t));
  EntryScanner<uint32_t> scanner(plain);
  size_t done = 0;       // bytes read
  size_t upper_end = 0;  // bytes upper-cased
  size_t cut = size;
  bool ok = true;
  for (;;) {
    // Read a piece, then work on it while it is still in the cache.
    const size_t want = std::min(kPieceBytes, size - done);
    bool failed = false;
    const size_t got = ReadUpTo(fd, buffer.get() + done, want, &failed);
    if (failed) ok = false;
    const bool last = got < want || done + got == size;
    // A NUL byte ends the text: nothing after it counts.
    const void* nul = std::memchr(buffer.get() + done, 0, got);
    const bool ends_here = last || nul != nullptr;
    const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer.get()) : done + got;
    done = end;
    const size_t upper_to = ends_here ? end : end / 64 * 64;
    Upper(bytes, upper_end, upper_to, block->lower_bits.data(), plain);
    upper_end = upper_to;
    if (scanner.Scan(std::string_view(buffer.get(), end), ends_here, &block->entries, &cut) || ends_here) break;
  }
  close(fd);
  if (!ok) {  // a file that fails half-way is held as empty
    block->lower_bits.clear();
    block->entries.clear();
    return false;
  }
  done = std::min(done, cut);
  block->lower_bits.resize((done + 63) / 64);
  block->lower_bits.shrink_to_fit();
  if (!block->entries.empty() && !EntryLinesAt(std::string_view(buffer.get(), done), block->entries.back()).complete) {
    block->entries.pop_back();
    block->incomplete = true;
  }
  block->entries.shrink_to_fit();
  if (done + 4096 < size / 2) {  // cut short by a NUL: keep only the text
    std::unique_ptr<char[]> text(new char[done > 0 ? done : 1]);
    std::memcpy(text.get(), buffer.get(), done);
    buffer = std::move(text);
  }
  block->upper_bytes = std::move(buffer);
  block->upper_size = done;
  return ok;
}

void IndexBlock::AppendOriginal(size_t begin, size_t end, std::string* out) const {
  const size_t at = out->size() - begin;
  out->append(Upper().substr(begin, end - begin));
  char* bytes = out->data();
  for (size_t i = begin; i < end; ++i) {
    if ((lower_bits[i / 64] >> (i % 64)) & 1) bytes[at + i] = static_cast<char>(bytes[at + i] + 32);
  }
}

}  // namespace melvaro
