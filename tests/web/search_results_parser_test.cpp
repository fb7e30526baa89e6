/*
 * Feeds small hand-built pages to ParseSearchResults and compares the records it returns, in page
 * order, with the expected ones. Link builds well-formed anchors, while unusual or broken ones are
 * spelled out in the tests. A link's text can act as a title, as a number that points back to an
 * earlier entry, or as a lone slash that makes no entry, so the order of links within a page
 * decides the result.
 */
#include "web/search_results_parser.h"

#include <string>

#include <gtest/gtest.h>

namespace melvaro {
namespace {

// Matched byte for byte: NoEntries shows that a relative path, another host or upper case is not
// accepted. Tests that pass no site base rely on the parser's default producing this same prefix.
constexpr char kMarker[] = "http://www.freedb.org/freedb_search_fmt.php?";

// One link as the site writes it: <a href="<marker>cat=..&id=..">text</a>
std::string Link(const std::string& category, const std::string& id, const std::string& text) {
  return "<a href=\"" + std::string(kMarker) + "cat=" + category + "&id=" + id + "\">" + text + "</a>";
}

struct Expected {
  const char* category;
  const char* disc_id;
  const char* title;
};

// Rebuilds the expected link from category and disc id, so it suits only pages whose addresses are
// exactly "cat=..&id=.." after kMarker. Tests with other addresses check the fields themselves.
void ExpectEntries(const TArrayFreeDBrecord& results, const std::vector<Expected>& expected) {
  // Must stay an ASSERT: it leaves this helper on a size mismatch, before the loop could index
  // past the end of results. The calling test still continues.
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(results[i].Category, expected[i].category);
    EXPECT_EQ(results[i].DiscID, expected[i].disc_id);
    EXPECT_EQ(results[i].Title, expected[i].title);
    EXPECT_EQ(results[i].Link, std::string(kMarker) + "cat=" + expected[i].category + "&id=" + expected[i].disc_id);
    // A search page supplies only category, id, title and link; the remaining fields must keep
    // their empty values.
    EXPECT_EQ(results[i].Year, "");
    EXPECT_EQ(results[i].Length, 0);
    EXPECT_TRUE(results[i].Tracks.empty());
    EXPECT_TRUE(results[i].TrackTimes.empty());
    EXPECT_TRUE(results[i].FrameOffsets.empty());
  }
}

// A number n takes its title from the entry n - 1 places before the new one, counting only links
// that made entries. "3" is the third entry, so it goes back two, to the first, not to the copy
// beside it. "1" in sixth place points at itself, still untitled, which gives " / 1". "9" in
// seventh place points before the start and gets an empty title. The " / " link makes no entry,
// and the "2" after it is dropped.
TEST(ParseSearchResultsTest, NineLinkWorkedExample) {
  std::string page = "<html><body><table>\n<tr><td>" + Link("rock", "a00b2c0d", "<font size=+1>Artist A / Album A") +
                     "<br>" + Link("misc", "a00b2c0e", "2") + Link("blues", "a00b2c0f", "3") + "</td></tr>\n<tr><td>" +
                     Link("rock", "1200fe0a", "Artist B / Album B") + Link("rock", "1200fe0b", " / ") +
                     Link("jazz", "1200fe0c", "2") + "</td></tr>\n<tr><td>" +
                     Link("jazz", "c7a01122", "Artist C / Album C") + Link("data", "c7a01123", "1") +
                     Link("folk", "c7a01124", "9") + "</td></tr></table></body></html>\n";
  ExpectEntries(ParseSearchResults(page), {{"rock", "a00b2c0d", "Artist A / Album A"},
                                           {"misc", "a00b2c0e", "Artist A / Album A / 2"},
                                           {"blues", "a00b2c0f", "Artist A / Album A / 3"},
                                           {"rock", "1200fe0a", "Artist B / Album B"},
                                           {"jazz", "c7a01122", "Artist C / Album C"},
                                           {"data", "c7a01123", " / 1"},
                                           {"folk", "c7a01124", ""}});
}

// The text stops at the first "</", here that of "</font>", leaving "<font size=-1>2"; without its
// leading tag this is the number 2. The text "2/16/2000 2/2" contains digits and slashes but is
// neither a number nor a lone slash, so it remains part of a title.
TEST(ParseSearchResultsTest, RowsAsTheSiteWroteThem) {
  std::string page =
      "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=rock&id=4910fa07\">"
      "Bela Fleck / 2/16/2000 2/2</a><br><br></tr>\n"
      // A made-up title row for the further version below to refer to.
      "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=jazz&id=fc0f6711\">"
      "Bela Fleck / Flight of the Cosmic Hippo</a><br>"
      "<a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=jazz&id=fc0f6712\">"
      "<font size=-1>2</font></a>&nbsp;</tr>\n";
  ExpectEntries(ParseSearchResults(page), {{"rock", "4910fa07", "Bela Fleck / 2/16/2000 2/2"},
                                           {"jazz", "fc0f6711", "Bela Fleck / Flight of the Cosmic Hippo"},
                                           {"jazz", "fc0f6712", "Bela Fleck / Flight of the Cosmic Hippo / 2"}});
}

TEST(ParseSearchResultsTest, NoEntries) {
  const std::string cases[] = {
      "",
      "<html><body>No matches</body></html>",
      // Relative links and another host are not the site's links.
      "<a href=\"/freedb_search_fmt.php?cat=rock&id=12345678\">A / B</a>",
      "<a href=\"http://freedb.org/freedb_search_fmt.php?cat=rock&id=12345678\">A / B</a>",
      "<a href=\"HTTP://WWW.FREEDB.ORG/freedb_search_fmt.php?cat=rock&id=12345678\">A / B</a>",
      // A NUL byte ends the page.
      std::string("<p>\0</p>", 8) + Link("rock", "12345678", "A / B"),
  };
  // The page with the NUL was built with an explicit length of 8, because the plain constructor
  // from a literal would stop at the NUL and lose the "</p>".
  for (const std::string& page : cases) EXPECT_TRUE(ParseSearchResults(page).empty()) << page;
}

// Each text stands alone on its page, so no earlier entry or slash can affect its title. The text
// after the first ">" is kept, unless that ">" is the last character: "<b><i>A / B" loses "<b>",
// but "A / B<br>" loses nothing.
TEST(ParseSearchResultsTest, LinkTextKinds) {
  const struct {
    const char* text;
    const char* title;
  } cases[] = {
      {"<b><i>A / B", "<i>A / B"},  // only the first tag goes
      {"A / B<br>", "A / B<br>"},   // a ">" at the very end keeps the text whole
      {"<font>", "<font>"},
      {"A / B  ", "A / B  "},                  // trailing blanks kept
      {"2 ", "2 "},                            // not a number: a title
      {"&amp; &lt;x&gt;", "&amp; &lt;x&gt;"},  // nothing decoded
      {"", ""},
  };
  for (const auto& c : cases) {
    TArrayFreeDBrecord results = ParseSearchResults(Link("rock", "12345678", c.text));
    ASSERT_EQ(results.size(), 1u) << c.text;
    EXPECT_EQ(results[0].Title, c.title) << c.text;
  }
}

// Leading blanks, a sign and zeros still make a number, and the copy appends the text as written,
// so " 2" leaves two blanks after the slash. Zero, negative numbers and numbers beyond the entry's
// own position still make an entry, but with an empty title.
TEST(ParseSearchResultsTest, NumbersKeepTheirUntrimmedText) {
  std::string page = Link("rock", "00000001", "A / B") + Link("rock", "00000002", " 2") +
                     Link("rock", "00000003", "+3") + Link("rock", "00000004", "007") + Link("rock", "00000005", "-1") +
                     Link("rock", "00000006", "0");
  ExpectEntries(ParseSearchResults(page), {{"rock", "00000001", "A / B"},
                                           {"rock", "00000002", "A / B /  2"},
                                           {"rock", "00000003", "A / B / +3"},
                                           {"rock", "00000004", ""},  // 7 > 4
                                           {"rock", "00000005", ""},
                                           {"rock", "00000006", ""}});
}

TEST(ParseSearchResultsTest, ChainedNumbersCopyABoundedTitle) {
  // Each "2" names the entry before it, itself a copy: the titles would grow without end.
  std::string page = Link("rock", "00000001", "A / B");
  const int kLinks = 2000;
  for (int i = 0; i < kLinks; ++i) page += Link("rock", "00000002", "2");
  TArrayFreeDBrecord results = ParseSearchResults(page);
  ASSERT_EQ(results.size(), kLinks + 1u);
  EXPECT_EQ(results[1].Title, "A / B / 2");
  EXPECT_EQ(results[2].Title, "A / B / 2 / 2");
  size_t total = 0;
  for (const auto& r : results) {
    // At most 1024 bytes are carried over, then " / 2" adds 4. Titles grow as 5, 9, 13 and so on
    // up to 1025, then stay at 1028.
    EXPECT_LE(r.Title.size(), 1024u + 4u);
    total += r.Title.size();
  }
  EXPECT_LT(total, (kLinks + 1u) * 1028u);
  // The suffix survives on a full-length title, so the limit has to apply to the copied part
  // before the suffix is added.
  EXPECT_EQ(results.back().Title.substr(results.back().Title.size() - 4), " / 2");
}

// The slash is recognised after its leading tag is dropped and surrounding blanks are ignored. "C
// / D" ends the state and becomes the second entry, so the last "2", in third place, copies it.
TEST(ParseSearchResultsTest, SlashStateDropsNumbersUntilATitle) {
  std::string page = Link("rock", "00000001", "A / B") + Link("rock", "00000002", "<b>/") +
                     Link("rock", "00000003", "2") + Link("rock", "00000004", "\t/\r\n") +
                     Link("rock", "00000005", "3") + Link("rock", "00000006", "C / D") + Link("rock", "00000007", "2");
  ExpectEntries(ParseSearchResults(page),
                {{"rock", "00000001", "A / B"}, {"rock", "00000006", "C / D"}, {"rock", "00000007", "C / D / 2"}});
}

// The category runs from "cat=" to the following "&id=", and the disc id takes the whole rest of
// the address, including "&x=1". An "id=1" placed before "cat=" is passed over, and empty values
// still make an entry.
TEST(ParseSearchResultsTest, AddressParts) {
  std::string page = "<a href=\"" + std::string(kMarker) +
                     "x=1&cat=rock&id=12345678&x=1\">A</a>"
                     "<a href=\"" +
                     std::string(kMarker) + "id=1&cat=&id=\">B</a>";
  TArrayFreeDBrecord results = ParseSearchResults(page);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Category, "rock");
  EXPECT_EQ(results[0].DiscID, "12345678&x=1");
  EXPECT_EQ(results[0].Link, std::string(kMarker) + "x=1&cat=rock&id=12345678&x=1");
  EXPECT_EQ(results[1].Category, "");
  EXPECT_EQ(results[1].DiscID, "");
}

