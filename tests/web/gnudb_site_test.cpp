// The gnudb web site source against a fake of the site on loopback: the request paths byte for
// byte, paging and its ends, the charsets and entities of titles, record pages plain and in HTML,
// the failures (404, a redirect to another host, a silent server) and identifying a TOC.
#include "web/gnudb_site.h"

#include <atomic>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "raw_http_server.h"
#include "records/disc_info.h"
#include "support/fake_gnudb_site.h"
#include "support/fixture_records.h"
#include "support/scripted_boxes.h"

namespace melvaro {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using testing::FakeGnudbSite;
using ::testing::HasSubstr;
using testing::RawHttpServer;
using testing::ReadFixtureRecord;
using testing::ScriptedBoxes;

using Disc = FakeGnudbSite::Disc;
using Listing = FakeGnudbSite::Listing;

std::vector<std::string> Titles(const TArrayFreeDBrecord& discs) {
  std::vector<std::string> titles;
  for (const TFreeDBrecord& disc : discs) titles.push_back(disc.Title);
  return titles;
}

GnudbSearchRequest Request(const FakeGnudbSite& site, const std::string& words) {
  GnudbSearchRequest request;
  request.base = site.Base();
  request.words = words;
  request.tracks = true;  // every row the site gives is kept
  return request;
}

// Makes count discs with the IDs a0000000, a0000001 and so on. The IDs have to differ, since a
// page that brings no new disc ends a search.
Listing Numbered(int count, int per_page) {
  Listing listing;
  listing.per_page = per_page;
  for (int i = 0; i < count; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", 0xa0000000u + static_cast<unsigned>(i));
    listing.discs.push_back(Disc{"rock", id, "Queen / Album " + std::to_string(i)});
  }
  return listing;
}

TEST(GnudbSiteTest, SearchPathsByteForByte) {
  FakeGnudbSite site;
  const struct {
    const char* words;
    const char* target;
  } cases[] = {
      {"pink floyd", "/search/pink+floyd?page=0"},     {"  two   blanks ", "/search/two+blanks?page=0"},
      {"rock & roll", "/search/rock+%26+roll?page=0"}, {"AC/DC", "/search/AC%2FDC?page=0"},
      {"a#b c?d", "/search/a%23b+c%3Fd?page=0"},       {"c++ 100%", "/search/c%2B%2B+100%25?page=0"},
      {"Bj\xC3\xB6rk", "/search/Bj%C3%B6rk?page=0"},   {"a-b_c.d~e", "/search/a-b_c.d~e?page=0"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    // No listing is set for these words, which is still an answered search and not a failure; only
    // the request path matters.
    const GnudbSearchOutcome outcome = SearchGnudb(client, Request(site, c.words), {}, {});
    EXPECT_FALSE(outcome.failed) << c.words;
    EXPECT_EQ(site.Targets().back(), c.target) << c.words;
    // The base has a trailing slash here, and the URL must come out the same, without a double
    // slash.
    EXPECT_EQ(GnudbSearchUrl(site.Base() + "/", c.words, 0), site.Base() + c.target) << c.words;
  }
  EXPECT_THAT(site.UserAgents(), Each(std::string(kGnudbUserAgent)));
}

TEST(GnudbSiteTest, PagingUntilTheLastPageEvenWithoutTheFirstPagesLink) {
  FakeGnudbSite site;
  Listing listing = Numbered(7, 3);
  listing.first_page_links_on = false;  // as the site has been seen to do
  // Page 0 shows 3 of the 7 discs and has no link onward, so a search that only followed links
  // would end with 3. The pages must bring 3, 3 and 1.
  site.SetListing("queen", listing);
  HttpClient client;
  std::vector<std::string> progress;
  const GnudbSearchOutcome outcome = SearchGnudb(client, Request(site, "queen"), {}, [&](const GnudbSearchProgress& p) {
    progress.push_back(GnudbProgressText(p));
  });
  ASSERT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.discs.size(), 7u);
  EXPECT_EQ(outcome.pages, 3);
  EXPECT_THAT(site.Targets(), ElementsAre("/search/queen?page=0", "/search/queen?page=1", "/search/queen?page=2"));
  EXPECT_THAT(progress, ElementsAre("Page 1 ... 3 of 7 discs", "Page 2 ... 6 of 7 discs", "Page 3 ... 7 of 7 discs"));
  // One request at a time, never to a host the pages name.
  EXPECT_EQ(site.MostRequestsAtOnce(), 1);

  // Length, year, category and disc ID from the listing; the link is the disc's page on our base.
  const TFreeDBrecord& first = outcome.discs[0];
  EXPECT_EQ(first.Category, "rock");
  EXPECT_EQ(first.DiscID, "a0000000");
  EXPECT_EQ(first.Length, 49 * 60 + 7);
  EXPECT_EQ(first.Year, "2002");
  // The page name is the first two letters of the category and then the disc ID: ro and a0000000.
  EXPECT_EQ(first.Link, site.Base() + "/cd/roa0000000");

  // A page 0 that lists everything without a link: no second request.
  site.SetListing("few", Numbered(2, 3));
  const size_t before = site.Targets().size();
  EXPECT_EQ(SearchGnudb(client, Request(site, "few"), {}, {}).discs.size(), 2u);
  EXPECT_EQ(site.Targets().size(), before + 1);
}

TEST(GnudbSiteTest, AMillionAlbumsLinkedForeverStopAtTwoHundredPagesOrTheLimit) {
  FakeGnudbSite site;
  Listing endless;
  endless.endless = true;
  endless.claimed_total = 1000000;
  site.SetListing("love", endless);
  HttpClient client;
  GnudbSearchRequest request = Request(site, "love");
  // With the list limit off, the page cap is what ends this search: 200 pages of 3 discs give 600.
  request.limited = false;
  GnudbSearchProgress last;
  GnudbSearchOutcome outcome = SearchGnudb(client, request, {}, [&](const GnudbSearchProgress& p) { last = p; });
  EXPECT_EQ(outcome.pages, kGnudbMaxPages);
  EXPECT_EQ(outcome.discs.size(), 600u);
  EXPECT_EQ(site.Targets().size(), 200u);
  EXPECT_EQ(site.Targets().back(), "/search/love?page=199");
  EXPECT_EQ(GnudbProgressText(last), "Page 200 ... 600 discs");  // the million is not believed

  // The list limit ends it first.
  request.limited = true;
  // The pages take the total to 3, 6, 9 and 12, so the limit of 10 is passed on page 4 and the
  // list is cut there.
  request.limit = 10;
  outcome = SearchGnudb(client, request, {}, {});
  EXPECT_TRUE(outcome.cut);
  EXPECT_EQ(outcome.discs.size(), 10u);
  EXPECT_EQ(outcome.pages, 4);

  // So does a stop request (ESC): no page after it is asked for.
  std::atomic<int> pages_seen{0};
  request.limited = false;
  // The stop condition is looked at between pages. After the second progress call pages_seen is 2,
  // so a third page is not requested and the 6 discs found so far are kept.
  outcome = SearchGnudb(
      client, request, [&] { return pages_seen >= 2; }, [&](const GnudbSearchProgress&) { ++pages_seen; });
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.pages, 2);
  EXPECT_EQ(outcome.discs.size(), 6u);
}

