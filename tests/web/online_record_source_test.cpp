// Disc records and searches read from the fake FreeDB site, directly and through tinyproxy.
#include "web/online_record_source.h"

#include <chrono>
#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/message_boxes.h"
#include "core/text.h"
#include "freedb_test_site.h"
#include "raw_http_server.h"
#include "records/disc_info.h"
#include "support/scripted_boxes.h"
#include "support/tinyproxy_process.h"
#include "web/search_results_parser.h"
#include "web/search_url.h"

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using testing::FreedbTestSite;
using testing::RawHttpServer;
using testing::ReadFixtureRecord;
using testing::ScriptedBoxes;
using testing::TinyproxyProcess;

// Nothing is escaped: blank, question mark and ampersand go into the address as they stand. The
// third argument replaces the default site.
TEST(RecordUrlTest, CategoryAndIdAsTheyAre) {
  EXPECT_EQ(RecordUrl("rock", "940c700b"), "http://www.freedb.org/freedb/rock/940c700b");
  EXPECT_EQ(RecordUrl("a b", "x?y&z", "http://127.0.0.1:1"), "http://127.0.0.1:1/freedb/a b/x?y&z");
}

// A failed ASSERT in this helper leaves only the helper; the test that called it goes on.
void ExpectMutter(const TFreeDBrecord& record) {
  EXPECT_EQ(record.Title, "Rammstein+Sixtynine / (black) Mutter");
  EXPECT_EQ(record.Year, "2002");
  EXPECT_EQ(record.Length, 3186);
  ASSERT_EQ(record.Tracks.size(), 11u);
  EXPECT_EQ(record.Tracks[0], "01. Mein Herz Brennt (Nun Liebe Kinder Mix)");
  EXPECT_EQ(record.Tracks[10], "11. Nebel (Eng Umschlungen Mix)");
  ASSERT_EQ(record.FrameOffsets.size(), 11u);
  EXPECT_EQ(record.FrameOffsets[1], 25075);
  ASSERT_EQ(record.TrackTimes.size(), 11u);
  // A track's time is the distance to the next offset: 25075 - 150 = 24925 frames, which is 5
  // minutes, 32 seconds and 25 frames.
  EXPECT_EQ(record.TrackTimes[0], FramesToMSF(25075 - 150));
}

TEST(OnlineRecordSourceTest, GetDiscInfoFromTheSite) {
  FreedbTestSite site;
  HttpClient client;
  // Counts how often the source asks for the proxy settings. It gets a function instead of a fixed
  // record, and one read must ask exactly once.
  int proxy_reads = 0;
  OnlineRecordSource source(
      client,
      [&] {
        ++proxy_reads;
        return TProxyRecord{};
      },
      site.Base());
  // The old line has to be gone afterwards; the comparison with the whole fixture shows that lines
  // are replaced, not added to.
  std::vector<std::string> lines = {"stale"};
  TFreeDBrecord record;
  record.Category = "rock";
  record.DiscID = "940c700b";
  ASSERT_TRUE(GetDiscInfo(source, "rock", "940c700b", &lines, true, &record));
  ExpectMutter(record);
  EXPECT_EQ(lines, SplitTextLines(ReadFixtureRecord("joske_gnudb_940c700b_rammstein")));
  EXPECT_EQ(proxy_reads, 1);
  EXPECT_THAT(site.Targets(), ElementsAre("/freedb/rock/940c700b"));
}

TEST(OnlineRecordSourceTest, FailedFetchShowsTheBoxOnlyWhenAsked) {
  FreedbTestSite site;
  HttpClient client;
  OnlineRecordSource source(
      client, [] { return TProxyRecord{}; }, site.Base());
  ScriptedBoxes boxes;
  std::vector<std::string> lines = {"stale"};
  // The third argument decides whether a failure opens a box. The lines are emptied either way, so
  // a caller cannot take old text for a new record.
  EXPECT_FALSE(source.ReadRecord("rock", "00000000", false, &lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(boxes.Calls().empty());

  TFreeDBrecord record;
  record.Title = "unchanged";
  lines = {"stale"};
  // GetDiscInfo passes the flag on to the source, and on failure it leaves the record as it was
  // while the lines are still emptied.
  EXPECT_FALSE(GetDiscInfo(source, "rock", "00000000", &lines, true, &record));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(record.Title, "unchanged");
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].kind, "error");
  EXPECT_EQ(boxes.Calls()[0].message, ConnectionErrorMessage("127.0.0.1"));
}

