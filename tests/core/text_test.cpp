/*
 * Pins down the text helpers with literal inputs and exact expected results: splitting and
 * joining, trimming, number parsing, upper-casing, UTF-8 checking, comparing and making text fit
 * for a terminal. The tests share no state and can run in any order. Larger sets of cases sit in
 * local tables walked by one loop, which prints the input of a failing row.
 */
#include "core/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second argument caps the number of words, and 0 means no cap: "a b c" with 2 gives "a" and
// "b" and drops the rest. A tab between letters stays inside its word, while tabs and line ends at
// the outer edges fall away.
TEST(SplitWordsTest, SpacesSeparateTabsDoNot) {
  EXPECT_THAT(SplitWords("one   two", 0), ElementsAre("one", "two"));
  EXPECT_THAT(SplitWords("one   two", 1), ElementsAre("one"));
  EXPECT_THAT(SplitWords("\t a\tb  c \r\n", 0), ElementsAre("a\tb", "c"));
  EXPECT_THAT(SplitWords("   ", 0), IsEmpty());
  EXPECT_THAT(SplitWords("", 0), IsEmpty());
  EXPECT_THAT(SplitWords("a b c", 2), ElementsAre("a", "b"));
}

// The replacement is a string, not a character, so the result can shrink (empty replacement) or
// grow ("a|b" becomes "a[x]b"). Tab and byte 0x01 pass through unchanged.
TEST(ReplaceBadFileCharsTest, NineCharactersReplaced) {
  EXPECT_EQ(ReplaceBadFileChars("AC/DC: Live?", "_"), "AC_DC_ Live_");
  EXPECT_EQ(ReplaceBadFileChars("AC/DC: Live?", ""), "ACDC Live");
  EXPECT_EQ(ReplaceBadFileChars("\\/:*?\"<>|", "-"), "---------");
  EXPECT_EQ(ReplaceBadFileChars("a\tb\x01", "_"), "a\tb\x01");
  EXPECT_EQ(ReplaceBadFileChars("", "_"), "");
  EXPECT_EQ(ReplaceBadFileChars("a|b", "[x]"), "a[x]b");
}

