// Fast substring search over large byte blocks, exact or ignoring ASCII letter case.
//
// Both searches test two chosen bytes of the needle at every position of the block, 64 positions
// at a time where the processor has AVX2 (picked at run time), then compare the whole needle at
// the positions where both bytes agree. They never read outside [text, text + size).
#pragma once

#include <cstddef>
#include <string_view>

namespace melvaro {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// A needle prepared once for many searches.
class BytePattern {
 public:
  // `ignore_case`: a needle byte A-Z also matches a-z (every other byte only itself). The needle
  // is then expected in upper case; a needle byte a-z never matches anything. `plain`: plain loops
  // only, never the vector instructions (tests compare the two).
  BytePattern(std::string_view needle, bool ignore_case, bool plain = false);

  std::string_view Needle() const { return needle_; }

  // Offset of the first occurrence at or after `from` in text[0, size), or kNotFound.
  size_t Find(const char* text, size_t size, size_t from = 0) const;

  // Offset of the first occurrence lying wholly in text[begin, end), or kNotFound; for short
  // stretches such as one line. Bytes up to text[readable) (at least `end`) may be read, so the
  // stretch is tested 16 positions at a time to its last byte.
  size_t FindIn(const char* text, size_t begin, size_t end, size_t readable) const;

  // True when the needle occurs at `at` (the caller makes sure Needle().size() bytes are there).
  bool MatchesAt(const char* at) const;

 private:
  std::string_view needle_;
  bool ignore_case_;
  bool vector_;
  size_t first_;  // offsets of the two bytes tested first
  size_t second_;
};

// Offset of the first occurrence of `needle` in `text` (exact bytes), or kNotFound.
size_t FindBytes(std::string_view text, std::string_view needle, size_t from = 0);

// Offset of the first byte of 0x80 or more in text[from, size), or kNotFound.
size_t FindHighByte(const char* text, size_t size, size_t from, bool plain = false);

// True when the vector instructions are to be used: the processor has them and `plain` (tests
// that compare the two) does not ask for the plain loops.
bool UseVectorByteSearch(bool plain = false);

}  // namespace melvaro