// A box that, while it is open, fetches through the same client, as the window's own fetches may.
class FetchingBoxes : public MessageBoxes {
 public:
  // Puts itself in place as the program's message boxes and takes itself out again in the
  // destructor, so an object must live as long as boxes may be shown. The client is held by
  // reference and has to outlive it.
  FetchingBoxes(HttpClient& client, std::string url) : client_(client), url_(std::move(url)) { SetMessageBoxes(this); }
  ~FetchingBoxes() override { SetMessageBoxes(nullptr); }
  void ShowError(const std::string&) override {
    // The fetch runs on a thread of its own while the caller is still inside the box, as it would
    // with a real window. A client still held by the failed read would keep it waiting.
    auto fetch = std::async(std::launch::async, [this] {
      std::string page;
      return HttpGetPage(url_, client_, TProxyRecord{}, &page);
    });
    // The flag becomes true only if the fetch is done within 20 seconds and succeeds. get() would
    // block, so it is reached only once the result is ready.
    fetched_while_open = fetch.wait_for(std::chrono::seconds(20)) == std::future_status::ready && fetch.get();
  }
  void ShowInfo(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
  bool AskOkCancel(const std::string&) override { return false; }

  // Starts as false and is set only in ShowError, so a true value also shows that the box was
  // opened.
  bool fetched_while_open = false;

 private:
  HttpClient& client_;
  std::string url_;
};

TEST(OnlineRecordSourceTest, ErrorBoxDoesNotHoldTheClient) {
  FreedbTestSite site;
  HttpClient client;
  OnlineRecordSource source(
      client, [] { return TProxyRecord{}; }, site.Base());
  // The box fetches a record that the site does have, while the read below asks for one that it
  // lacks and so opens the box.
  FetchingBoxes boxes(client, site.Base() + "/freedb/misc/7908090a");
  std::vector<std::string> lines;
  EXPECT_FALSE(source.ReadRecord("rock", "00000000", true, &lines));
  EXPECT_TRUE(boxes.fetched_while_open);
}

// An empty page with status 200 is a fetch that worked, so no box appears even though it was asked
// for; there is just no record in it.
TEST(OnlineRecordSourceTest, EmptyPageIsNoRecord) {
  RawHttpServer server({RawHttpServer::Ok("")});
  HttpClient client;
  OnlineRecordSource source(
      client, [] { return TProxyRecord{}; }, server.Base());
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  TFreeDBrecord record;
  EXPECT_FALSE(GetDiscInfo(source, "rock", "940c700b", &lines, true, &record));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(boxes.Calls().empty());
}

// The road of one online search: the search URL, the results page, then each found disc.
void SearchAndReadEveryDisc(const FreedbTestSite& site, OnlineRecordSource& source, HttpClient& client,
                            const TProxyRecord& proxy) {
  std::string page;
  ASSERT_TRUE(HttpGetPage(BuildSearchUrl("mutter", true, true, false, false, site.Base()), client, proxy, &page));
  TArrayFreeDBrecord results = ParseSearchResults(page);
  ASSERT_EQ(results.size(), 3u);
  // The title still has the HTML entity of the results page. Reading the disc below replaces such
  // a title with the record's own, which has a plain ampersand.
  EXPECT_EQ(results[2].Title, "Gladys Knight &amp; The Pips / All The Greatest Hits / 2");

  std::vector<std::string> lines;
  // The found entry gives the category and disc ID and is also the record to be filled in, so its
  // search data is overwritten in place.
  ASSERT_TRUE(GetDiscInfo(source, results[0].Category, results[0].DiscID, &lines, false, &results[0]));
  ExpectMutter(results[0]);
  ASSERT_TRUE(GetDiscInfo(source, results[1].Category, results[1].DiscID, &lines, false, &results[1]));
  EXPECT_EQ(results[1].Title, "Gladys Knight & The Pips / All The Greatest Hits");
  EXPECT_EQ(results[1].Tracks.size(), 10u);
  // The numbered link names a copy in another category that the site does not have.
  EXPECT_FALSE(GetDiscInfo(source, results[2].Category, results[2].DiscID, &lines, false, &results[2]));

  // The whole order of requests is fixed, and the last target shows that the failed read did ask
  // the site.
  EXPECT_THAT(site.Targets(), ElementsAre("/freedb_search.php?words=mutter&allfields=NO&fields=artist"
                                          "&fields=title&allcats=YES&grouping=none",
                                          "/freedb/rock/940c700b", "/freedb/misc/7908090a", "/freedb/rock/7908090a"));
}

TEST(OnlineSearchTest, DirectToTheSite) {
  FreedbTestSite site;
  HttpClient client;
  OnlineRecordSource source(
      client, [] { return TProxyRecord{}; }, site.Base());
  SearchAndReadEveryDisc(site, source, client, TProxyRecord{});
}

TEST(OnlineSearchTest, ThroughTinyproxyWithCredentials) {
  FreedbTestSite site;
  TinyproxyProcess tinyproxy("alice", "s3cret");
  const TProxyRecord proxy{"127.0.0.1", std::to_string(tinyproxy.Port()), "alice", "s3cret", true};
  HttpClient client;
  // The function refers to proxy, which therefore has to be declared before the source and live as
  // long as it.
  OnlineRecordSource source(
      client, [&] { return proxy; }, site.Base());
  SearchAndReadEveryDisc(site, source, client, proxy);
}

// The target shows what is sent, SearchWords() what the server makes of it. The ampersand ends the
// words parameter, so "rock+&+roll" is read as "rock " with the plus as a blank. A hash sign
// starts the fragment, which is not sent, so the second target stops after "words=a" and loses its
// other parameters.
TEST(OnlineSearchTest, WordsAsTheServerReadsThem) {
  FreedbTestSite site;
  HttpClient client;
  std::string page;
  ASSERT_TRUE(HttpGetPage(BuildSearchUrl("rock & roll", true, false, false, false, site.Base()), client, TProxyRecord{},
                          &page));
  ASSERT_TRUE(HttpGetPage(BuildSearchUrl("a#b", true, true, true, true, site.Base()), client, TProxyRecord{}, &page));
  EXPECT_THAT(site.Targets(), ElementsAre("/freedb_search.php?words=rock+&+roll&allfields=NO&fields=artist"
                                          "&allcats=YES&grouping=none",
                                          "/freedb_search.php?words=a"));
  EXPECT_THAT(site.SearchWords(), ElementsAre("rock ", "a"));
}

TEST(OnlineRecordSourceTest, AProxyThatRefusesTheCredentialsIsSaidSo) {
  // One reply is enough: the server repeats it, so the try with credentials is answered with 407
  // as well.
  RawHttpServer proxy(
      {{"HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"test proxy\"\r\nContent-Length: 0\r\n\r\n"}});
  HttpClient client;
  const TProxyRecord settings{"127.0.0.1", std::to_string(proxy.Port()), "alice", "wrong", true};
  OnlineRecordSource source(
      client, [settings] { return settings; }, "http://site.example.org");
  ScriptedBoxes boxes;
  std::vector<std::string> lines;
  EXPECT_FALSE(source.ReadRecord("rock", "940c700b", true, &lines));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  // A refusal by the proxy has its own text; the usual connection message would point to the site
  // instead.
  EXPECT_EQ(boxes.Calls()[0].message, FetchFailureText(FetchFailure::kProxyAuth));
  // Any other failure names the host asked, not the FreeDB site.
  EXPECT_EQ(FailedFetchMessage(HttpClient(), "http://user@site.example.org:8080/freedb/rock/1"),
            ConnectionErrorMessage("site.example.org"));
}

}  // namespace
}  // namespace melvaro
