/*
 * Maps text to case-folded code points, so that comparing two results ignores case. FoldText
 * decodes the bytes and passes each code point through FoldCase, which answers ASCII by arithmetic
 * and looks up the rest in a compiled-in table.
 */
#include "core/case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace melvaro {

namespace {

struct FoldPair {
  char32_t code;
  char32_t folded;
};

constexpr FoldPair kFoldTable[] = {
#include "core/case_fold_table.inc"
};

static_assert(std::size(kFoldTable) > 1000);

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const FoldPair* end = std::end(kFoldTable);
  // The binary search needs kFoldTable sorted by ascending `code`; an entry out of order could be
  // missed and its letter left unfolded.
  const FoldPair* at =
      std::lower_bound(std::begin(kFoldTable), end, c, [](const FoldPair& p, char32_t code) { return p.code < code; });
  return (at != end && at->code == c) ? at->folded : c;
}

void FoldText(std::string_view bytes, bool utf8, std::u32string* out) {
  out->clear();
  out->reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80 || !utf8) {
      out->push_back(FoldCase(c));
      ++i;
      continue;
    }
    out->push_back(FoldCase(NextUtf8(bytes, &i)));
  }
}

std::u32string FoldText(std::string_view bytes) {
  std::u32string out;
  FoldText(bytes, IsValidUtf8(bytes), &out);
  return out;
}

}  // namespace melvaro
