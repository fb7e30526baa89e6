// Comparing letters without regard to case beyond ASCII: the simple case folding of Unicode, for
// texts that are UTF-8 and for texts that are not (read as Latin-1, the way they are shown).
#pragma once

#include <string>
#include <string_view>

namespace melvaro {

// The simple case folding of one code point (itself when it has none): 'A' and 'a' give 'a',
// U+00D6 and U+00F6 give U+00F6, U+03A3, U+03C3 and U+03C2 give U+03C3.
char32_t FoldCase(char32_t c);

// *out := the code points of `bytes`, case-folded: decoded as UTF-8 when `utf8` (the text must
// then be valid UTF-8), otherwise one byte a code point (Latin-1).
void FoldText(std::string_view bytes, bool utf8, std::u32string* out);

// FoldText with UTF-8 when `bytes` is valid UTF-8, Latin-1 otherwise.
std::u32string FoldText(std::string_view bytes);

}  // namespace melvaro