TEST(ParseSearchResultsTest, LinkTextRunsToTheNextEndMark) {
  // The second link's text has no "</" of its own: it runs over the third link, whose tag is then
  // the one dropped, and the scan goes on after that "</", so the third link makes no entry.
  std::string page = Link("rock", "00000001", "A / B") + "<a href=\"" + kMarker + "cat=jazz&id=00000002\">C / D" +
                     Link("rock", "00000003", "E / F") + Link("rock", "00000004", "2");
  // Dropping everything through the first ">" removes "C / D" along with the third link's tag, so
  // the jazz entry gets the title "E / F". The "2" is then the third entry and copies that title.
  ExpectEntries(ParseSearchResults(page),
                {{"rock", "00000001", "A / B"}, {"jazz", "00000002", "E / F"}, {"rock", "00000004", "E / F / 2"}});
}

TEST(ParseSearchResultsTest, LinkWithoutEndMarkIsTheLastOne) {
  std::string page = Link("rock", "00000001", "A / B") + Link("rock", "00000002", "/") + "<a href=\"" + kMarker +
                     "cat=jazz&id=00000003\">2" + Link("rock", "00000004", "C / D");
  // "2" would be dropped in the slash state, but with no "</" after it the text is empty: a
  // titled entry with no title, and the end of the parse.
  page = page.substr(0, page.rfind("</"));
  ExpectEntries(ParseSearchResults(page), {{"rock", "00000001", "A / B"}, {"jazz", "00000003", ""}});
}