TEST(GnudbSiteTest, PagesThatAddNoNewDiscEndTheSearch) {
  // A site that gives page 0 again for every page, linking onward forever.
  RawHttpServer server(
      {RawHttpServer::Ok("<h2>Search Results, 9 albums found:</h2>\n"
                         "<a href=\"https://gnudb.org/cd/ja0a0b0c0d\"><b>Same / Disc</b></a><br>\n"
                         "<a href=\"https://gnudb.org/search/same?page=1\">next</a> <a href='?page=2'>2</a>\n")});
  HttpClient client;
  GnudbSearchRequest request;
  request.base = server.Base();
  request.words = "same";
  // Page 0 gives one new disc. Page 1 gives the same disc again, so the search ends there although
  // 9 albums are claimed and the links go on.
  const GnudbSearchOutcome outcome = SearchGnudb(client, request, {}, {});
  EXPECT_EQ(outcome.pages, 2);
  ASSERT_EQ(outcome.discs.size(), 1u);
  EXPECT_EQ(outcome.discs[0].Category, "jazz");  // from the link: the entry has no Discid line
  EXPECT_EQ(outcome.discs[0].DiscID, "0a0b0c0d");
}

TEST(GnudbSiteTest, TitlesInEveryCharsetWithEntities) {
  FakeGnudbSite site;
  // The charset may come from the header or from the page's meta tag. With neither, bytes that are
  // valid UTF-8 are read as such and others as Latin-1: a lone F6 is not UTF-8, so it becomes an o
  // with two dots. Literals are broken after \xE9 because the b that follows would be read as
  // another hex digit.
  const struct {
    const char* name;
    const char* content_type;
    const char* meta;
    std::string title;     // as the page holds it
    std::string expected;  // UTF-8
  } cases[] = {
      {"utf8", "text/html; charset=UTF-8", "", "Bj\xC3\xB6rk / Hom&eacute;genic &amp; More",
       "Bj\xC3\xB6rk / Hom\xC3\xA9genic & More"},
      {"numeric", "text/html; charset=utf-8", "", "Sigur R&#243;s / &#x4E0A; &lt;live&gt;",
       "Sigur R\xC3\xB3s / \xE4\xB8\x8A <live>"},
      {"latin1header", "text/html; charset=ISO-8859-1", "",
       "Bj\xF6rk / D\xE9"
       "but",
       "Bj\xC3\xB6rk / D\xC3\xA9"
       "but"},
      {"latin1meta", "text/html", "iso-8859-1", "Motorhead / N\xF6 Sleep", "Motorhead / N\xC3\xB6 Sleep"},
      {"guessutf8", "text/html", "", "Bj\xC3\xB6rk / Post", "Bj\xC3\xB6rk / Post"},
      {"guesslatin1", "text/html", "", "Bj\xF6rk / Post", "Bj\xC3\xB6rk / Post"},
      {"unknownentity", "text/html", "", "Tom &foo; Jerry &amp", "Tom &foo; Jerry &amp"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    Listing listing;
    listing.content_type = c.content_type;
    listing.meta_charset = c.meta;
    listing.discs = {Disc{"misc", "12345678", c.title}};
    site.SetListing(c.name, listing);
    const GnudbSearchOutcome outcome = SearchGnudb(client, Request(site, c.name), {}, {});
    // Unknown entities and an &amp with no semicolon stay as they were written.
    EXPECT_THAT(Titles(outcome.discs), ElementsAre(c.expected)) << c.name;
  }
}

TEST(GnudbSiteTest, EntryWithoutItsDiscidLineAndArtistAlbumFilter) {
  FakeGnudbSite site;
  Listing listing;
  listing.per_page = 10;
  // In the second disc, false leaves out the Discid line and the year is empty, so the category
  // and ID can come from the link alone.
  listing.discs = {Disc{"rock", "920b810c", "Catharsis / Imago"},
                   Disc{"soundtrack", "0a0b0c0d", "Various / Queen of Hearts", "1:02:03", "", false},
                   Disc{"classical", "11111111", "Queen / Innuendo"}};
  site.SetListing("queen", listing);
  HttpClient client;
  GnudbSearchRequest request = Request(site, "queen");
  GnudbSearchOutcome outcome = SearchGnudb(client, request, {}, {});
  ASSERT_EQ(outcome.discs.size(), 3u);
  EXPECT_EQ(outcome.discs[1].Category, "soundtrack");  // from "/cd/so..."
  EXPECT_EQ(outcome.discs[1].DiscID, "0a0b0c0d");
  EXPECT_EQ(outcome.discs[1].Length, 3723);
  EXPECT_EQ(outcome.discs[1].Year, "");

  // Only Artist checked: the rows whose artist part holds every word.
  request.tracks = false;
  request.album = false;
  // Tracks was on before and kept every row, even Catharsis / Imago, which lacks the word. With it
  // off, "queen" must stand in the part left of the slash, and with just album checked, right of
  // it.
  EXPECT_THAT(Titles(SearchGnudb(client, request, {}, {}).discs), ElementsAre("Queen / Innuendo"));
  request.artist = false;
  request.album = true;
  EXPECT_THAT(Titles(SearchGnudb(client, request, {}, {}).discs), ElementsAre("Various / Queen of Hearts"));

  // Every word must be found in a checked part, so "queen innuendo" fails with artist alone.
  // Tracks or rest checked keeps the row, since a title can't show whether the match was there;
  // with nothing checked nothing is filtered out. A title without a slash can still match when
  // just album is checked.
  const struct {
    const char* title;
    const char* words;
    bool artist, album, tracks, rest;
    bool kept;
    // Takes the value of kept unless a row gives its own.
    bool kept_exact = kept;  // with exact accents
  } rows[] = {
      {"Queen / Innuendo", "queen innuendo", true, true, false, false, true},
      {"Queen / Innuendo", "queen innuendo", true, false, false, false, false},
      {"Queen / Innuendo", "anything", false, false, true, false, true},
      {"Queen / Innuendo", "anything", true, true, false, true, true},
      {"Queen / Innuendo", "anything", false, false, false, false, true},
      {"\xC3\x96stlich / \xC3\x84on", "\xC3\xB6stlich \xC3\xA4on", true, true, false, false, true},
      {"No Slash Title", "slash", false, true, false, false, true},
      // Accents alike unless exact: typed without them, with them, or decomposed (o + U+0308).
      {"Bj\xC3\xB6rk / Homogenic", "bjork", true, false, false, false, true, false},
      {"Mot\xC3\xB6rhead / Overkill", "MOTORHEAD overkill", true, true, false, false, true, false},
      {"Motorhead / Overkill", "mot\xC3\xB6rhead", true, false, false, false, true, false},
      {"Mot\xC3\xB6rhead / Overkill", "moto\xCC\x88rhead", true, false, false, false, true, false},
      {"Sigur R\xC3\xB3s / Takk", "sigur ros", true, false, false, false, true, false},
      {"Myl\xC3\xA8ne Farmer / Avant que l\xE2\x80\x99ombre", "mylene l'ombre", true, true, false, false, true, false},
      {"Bj\xC3\xB6rk / Homogenic", "bjork", false, true, false, false, false, false},  // not in the album part
      {"Bj\xC3\xB6rk / Homogenic", "bjark", true, true, false, false, false, false},
  };
  for (const auto& r : rows) {
    // With the last argument false, an o with two dots, a plain o and an o with a combining mark
    // count as the same letter, and so do a curly and a straight apostrophe.
    EXPECT_EQ(GnudbRowMatches(r.title, r.words, r.artist, r.album, r.tracks, r.rest, false), r.kept)
        << r.title << r.words;
    // Exact accents still ignore case: the first row matches its lower-case words in both modes,
    // as does the row with accented capitals.
    EXPECT_EQ(GnudbRowMatches(r.title, r.words, r.artist, r.album, r.tracks, r.rest, true), r.kept_exact)
        << r.title << r.words << " (exact accents)";
  }
}

TEST(GnudbSiteTest, RecordsPlainAndInHtmlAndEveryFailure) {
  FakeGnudbSite site;
  const std::string record = ReadFixtureRecord("joske_gnudb_940c700b_rammstein");
  site.SetRecord("rock", "940c700b", record);
  // The last argument serves the record inside an HTML page; the source must give back the plain
  // text, with its ampersand and angle brackets as in the record.
  site.SetRecord("misc", "940c700b", "# xmcd\nDISCID=940c700b\nDTITLE=Tom & Jerry / <Live>\n", true);
  site.SetRecord("jazz", "940c700b", "<html><body>No record here</body></html>");
  site.SetRedirect("folk", "940c700b");
  HttpClient client;
  GnudbRecordSource source(
      client, [] { return TProxyRecord(); }, [&site] { return site.Base() + "/"; });
  std::vector<std::string> lines;

  ASSERT_TRUE(source.ReadRecord("rock", "940c700b", false, &lines));
  EXPECT_EQ(lines, SplitTextLines(record));
  ASSERT_TRUE(source.ReadRecord("misc", "940c700b", false, &lines));
  EXPECT_THAT(lines, ElementsAre("# xmcd", "DISCID=940c700b", "DTITLE=Tom & Jerry / <Live>"));

  ScriptedBoxes boxes;
  for (const char* category : {"jazz", "folk", "blues"}) {  // no record, a redirect, 404
    lines = {"stale"};
    EXPECT_FALSE(source.ReadRecord(category, "940c700b", true, &lines)) << category;
    EXPECT_TRUE(lines.empty()) << category;
    // The site did answer, so these count as a missing record and not as a failed connection, and
    // no box appears though boxes were asked for.
    EXPECT_FALSE(source.LastUnreachable()) << category;
  }
  EXPECT_TRUE(boxes.Calls().empty());
  // Five reads make five requests: nothing is retried, and the redirect leads to no further
  // request here.
  EXPECT_THAT(site.Targets(), ElementsAre("/gnudb/rock/940c700b", "/gnudb/misc/940c700b", "/gnudb/jazz/940c700b",
                                          "/gnudb/folk/940c700b", "/gnudb/blues/940c700b"));
  EXPECT_EQ(GnudbDiscPage(site.Base(), "soundtrack", "940c700b"), site.Base() + "/cd/so940c700b");
}

TEST(GnudbSiteTest, SilentServerFailsInTime) {
  RawHttpServer server({{"", false, true}});
  HttpClient client;
  FetchLimits limits;
  limits.connect_timeout_ms = 2000;
  // The server takes the connection and sends nothing, so it is the stall limit of one second that
  // ends the fetch with kTimeout.
  limits.stall_seconds = 1;
  client.SetLimits(limits);
  GnudbSearchRequest request;
  request.base = server.Base();
  request.words = "pink";
  const GnudbSearchOutcome outcome = SearchGnudb(client, request, {}, {});
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failure, FetchFailure::kTimeout);

  ScriptedBoxes boxes;
  GnudbRecordSource source(
      client, [] { return TProxyRecord(); }, [&server] { return server.Base(); });
  std::vector<std::string> lines;
  // The source uses the same client and so the same limits. Unlike a missing record, a timeout
  // sets LastUnreachable and shows a box.
  EXPECT_FALSE(source.ReadRecord("rock", "940c700b", true, &lines));
  EXPECT_TRUE(source.LastUnreachable());
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_THAT(boxes.Calls()[0].message, HasSubstr("Time-out"));
  EXPECT_THAT(GnudbConnectionErrorMessage("https://gnudb.org/"), HasSubstr("Error Connecting to gnudb.org !"));
}