// Only the two ends are trimmed, so the space in "abc d" stays. Byte 0x7f does not count as a
// blank here.
TEST(TrimBlanksTest, RemovesControlCharactersAndSpaces) {
  EXPECT_EQ(TrimBlanks(" \t\x01 abc d \r\n"), "abc d");
  EXPECT_EQ(TrimBlanks("\x7f"), "\x7f");
  EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(TryStrToIntTest, WholeTextWithLeadingSpacesAndSign) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"0", true, 0},           {"007", true, 7},
               {" 2", true, 2},          {"-12", true, -12},
               {"+8080", true, 8080},    {"2 ", false, 0},
               {"", false, 0},           {"-", false, 0},
               {"12a", false, 0},        {"abc", false, 0},
               {"\t5", false, 0},        {"2147483647", true, 2147483647},
               {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1}};
  for (const auto& c : cases) {
    // The start value lies outside the table's results, so a failed parse must leave the caller's
    // variable untouched: "12a" returns false and value is still -99.
    int32_t value = -99;
    EXPECT_EQ(TryStrToInt(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
  }
}

TEST(UpperAsciiTest, OnlyAsciiLetters) { EXPECT_EQ(UpperAscii("abc XYZ \xe9\xc3\xa9 1"), "ABC XYZ \xe9\xc3\xa9 1"); }

TEST(SplitTextLinesTest, AllLineEndsAndNul) {
  EXPECT_THAT(SplitTextLines("a\r\nb\rc\nd"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(SplitTextLines("a\r\n"), ElementsAre("a"));
  EXPECT_THAT(SplitTextLines("a\n\nb\n"), ElementsAre("a", "", "b"));
  EXPECT_THAT(SplitTextLines("\r\n\r\n"), ElementsAre("", ""));
  // CR LF is one line end, but LF CR is two, hence two empty lines here and not one.
  EXPECT_THAT(SplitTextLines("\n\r"), ElementsAre("", ""));
  // The length 7 is given because a plain literal would end at the NUL. The splitter itself stops
  // there too, so "c" and "d" are dropped.
  EXPECT_THAT(SplitTextLines(std::string("a\nb\0c\nd", 7)), ElementsAre("a", "b"));
  EXPECT_THAT(SplitTextLines(""), IsEmpty());
}

// The last line gets its CR LF as well, and an empty list gives an empty text, not a lone line
// end.
TEST(JoinLinesCrLfTest, EveryLineEndsInCrLf) {
  EXPECT_EQ(JoinLinesCrLf({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLinesCrLf({}), "");
}

TEST(IsValidUtf8Test, AcceptsWellFormedOnly) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("Bj\xc3\xb6rk"));
  EXPECT_FALSE(IsValidUtf8("Bj\xf6rk"));      // Latin-1
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xe2\x82"));      // cut short
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
}

TEST(CompareLocaleNoCaseTest, IgnoresCaseThenOrdersByBytes) {
  EXPECT_LT(CompareLocaleNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareLocaleNoCase("banana", "Apple"), 0);
  // Texts that differ in letter case alone must not compare equal, or their order in a sorted list
  // would be left open.
  EXPECT_NE(CompareLocaleNoCase("abc", "ABC"), 0);  // total order, still deterministic
  EXPECT_EQ(CompareLocaleNoCase("abc", "abc"), 0);
}

// The flag selects how high bytes are read. As UTF-8 the pair C2 9B is one control character and
// gives one "?", while in single-byte text 9B alone is that control. CR survives just before LF,
// so "\r\n" stays and a lone CR is replaced.
TEST(TerminalSafeTest, ControlCharactersShowAsQuestionMarks) {
  const struct {
    std::string text;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"Title \x1b]0;owned\x07 end", true, "Title ?]0;owned? end"},
      {"csi \x1b[2J and \x9b"
       "2J",
       false, "csi ?[2J and ?2J"},
      {"utf-8 csi \xc2\x9b"
       "2J, NEL \xc2\x85, nbsp \xc2\xa0",
       true, "utf-8 csi ?2J, NEL ?, nbsp \xc2\xa0"},
      {"\xc3\x84rger \xc3\xa9t\xc3\xa9", true, "\xc3\x84rger \xc3\xa9t\xc3\xa9"},  // continuation bytes stay
      {"tab\tand\nline\r\nend", true, "tab\tand\nline\r\nend"},
      {"lone\rCR, BS\b, DEL\x7f, NUL", true, "lone?CR, BS?, DEL?, NUL"},
      {std::string("nul\0byte", 8) + "\r", true, "nul?byte?"},
      {"latin-1 \xe9\x85", false, "latin-1 \xe9?"},
      // Read as UTF-8: bytes of no character, overlong forms and surrogates, each byte a "?".
      {"bad \xff\xfe, cut \xc3 and \xe2\x80", true, "bad ??, cut ? and ??"},
      {"overlong \xc0\xaf \xe0\x80\xaf, surrogate \xed\xa0\x80, beyond \xf4\x90\x80\x80", true,
       "overlong ?? ???, surrogate ???, beyond ????"},
      {"\xf0\x9f\x8e\xb5 \xe2\x82\xac \xef\xbf\xbd", true, "\xf0\x9f\x8e\xb5 \xe2\x82\xac \xef\xbf\xbd"},
      // Bidirectional controls: each shows as one "?".
      {"rlo \xe2\x80\xae lre \xe2\x80\xaa pdf \xe2\x80\xac lri \xe2\x81\xa6 pdi \xe2\x81\xa9 lrm \xe2\x80\x8e "
       "rlm \xe2\x80\x8f alm \xd8\x9c",
       true, "rlo ? lre ? pdf ? lri ? pdi ? lrm ? rlm ? alm ?"},
      {"zwj \xe2\x80\x8d stays", true, "zwj \xe2\x80\x8d stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.text, c.utf8), c.shown) << c.text;
}

}  // namespace
}  // namespace melvaro
