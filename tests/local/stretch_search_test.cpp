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
      Query query = MakeQuery(c.typed, true, true);
      ChooseRarestAnchor(folded ? upper : raw, folded, &query);
      EXPECT_EQ(query.anchor, c.anchor) << c.typed << (folded ? " (held)" : " (disk)");
    }
  }
}

}  // namespace
}  // namespace melvaro