TEST(GnudbSiteTest, IdentifiesATocByTheRecordPages) {
  FakeGnudbSite site;
  const std::string rammstein = ReadFixtureRecord("joske_gnudb_940c700b_rammstein");
  TFreeDBrecord record;
  ParseDiscRecord(SplitTextLines(rammstein), &record);
  DiscToc toc = TocFromRecord(record);
  // The offsets and length of the record must give the ID it is filed under, or the lookups below
  // would ask for another disc.
  ASSERT_EQ(FreedbDiscId(toc), "940c700b");
  site.SetRecord("rock", "940c700b", rammstein);
  // Another disc of the same ID whose third track starts two seconds later: no match.
  std::string other = rammstein;
  const std::string third = "#    " + std::to_string(record.FrameOffsets[2]);
  ASSERT_NE(other.find(third), std::string::npos);
  // 150 frames are two seconds at 75 frames a second, twice the tolerance. The edit changes the
  // text only, so the record is still served under the same ID.
  other.replace(other.find(third), third.size(), "#    " + std::to_string(record.FrameOffsets[2] + 150));
  site.SetRecord("misc", "940c700b", other);
  HttpClient client;
  GnudbRecordSource source(
      client, [] { return TProxyRecord(); }, [&site] { return site.Base(); });

  // Within 75 frames of every offset and of the length (and of the same disc ID), the disc is the one.
  toc.Offsets[1] += 40;
  toc.LeadOut += 70;
  // The ID is made from whole seconds, so shifts of less than a second can leave it alone. This
  // makes sure they did, since another ID would find no record at all.
  ASSERT_EQ(FreedbDiscId(toc), "940c700b");
  // One request goes to each of the eleven categories, starting with blues, and a match does not
  // end the round early. The misc record is read too and dropped for its third track.
  const TArrayFreeDBrecord found = IdentifyByRecords(source, toc);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Category, "rock");
  EXPECT_EQ(found[0].DiscID, "940c700b");
  EXPECT_EQ(found[0].Title, record.Title);
  EXPECT_EQ(site.Targets().size(), 11u);
  EXPECT_EQ(site.Targets().front(), "/gnudb/blues/940c700b");

  DiscToc off = TocFromRecord(record);
  EXPECT_TRUE(RecordMatchesToc(record, off));
  // 76 frames is one past the tolerance of 75; the length is checked in the same way, here on the
  // low side.
  off.Offsets[5] += 76;
  EXPECT_FALSE(RecordMatchesToc(record, off));
  off = TocFromRecord(record);
  off.LeadOut -= 76;
  EXPECT_FALSE(RecordMatchesToc(record, off));
  off = TocFromRecord(record);
  // A missing track rules the record out even when every offset left agrees.
  off.Offsets.pop_back();
  EXPECT_FALSE(RecordMatchesToc(record, off));
}

}  // namespace
}  // namespace melvaro
