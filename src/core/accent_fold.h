// The forms words are compared in when accents do not count: "Björk", "BJORK" and "bjork" all
// become "bjork", for texts that are UTF-8 and for texts that are not (read as Latin-1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace melvaro {

// Appends the search form of one code point to *out, as UTF-8: its compatibility decomposition
// with the marks removed and the letters case-folded (é, É and e + U+0301 give "e", ﬁ gives "fi",
// full-width Ａ and the no-break space give "a" and " "), then the few letters and punctuation
// marks decomposition leaves alone (ø, æ, œ, ß, đ, ð, ł, þ, ı, typographic quotes and dashes).
// An ASCII letter gives its lower case; a code point with nothing left (a lone mark) gives nothing.
void AppendAccentFolded(char32_t c, std::string* out);

// Appends the search form of `bytes` to *out: decoded as UTF-8 when `utf8` (the text must then be
// valid UTF-8), otherwise one byte a code point (Latin-1); each code point as AppendAccentFolded
// gives it. ASCII text gives itself in lower case.
void AppendFoldedAccents(std::string_view bytes, bool utf8, std::string* out);

// The search form of `bytes`: UTF-8 when it is valid UTF-8, Latin-1 otherwise.
std::string FoldAccents(std::string_view bytes);

// Quick tests that a text cannot hold a word in its search form. A mask sums up which ASCII bytes
// a search form holds, one bit per class of bytes (each letter, each digit, the other bytes shared
// among a few bits); kEmptyFoldBit stands for a code point whose search form is empty (a mark),
// which may stand anywhere inside a word.
inline constexpr uint64_t kEmptyFoldBit = uint64_t{1} << 63;
// The classes of the ASCII bytes of `form`.
uint64_t AsciiClassMask(std::string_view form);
// The search form of a code point below 0x110000, as AppendAccentFolded appends it (held for the
// life of the program).
std::string_view AccentFoldedForm(char32_t c);

// The classes of the ASCII bytes of the search form of `c` (AppendAccentFolded), or kEmptyFoldBit
// when that form is empty.
uint64_t FoldedClassMask(char32_t c);

}  // namespace melvaro
