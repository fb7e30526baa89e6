/*
 * Pins down case folding at two levels: one code point to one code point, and whole texts, where
 * the bytes must first be read as UTF-8 or Latin-1.
 */
#include "core/case_fold.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(CaseFoldTest, SimpleFoldingOfSingleLetters) {
  struct Case {
    char32_t letter;
    char32_t folded;
  } cases[] = {
      {U'A', U'a'},   {U'z', U'z'},       {U'@', U'@'},     {U'[', U'['},  {0xD6, 0xF6},    // Ö
      {0xF6, 0xF6},   {0xC9, 0xE9},       {0xB5, 0x3BC},    {0xDF, 0xDF},  {0x1E9E, 0xDF},  // ẞ -> ß
      {0x3A3, 0x3C3}, {0x3C2, 0x3C3},     {0x212A, U'k'},   {0x17F, U's'}, {0x130, 0x130},  // İ has no simple fold
      {0x410, 0x430}, {0x10400, 0x10428}, {0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.letter), c.folded) << std::hex << static_cast<uint32_t>(c.letter);
}

TEST(CaseFoldTest, TextsAreReadAsUtf8WhenValidElseLatin1) {
  EXPECT_EQ(FoldText("Mot\xc3\x96rhead"), U"mot\u00f6rhead");  // UTF-8
  EXPECT_EQ(FoldText("Mot\xd6rhead"), U"mot\u00f6rhead");      // Latin-1
  EXPECT_EQ(FoldText("\xc3\x96\xff"), U"\u00e3\u0096\u00ff");  // not valid UTF-8: every byte a letter
  EXPECT_EQ(FoldText("\xf0\x90\x90\x80!"), U"\U00010428!");    // four bytes
  EXPECT_EQ(FoldText(""), U"");
  std::u32string out = U"old";
  // With false the bytes are read as Latin-1 although they are valid UTF-8, so C3 89 gives two
  // letters, U+00E3 and U+0089, not one é. The old content of the output is replaced, not added
  // to.
  FoldText("AB\xc3\x89", false, &out);
  EXPECT_EQ(out, U"ab\u00e3\u0089");
}

}  // namespace
}  // namespace melvaro
