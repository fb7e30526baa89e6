#include "local/byte_search.h"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELVARO_HAVE_X86 1
#endif

namespace melvaro {

namespace {

bool CpuHasAvx2() {
#if MELVARO_HAVE_X86
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

inline unsigned char FoldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// How often a byte turns up in disc titles, roughly: lower is rarer. Used to pick the two needle
// bytes tested first.
int Commonness(unsigned char c) {
  c = FoldUpper(c);
  static constexpr char kByFrequency[] = " EAORINTSLDUCMHGBPYKFWVJZXQ";
  const char* hit = std::strchr(kByFrequency, c);
  if (c != 0 && hit != nullptr) return 100 - static_cast<int>(hit - kByFrequency);
  if (c >= '0' && c <= '9') return 60;
  return 40;  // punctuation and bytes above 127
}

}  // namespace

bool UseVectorByteSearch(bool plain) { return !plain && CpuHasAvx2(); }

BytePattern::BytePattern(std::string_view needle, bool ignore_case, bool plain)
    : needle_(needle), ignore_case_(ignore_case), vector_(UseVectorByteSearch(plain)), first_(0), second_(0) {
  if (needle.size() < 2) return;
  // The rarest byte, then the rarest byte at least half the needle away from it: neighbouring
  // letters go together too often ("ST", "TH") to sift well.
  size_t best = 0;
  for (size_t i = 1; i < needle.size(); ++i) {
    if (Commonness(needle[i]) < Commonness(needle[best])) best = i;
  }
  const size_t apart = needle.size() / 2 > 1 ? needle.size() / 2 : 1;
  size_t other = best == 0 ? needle.size() - 1 : 0;
  for (size_t i = 0; i < needle.size(); ++i) {
    const size_t distance = i > best ? i - best : best - i;
    if (distance < apart) continue;
    if (Commonness(needle[i]) < Commonness(needle[other])) other = i;
  }
  first_ = best < other ? best : other;
  second_ = best < other ? other : best;
}

bool BytePattern::MatchesAt(const char* at) const {
  if (!ignore_case_) return std::memcmp(at, needle_.data(), needle_.size()) == 0;
  for (size_t i = 0; i < needle_.size(); ++i) {
    if (FoldUpper(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(needle_[i])) return false;
  }
  return true;
}

namespace {

// Bytes equal to `byte`, or to its other letter case when `ignore_case` and it is a letter: a
// letter's two cases differ only in bit 0x20, so one OR and one compare test both. The bits to OR
// in, and the byte to compare with then.
struct ByteRule {
  char fold;
  char want;
};

inline ByteRule MakeByteRule(unsigned char byte, bool ignore_case) {
  const bool letter = ignore_case && Lower(byte) != byte;
  return ByteRule{static_cast<char>(letter ? 0x20 : 0), static_cast<char>(letter ? Lower(byte) : byte)};
}

#if MELVARO_HAVE_X86
// MakeByteRule for 32 bytes at a time.
struct ByteTest {
  __m256i fold;
  __m256i want;
};

__attribute__((target("avx2"), always_inline)) inline ByteTest MakeByteTest(unsigned char byte, bool ignore_case) {
  const ByteRule rule = MakeByteRule(byte, ignore_case);
  return ByteTest{_mm256_set1_epi8(rule.fold), _mm256_set1_epi8(rule.want)};
}

__attribute__((target("avx2"), always_inline)) inline uint32_t Hits(const char* at, const ByteTest& test) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(v, test.fold), test.want)));
}

// The 32 positions from `at` where both chosen bytes agree; the loads reach at + second + 31. (A
// function of its own, not a lambda: a lambda would not be compiled for AVX2 and not inlined.)
__attribute__((target("avx2"), always_inline)) inline uint32_t Candidates(const char* at, size_t first, size_t second,
                                                                          const ByteTest& f, const ByteTest& s) {
  return Hits(at + first, f) & Hits(at + second, s);
}

