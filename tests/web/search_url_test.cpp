/*
 * Checks the text of search addresses by exact comparison. WordsToQuery turns the typed words into
 * the query value, and BuildSearchUrl places that value between a site base and fixed parameters,
 * adding one "fields" parameter for each flag that is set.
 */
#include "web/search_url.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

// Each space gives one plus, so leading, trailing and double spaces stay visible in the result.
// Other bytes pass through unchanged, including tabs, "&", "#", "%" and non-ASCII bytes in either
// encoding.
TEST(WordsToQueryTest, OnlySpacesBecomePlus) {
  const struct {
    const char* words;
    const char* query;
  } cases[] = {
      {"pink floyd wall", "pink+floyd+wall"},
      {"  a  b ", "++a++b+"},
      {"rock & roll", "rock+&+roll"},
      {"a\tb+c=d%20e#f?g", "a\tb+c=d%20e#f?g"},
      {"caf\xe9 \xc3\xa9t\xc3\xa9", "caf\xe9+\xc3\xa9t\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WordsToQuery(c.words), c.query) << c.words;
}

// The four flags stand for artist, title, track and rest, in that order, and unset ones leave no
// gap.
TEST(BuildSearchUrlTest, FieldsInFixedOrder) {
  EXPECT_EQ(BuildSearchUrl("pink floyd wall", true, true, false, false),
            "http://www.freedb.org/freedb_search.php?words=pink+floyd+wall&allfields=NO"
            "&fields=artist&fields=title&allcats=YES&grouping=none");
  EXPECT_EQ(BuildSearchUrl("x", true, true, true, true),
            "http://www.freedb.org/freedb_search.php?words=x&allfields=NO&fields=artist"
            "&fields=title&fields=track&fields=rest&allcats=YES&grouping=none");
  EXPECT_EQ(BuildSearchUrl("x", false, false, true, false),
            "http://www.freedb.org/freedb_search.php?words=x&allfields=NO&fields=track"
            "&allcats=YES&grouping=none");
  EXPECT_EQ(BuildSearchUrl("x", false, false, false, true),
            "http://www.freedb.org/freedb_search.php?words=x&allfields=NO&fields=rest"
            "&allcats=YES&grouping=none");
}

// With no flag set, "allfields" remains NO and no "fields" parameter appears; empty words still
// leave "words=" in place.
TEST(BuildSearchUrlTest, NoBoxesAndEmptyWords) {
  EXPECT_EQ(BuildSearchUrl("abba", false, false, false, false),
            "http://www.freedb.org/freedb_search.php?words=abba&allfields=NO"
            "&allcats=YES&grouping=none");
  EXPECT_EQ(BuildSearchUrl("", true, false, false, false),
            "http://www.freedb.org/freedb_search.php?words=&allfields=NO&fields=artist"
            "&allcats=YES&grouping=none");
}

TEST(BuildSearchUrlTest, WordsUntrimmedAndSiteBaseGiven) {
  EXPECT_EQ(BuildSearchUrl(" a#b ", false, true, false, false, "http://127.0.0.1:8080"),
            "http://127.0.0.1:8080/freedb_search.php?words=+a#b+&allfields=NO&fields=title"
            "&allcats=YES&grouping=none");
}

}  // namespace
}  // namespace melvaro
