/*
 * Handles texts as raw bytes and decodes UTF-8 only where case mapping or terminal output needs
 * whole characters. LocaleUpper and LocaleLower share MapCase, and CompareLocaleNoCase builds on
 * LocaleLower, so their results follow the process locale. There are two decoders: NextUtf8 does
 * no checking, so MapCase calls IsValidUtf8 first, while Utf8CharAt checks each sequence itself,
 * which lets TerminalSafe replace bad bytes one by one.
 */
#include "text.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <limits>

namespace melvaro {

std::vector<std::string> SplitWords(std::string_view line, int32_t max_words) {
  std::vector<std::string> words;
  std::string_view rest = TrimBlanks(line);
  size_t pos = 0;
  while (pos < rest.size()) {
    if (rest[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    words.emplace_back(rest.substr(pos, end - pos));
    // Reaching the limit drops the rest of the line instead of joining it to the last word: "a b
    // c" with a limit of 2 gives "a" and "b".
    if (max_words > 0 && static_cast<int32_t>(words.size()) >= max_words) break;
    pos = end;
  }
  return words;
}

std::string ReplaceBadFileChars(std::string_view name, std::string_view replacement) {
  static constexpr std::string_view kBad = "\\/:*?\"<>|";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Comparing single bytes cannot damage UTF-8 text, because the listed characters are ASCII and
    // every byte of a multi-byte character is 0x80 or above.
    if (kBad.find(c) != std::string_view::npos) {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool TryStrToInt(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Refuses an empty text, spaces alone and a sign with no digits.
  if (i == text.size()) return false;
  int64_t acc = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    // Lets the magnitude reach 2147483648, which only a negative number may have: "-2147483648" is
    // accepted, while "2147483648" is refused by the range check after the loop. Stopping here
    // also keeps a long run of digits from overflowing the 64-bit sum.
    if (acc > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) acc = -acc;
  if (acc > std::numeric_limits<int32_t>::max() || acc < std::numeric_limits<int32_t>::min()) {
    return false;
  }
  *value = static_cast<int32_t>(acc);
  return true;
}

void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  UpperAsciiInPlace(out);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte gives the sequence length and the top bits of the code point; a continuation
    // byte in this position matches none of the patterns and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads len - 1 further bytes.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, such as C0 80, which decodes to 0 although two bytes must encode at
    // least 0x80, as well as surrogates and values past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Puts the high bits in the lead byte and six bits in each following byte: U+00E9 becomes C3 (0xC0
// | 3) and A9 (0x80 | 0x29).
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Needs *i below bytes.size(). On a sequence cut short, *i still moves by the full length and can
// end past the end of the text, so loops must test it with < and not !=.
char32_t NextUtf8(std::string_view bytes, size_t* i) {
  const unsigned char c = static_cast<unsigned char>(bytes[*i]);
  const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len && *i + k < bytes.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[*i + k]) & 0x3F);
  }
  *i += len;
  return cp;
}

namespace {

// Maps the text byte by byte with byte_map when it is plain ASCII or not valid UTF-8, otherwise
// character by character with wide_map.
template <typename WideMap, typename ByteMap>
std::string MapCase(std::string_view text, WideMap wide_map, ByteMap byte_map) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii || !IsValidUtf8(text)) {
    // The cast matters: toupper and tolower are undefined for negative values other than EOF,
    // which a signed char of 0x80 or above would give.
    for (char c : text) out += static_cast<char>(byte_map(static_cast<unsigned char>(c)));
    return out;
  }
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = NextUtf8(text, &i);
    wint_t mapped = wide_map(static_cast<wint_t>(cp));
    // The mapped character may take a different number of bytes, so the result is built anew and
    // its length can differ from the input.
    AppendUtf8(static_cast<char32_t>(mapped), &out);
  }
  return out;
}

}  // namespace

std::string LocaleUpper(std::string_view text) {
  return MapCase(
      text, [](wint_t c) { return std::towupper(c); }, [](unsigned char c) { return std::toupper(c); });
}

std::string LocaleLower(std::string_view text) {
  return MapCase(
      text, [](wint_t c) { return std::towlower(c); }, [](unsigned char c) { return std::tolower(c); });
}

int CompareLocaleNoCase(std::string_view a, std::string_view b) {
  std::string la = LocaleLower(a);
  std::string lb = LocaleLower(b);
  // strcoll stops at a NUL byte; names and titles never hold one.
  int r = std::strcoll(la.c_str(), lb.c_str());
  if (r != 0) return r < 0 ? -1 : 1;
  // Compares the original texts, not the lower-cased ones: "Abc" and "abc" collate equal above,
  // then give -1 here because 0x41 is below 0x61.
  int raw = a.compare(b);
  return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
    // Takes CR LF as one line end. "a\r\n\nb" gives "a", an empty line and "b", the empty line
    // coming from the second LF.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
  size_t total = 0;
  // The 2 is for the CR LF added to each line, so the reserved size is exact.
  for (const auto& line : lines) total += line.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

namespace {

// The length of the well-formed UTF-8 character at text[i] (no overlong forms, no surrogates,
// nothing above U+10FFFF) and its code point; 0 when the bytes there are not one.
size_t Utf8CharAt(std::string_view text, size_t i, char32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Reads without a bounds test, so i must lie inside the text.
  const unsigned char lead = byte(i);
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    // Covers stray continuation bytes, C0 and C1, which could only begin overlong forms, and F5
    // and above, which would pass U+10FFFF.
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3f);
  }
  // The range of the lead byte does not exclude every overlong form: E0 80 80 decodes to 0, below
  // the least value 0x800 for three bytes.
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return length;
}

bool IsBidiControl(char32_t code) {
  return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string TerminalSafe(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A CR is kept only when a LF follows; the LF itself is copied on the next pass.
    if (c == '\t' || c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (!utf8) {
      out.push_back(IsControlByte(c) || (c >= 0x80 && c <= 0x9f) ? '?' : static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t code = 0;
    const size_t length = Utf8CharAt(text, i, &code);
    // A zero length is tested first because code is then still 0 and says nothing about the byte.
    if (length == 0 || (code < 0x80 && IsControlByte(c)) || (code >= 0x80 && code <= 0x9f) || IsBidiControl(code)) {
      out.push_back('?');
      // A malformed sequence costs one byte, so reading resumes at the next one: E2 41 gives "?A".
      // A refused but well-formed character is skipped whole and gives a single "?".
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace melvaro