// A round at i covers candidates i..i+31 (i..i+63 in a double round); the loads stay below
// i + k - 1 + 32 (+ 32) <= size.
__attribute__((target("avx2"))) size_t FindAvx2(const char* text, size_t size, size_t from, const BytePattern& pattern,
                                                bool ignore_case, size_t first, size_t second, size_t* resume) {
  const std::string_view needle = pattern.Needle();
  const size_t k = needle.size();
  const ByteTest f = MakeByteTest(static_cast<unsigned char>(needle[first]), ignore_case);
  const ByteTest s = MakeByteTest(static_cast<unsigned char>(needle[second]), ignore_case);
  size_t i = from;
  // 64 positions a round, tested as one mask: matches are rare, so the branch is nearly never taken.
  while (i + k + 31 <= size) {
    uint64_t mask = Candidates(text + i, first, second, f, s);
    size_t step = 32;
    if (i + k + 63 <= size) {
      mask |= uint64_t{Candidates(text + i + 32, first, second, f, s)} << 32;
      step = 64;
    }
    for (; mask != 0; mask &= mask - 1) {
      const size_t hit = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (pattern.MatchesAt(text + hit)) return hit;
    }
    i += step;
  }
  *resume = i;
  return kNotFound;
}
#endif

}  // namespace

size_t BytePattern::Find(const char* text, size_t size, size_t from) const {
  const size_t k = needle_.size();
  if (k == 0) return from <= size ? from : kNotFound;
  if (from > size || size - from < k) return kNotFound;
  if (k == 1 && !ignore_case_) {
    const void* hit = std::memchr(text + from, needle_[0], size - from);
    return hit == nullptr ? kNotFound : static_cast<size_t>(static_cast<const char*>(hit) - text);
  }
  size_t i = from;
#if MELVARO_HAVE_X86
  if (vector_) {
    size_t at = FindAvx2(text, size, from, *this, ignore_case_, first_, second_, &i);
    if (at != kNotFound) return at;
  }
#endif
  const unsigned char f = static_cast<unsigned char>(needle_[first_]);
  const unsigned char s = static_cast<unsigned char>(needle_[second_]);
  for (; i + k <= size; ++i) {
    unsigned char a = static_cast<unsigned char>(text[i + first_]);
    unsigned char b = static_cast<unsigned char>(text[i + second_]);
    if (ignore_case_) {
      a = FoldUpper(a);
      b = FoldUpper(b);
    }
    if (a == f && b == s && MatchesAt(text + i)) return i;
  }
  return kNotFound;
}

size_t BytePattern::FindIn(const char* text, size_t begin, size_t end, size_t readable) const {
  const size_t k = needle_.size();
  if (k == 0) return begin <= end ? begin : kNotFound;
  if (end < begin || end - begin < k) return kNotFound;
  const size_t last = end - k;  // the last position the needle fits at
  size_t i = begin;
#if defined(__SSE2__)
  // MakeByteRule, 16 positions at a time.
  auto test = [&](size_t offset) {
    const ByteRule rule = MakeByteRule(static_cast<unsigned char>(needle_[offset]), ignore_case_);
    return std::pair{_mm_set1_epi8(rule.fold), _mm_set1_epi8(rule.want)};
  };
  const auto [f_fold, f_want] = test(first_);
  const auto [s_fold, s_want] = test(second_);
  for (; i <= last && i + second_ + 16 <= readable; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + first_));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + second_));
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(a, f_fold), f_want), _mm_cmpeq_epi8(_mm_or_si128(b, s_fold), s_want))));
    if (last - i < 15) mask &= (2u << (last - i)) - 1;  // positions past `last` do not count
    for (; mask != 0; mask &= mask - 1) {
      const size_t hit = i + static_cast<size_t>(__builtin_ctz(mask));
      if (MatchesAt(text + hit)) return hit;
    }
  }
#else
  (void)readable;
#endif
  for (; i <= last; ++i) {
    if (MatchesAt(text + i)) return i;
  }
  return kNotFound;
}

namespace {

#if MELVARO_HAVE_X86
// FindHighByte 64 bytes a round; *resume := where the plain loop goes on.
__attribute__((target("avx2"))) size_t FindHighAvx2(const char* text, size_t size, size_t from, size_t* resume) {
  size_t i = from;
  for (; i + 64 <= size; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 32));
    const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
                          (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b))} << 32);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctzll(mask));
  }
  *resume = i;
  return kNotFound;
}
#endif

}  // namespace

size_t FindHighByte(const char* text, size_t size, size_t from, bool plain) {
  size_t i = from;
#if MELVARO_HAVE_X86
  if (UseVectorByteSearch(plain)) {
    const size_t at = FindHighAvx2(text, size, from, &i);
    if (at != kNotFound) return at;
  }
#else
  (void)plain;
#endif
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  }
  return kNotFound;
}

size_t FindBytes(std::string_view text, std::string_view needle, size_t from) {
  BytePattern pattern(needle, false);
  return pattern.Find(text.data(), text.size(), from);
}

}  // namespace melvaro
