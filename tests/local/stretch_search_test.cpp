#include "local/stretch_search.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(ChooseRarestAnchorTest, TheWordLeastSeenInTheSampleIsLookedForFirst) {
  // The sample as read from disk (any letter case) and as held in memory (a-z upper-cased).
  const std::string raw = "Love Songs\r\nLove you\r\nlove me\r\nMy LOVE\r\nYoung at heart\r\nAll of me\r\n";
  std::string upper = raw;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  struct Case {
    const char* typed;
    const char* anchor;
  } cases[] = {
      {"love you", "YOU"},        // YOU twice, LOVE four times
      {"you love", "YOU"},        // the order typed does not matter
      {"me all", "ALL"},          // ME twice, ALL once
      {"at young", "YOUNG"},      // once each: the longer
      {"zz love", "ZZ"},          // a word not in the sample at all
      {"love", "LOVE"},           // one word keeps its anchor
      {"r\xc3\xa9se love", "R"},  // a non-ASCII word offers its ASCII run ("R", not the S)
  };
  for (const Case& c : cases) {
    for (bool folded : {false, true}) {
      Query query = MakeQuery(c.typed, true, true, SearchOptions{.exact_accents = true});
      ChooseRarestAnchor(folded ? upper : raw, folded, &query);
      EXPECT_EQ(query.anchor, c.anchor) << c.typed << (folded ? " (held)" : " (disk)");
    }
  }
}

TEST(ChooseRarestAnchorTest, AccentsFoldedTheSearchFormsAreTheAnchors) {
  const std::string raw = "Bjork\r\nLove you\r\nlove me\r\nMy LOVE\r\nSigur Ros\r\n";
  struct Case {
    const char* typed;
    const char* anchor;  // empty: no ASCII-only entry can match, every candidate has other bytes
  } cases[] = {
      {"bj\xc3\xb6rk love", "BJORK"},      // the search form of "björk"
      {"love Bj\xf6rk", "BJORK"},          // typed in Latin-1
      {"sigur\xc2\xa0ros love", "SIGUR"},  // a no-break space: the longest run without a space
      {"\xce\xa9mega love", ""},           // the search form of omega is no ASCII
      {"MOT\xc3\x96RHEAD", "MOTORHEAD"},   // one word keeps its anchor
  };
  for (const Case& c : cases) {
    Query query = MakeQuery(c.typed, true, true, SearchOptions{});
    ChooseRarestAnchor(raw, false, &query);
    EXPECT_EQ(query.anchor, c.anchor) << c.typed;
  }
}

}  // namespace
}  // namespace melvaro