// A bad address stops the parse instead of being skipped: where a valid link follows, it must not
// appear, yet entries made earlier are kept. The fourth page has both parameters, but "&id=" comes
// before "cat=", which counts as malformed too.
TEST(ParseSearchResultsTest, MalformedLinkEndsTheParse) {
  const std::string first = Link("rock", "00000001", "A / B");
  const std::string after = Link("rock", "00000009", "Z / Z");
  const std::string cases[] = {
      first + "<a href=\"" + kMarker + "cat=rock&id=00000002'>no closing mark</a>",
      first + "<a href=\"" + kMarker + "category&id=00000002\">C</a>" + after,
      first + "<a href=\"" + kMarker + "cat=rock&disc=00000002\">C</a>" + after,
      first + "<a href=\"" + kMarker + "&id=00000002&cat=rock\">C</a>" + after,
      first + kMarker,
  };
  for (const std::string& page : cases) {
    TArrayFreeDBrecord results = ParseSearchResults(page);
    ASSERT_EQ(results.size(), 1u) << page;
    EXPECT_EQ(results[0].Title, "A / B");
  }
}

TEST(ParseSearchResultsTest, OtherSiteBase) {
  std::string page =
      "<a href=\"http://127.0.0.1:8080/freedb_search_fmt.php?cat=misc&id=0a0b0c0d\">"
      "X / Y</a>" +
      Link("rock", "12345678", "A / B");
  // The given base replaces the default one, so the link to the usual host on the same page is
  // ignored.
  TArrayFreeDBrecord results = ParseSearchResults(page, "http://127.0.0.1:8080");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].DiscID, "0a0b0c0d");
  EXPECT_EQ(results[0].Title, "X / Y");
}

}  // namespace
}  // namespace melvaro
