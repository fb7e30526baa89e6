// Byte-text helpers: words, trimming, number conversion, case mapping and line splitting.
// Texts are bytes in std::string; nothing here converts character sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// The words of `line`: blanks and control characters (codes 0-32) are removed at both ends,
// then the line is cut at spaces (code 32 only; tabs belong to words). Runs of spaces give no
// empty words. With `max_words` > 0 at most that many words are returned.
std::vector<std::string> SplitWords(std::string_view line, int32_t max_words = 0);

// `name` with each of \ / : * ? " < > | replaced by `replacement` (removed when it is empty).
std::string ReplaceBadFileChars(std::string_view name, std::string_view replacement);

// `text` without its leading and trailing characters of codes 0 to 32.
std::string_view TrimBlanks(std::string_view text);

// Converts a whole text to a 32-bit integer: leading spaces and one sign allowed, then decimal
// digits and nothing after them. False (and *value untouched) for anything else or on overflow.
bool TryStrToInt(std::string_view text, int32_t* value);

// ASCII a-z turned into A-Z; every other byte unchanged.
std::string UpperAscii(std::string_view text);
void UpperAsciiInPlace(std::string& text);

// Upper- or lower-cased by the process locale (LC_CTYPE): a valid UTF-8 text is mapped per
// character, any other text per byte.
std::string LocaleUpper(std::string_view text);
std::string LocaleLower(std::string_view text);

// Compares by the locale's collation (LC_COLLATE) without regard to letter case; texts that
// collate equal are ordered by their bytes so the order is always total.
int CompareLocaleNoCase(std::string_view a, std::string_view b);

// Splits a text into lines at CR LF, at CR alone and at LF alone. A NUL byte ends the text;
// the last line needs no line end, and a final line end gives no extra empty line.
std::vector<std::string> SplitTextLines(std::string_view text);

// The lines joined with CR LF after every line, the last one too. No lines give an empty text.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Appends the UTF-8 bytes of the code point `c` (at most U+10FFFF) to *out.
void AppendUtf8(char32_t c, std::string* out);
// The code point whose UTF-8 sequence starts at bytes[*i] (in text that is valid UTF-8), with *i
// moved past the sequence. A sequence cut short by the text's end gives what it holds.
char32_t NextUtf8(std::string_view bytes, size_t* i);

// `text` made safe to show on a terminal: every control character that could move the cursor,
// start an escape sequence or retitle the window becomes "?". That is every C0 byte but TAB and
// LF (a CR directly before a LF stays: it only ends the line), DEL, and the C1 controls: encoded
// as two bytes (C2 80 to C2 9F) in UTF-8, and as the bytes 80 to 9F themselves when the terminal
// reads single bytes (`utf8` false). Read as UTF-8, each byte that is not part of a well-formed
// character becomes "?" too, and so does each bidirectional control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which would show the text around it in another order.
std::string TerminalSafe(std::string_view text, bool utf8);

}  // namespace melvaro
