// Walking the lines of a text in place: CR, LF and CR LF each end a line; the text is taken to
// end at its first NUL byte (the caller cuts it there); a final line end gives no extra line.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace melvaro {

// The text up to its first NUL byte.
inline std::string_view TextBeforeNul(std::string_view bytes) {
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  if (nul == nullptr) return bytes;
  return bytes.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()));
}

// Offset of the end of the line that holds `pos` (its first CR or LF at or after `pos`), or the
// text's size.
inline size_t LineEndFrom(std::string_view text, size_t pos) {
  const char* p = text.data() + pos;
  const char* end = text.data() + text.size();
#if defined(__SSE2__)
  // Lines are short: 16 bytes at a time, no call.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return static_cast<size_t>(p - text.data()) + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return static_cast<size_t>(p - text.data());
}

// Offset of the start of the line that holds `pos`, not looking before `floor` (itself a line
// start).
inline size_t LineStartBack(std::string_view text, size_t pos, size_t floor) {
  while (pos > floor && text[pos - 1] != '\r' && text[pos - 1] != '\n') --pos;
  return pos;
}

// Offset just after the line end at `end` (one byte, or two for CR LF). At the text's size it
// stays there.
inline size_t AfterLineEnd(std::string_view text, size_t end) {
  if (end >= text.size()) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// Offset just after the last whole line of `text`: after the last LF, or after the last CR that is
// not the text's last byte (a LF may follow it); 0 when no line end is held.
inline size_t LastLineEnd(std::string_view text) {
  for (size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '\n' || (c == '\r' && i < text.size())) return i;
  }
  return 0;
}

// A line that starts at `start` exists when `start` lies inside the text.
inline bool LineExists(std::string_view text, size_t start) { return start < text.size(); }

}  // namespace melvaro
