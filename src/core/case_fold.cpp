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
    const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < bytes.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    out->push_back(FoldCase(cp));
    i += len;
  }
}

std::u32string FoldText(std::string_view bytes) {
  std::u32string out;
  FoldText(bytes, IsValidUtf8(bytes), &out);
  return out;
}

}  // namespace melvaro
