/*
 * Runs the MusicBrainz search, record reading and disc identification against a fake service, and
 * checks the query and address builders and the pacer on their own. Most tests first load the fake
 * with releases and scripted answers, then make a call, then compare both the result and the exact
 * request targets the fake has noted. The fixture gives one client and one pacer to the service
 * and to the record sources the tests build. That pacer takes its time from the fake's clock, so
 * the gaps between requests can be checked in milliseconds.
 */
#include "web/musicbrainz.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "records/cue_sheet.h"
#include "records/disc_drive.h"
#include "records/disc_info.h"
#include "records/export_files.h"
#include "support/cue_check.h"
#include "support/fake_musicbrainz.h"
#include "support/musicbrainz_releases.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

using testing::FakeMusicBrainz;

using testing::Id;
using testing::kMutterOffsets;
using testing::kMutterSectors;
using testing::MutterMedium;
using testing::MutterRelease;
using testing::MutterToc;
using testing::TwoDiscSet;

// The order of the fields matters, as they are built in that order: the pacer's functions use the
// fake, and the service is given the client and the pacer.
class MusicBrainzTest : public ::testing::Test {
 protected:
  // The pacer gets both its time and its sleep from the fake's clock. The two must go together: a
  // pacer that slept on another clock would not see its own waits pass.
  MusicBrainzTest()
      : pacer_([this] { return fake_.Clock().Now(); }, [this](int64_t ms) { fake_.Clock().Sleep(ms); }),
        service_(client_, pacer_) {
    connection_.base = fake_.Base();
    connection_.email = "you@example.org";
  }

  // The gaps between the requests on the fake's clock are a second or more.
  void ExpectPaced() const {
    // The loop starts at the second request, so with none or one there is no gap to check.
    const std::vector<int64_t> times = fake_.Times();
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 1000) << "request " << i;
  }

  FakeMusicBrainz fake_;
  HttpClient client_;
  MusicBrainzPacer pacer_;
  MusicBrainzService service_;
  MusicBrainzConnection connection_;
};

TEST(MusicBrainzUrls, QueriesAndAddresses) {
  struct Case {
    const char* words;
    bool artist, album, tracks, rest;
    const char* lucene;
  };
  // Each word makes one term and the terms are joined with AND. With artist and album both on, a
  // word becomes an OR group over the two fields, and the double blank in the second case adds no
  // empty term. Slash, colon and parentheses get a backslash because they have a meaning in Lucene
  // syntax. With no field chosen the bare word is searched, and blanks alone give an empty query.
  const Case cases[] = {
      {"queen", true, false, false, false, "artist:queen"},
      {"queen  innuendo", true, true, false, false,
       "(artist:queen OR release:queen) AND (artist:innuendo OR release:innuendo)"},
      {"AC/DC", true, false, false, false, "artist:AC\\/DC"},
      {"a:b (c)", false, true, false, false, "release:a\\:b AND release:\\(c\\)"},
      {"mutter", false, false, true, false, "recording:mutter"},
      {"mutter", false, false, false, true, "mutter"},
      {"mutter", false, false, false, false, "mutter"},
      {"   ", true, true, false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MusicBrainzLuceneQuery(c.words, c.artist, c.album, c.tracks, c.rest), c.lucene) << c.words;
  }
  // The last argument is the offset, while the limit is fixed at 100. The two UTF-8 bytes C3 B6
  // are encoded one by one as %C3%B6, and a blank becomes %20, not a plus sign.
  EXPECT_EQ(MusicBrainzSearchUrl("https://musicbrainz.org/ws/2", false, "artist:Bj\xC3\xB6rk AND release:x", 200),
            "https://musicbrainz.org/ws/2/release?query=artist%3ABj%C3%B6rk%20AND%20release%3Ax&limit=100&offset=200"
            "&fmt=json");
  // The page for people to read lies outside the web service path, so "/ws/2/" is dropped, here
  // from a base that ends in a slash.
  EXPECT_EQ(MusicBrainzReleasePage("https://musicbrainz.org/ws/2/", Id(1)), "https://musicbrainz.org/release/" + Id(1));
  EXPECT_EQ(MusicBrainzUserAgent("you@example.org"), "Melvaro/1.2.0.0 ( you@example.org )");
  // An empty contact, or one that is no mail address, is replaced by the fixed address, so the
  // agent text is never without a contact.
  EXPECT_EQ(MusicBrainzUserAgent(""), "Melvaro/1.2.0.0 ( https://melvaro.example.org )");
  EXPECT_EQ(MusicBrainzUserAgent("not an address"), "Melvaro/1.2.0.0 ( https://melvaro.example.org )");

  std::string mbid;
  int position = 0;
  EXPECT_TRUE(SplitMusicBrainzMediumKey(Id(7) + ":12", &mbid, &position));
  EXPECT_EQ(mbid, Id(7));
  EXPECT_EQ(position, 12);
  // Positions start at 1 and must be digits to the end of the key. The ID becomes part of a
  // request path, so one with dots or slashes is refused as well.
  for (const std::string& bad :
       std::vector<std::string>{Id(7), Id(7) + ":", Id(7) + ":0", Id(7) + ":1x", "../../x:1", Id(7) + "/:1"}) {
    EXPECT_FALSE(SplitMusicBrainzMediumKey(bad, &mbid, &position)) << bad;
  }
}

// Offsets count releases, not rows. The 230 releases need three pages at offsets 0, 100 and 200,
// but release 5 has two media, so the rows after each page are 101, 201 and 231.
TEST_F(MusicBrainzTest, SearchReadsPagesOfAHundredPacedAndByteForByte) {
  std::vector<std::string> ids;
  for (int n = 0; n < 230; ++n) {
    FakeMusicBrainz::Release release = MutterRelease(Id(n), "");
    release.title = "Album " + std::to_string(n);
    if (n == 5) release.media.push_back(TwoDiscSet(Id(n)).media[1]);  // a two-CD set gives two rows
    fake_.AddRelease(release);
    ids.push_back(Id(n));
  }
  // The request below turns only the album off, and the expected query has nothing but artist
  // terms, so the artist is searched by default and tracks and rest are not.
  fake_.SetSearch("release", "artist:Rammstein AND artist:\\(live\\)", ids);
  MusicBrainzSearchRequest request;
  request.connection = connection_;
  request.words = "Rammstein (live)";
  request.album = false;
  std::vector<std::string> progress;
  const MusicBrainzSearchOutcome found = service_.Search(
      request, nullptr, [&](const GnudbSearchProgress& p) { progress.push_back(GnudbProgressText(p)); });
  ASSERT_FALSE(found.failed) << found.message;
  ASSERT_EQ(found.discs.size(), 231u);
  EXPECT_EQ(found.discs[0].Category, "musicbrainz");
  EXPECT_EQ(found.discs[0].DiscID, Id(0) + ":1");
  EXPECT_EQ(found.discs[0].Title, "Rammstein / Album 0");
  EXPECT_EQ(found.discs[0].Year, "2002");
  EXPECT_EQ(found.discs[0].Link, fake_.Base().substr(0, fake_.Base().size() - 5) + "release/" + Id(0));
  // The disc number is added to the title only for a release with several media; rows 5 and 6 are
  // the two media of release 5, and each key ends in its medium's position.
  EXPECT_EQ(found.discs[5].Title, "Rammstein / Album 5 (Disc 1)");
  EXPECT_EQ(found.discs[6].DiscID, Id(5) + ":2");
  EXPECT_EQ(found.discs[6].Title, "Rammstein / Album 5 (Disc 2)");
  EXPECT_EQ(progress,
            (std::vector<std::string>{"Page 1 ... 101 discs", "Page 2 ... 201 discs", "Page 3 ... 231 discs"}));

  // The same query as given to the fake, now percent-encoded: the backslash is %5C and the
  // parentheses are %28 and %29. The offset is left open for the three pages.
  const std::string query = "release?query=artist%3ARammstein%20AND%20artist%3A%5C%28live%5C%29&limit=100&offset=";
  EXPECT_EQ(fake_.Targets(),
            (std::vector<std::string>{"/ws/2/" + query + "0&fmt=json", "/ws/2/" + query + "100&fmt=json",
                                      "/ws/2/" + query + "200&fmt=json"}));
  for (const std::string& agent : fake_.UserAgents()) EXPECT_EQ(agent, "Melvaro/1.2.0.0 ( you@example.org )");
  ExpectPaced();

  // The list limit ends the paging; ESC (stop) ends it after the first page.
  request.limit = 150;
  // Page one gives 101 rows, which is under 150, so a second page is read and its rows are cut at
  // the limit. That makes 3 + 2 = 5 requests in all.
  EXPECT_EQ(service_.Search(request, nullptr, nullptr).discs.size(), 150u);
  EXPECT_EQ(fake_.Targets().size(), 5u);
  // The stop function says yes from the start, yet one page is still read and its 101 rows are
  // kept: a stopped search returns what it has.
  const MusicBrainzSearchOutcome stopped = service_.Search(
      request, [] { return true; }, nullptr);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.discs.size(), 101u);
  EXPECT_EQ(fake_.Targets().size(), 6u);
  ExpectPaced();
}

TEST_F(MusicBrainzTest, TracksAskTheRecordingSearchAndItsReleases) {
  fake_.AddRelease(TwoDiscSet(Id(1)));
  fake_.SetSearch("recording", "(recording:opening OR opening)", {Id(1)});
  MusicBrainzSearchRequest request;
  request.connection = connection_;
  request.words = "opening";
  // With tracks and rest both on, the word is looked for in the recording field or anywhere, which
  // gives the OR group set in the fake above.
  request.artist = request.album = false;
  request.tracks = request.rest = true;
  const MusicBrainzSearchOutcome found = service_.Search(request, nullptr, nullptr);
  ASSERT_FALSE(found.failed) << found.message;
  ASSERT_EQ(found.discs.size(), 2u);
  // The release listed in a recording has no credit of its own: the recording's stands in.
  EXPECT_EQ(found.discs[0].Title, "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 1)");
  EXPECT_EQ(found.discs[1].DiscID, Id(1) + ":2");
  EXPECT_EQ(fake_.Targets()[0],
            "/ws/2/recording?query=%28recording%3Aopening%20OR%20opening%29&limit=100&offset=0&fmt=json");
}

TEST_F(MusicBrainzTest, Busy503IsRetriedThenReportedNeverNothingFound) {
  fake_.AddRelease(MutterRelease(Id(1), ""));
  fake_.SetSearch("release", "artist:rammstein", {Id(1)});
  MusicBrainzSearchRequest request;
  request.connection = connection_;
  request.words = "rammstein";
  request.album = false;

  // Two busy answers come before the real one, so one search makes three requests. The wait grows
  // from at least 2000 ms to at least 4000 ms.
  fake_.Answer503(2);
  MusicBrainzSearchOutcome found = service_.Search(request, nullptr, nullptr);
  ASSERT_FALSE(found.failed) << found.message;
  EXPECT_EQ(found.discs.size(), 1u);
  std::vector<int64_t> times = fake_.Times();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1] - times[0], 2000);  // slowed down, more each time
  EXPECT_GE(times[2] - times[1], 4000);

  // From here the fake stays busy. The search gives up after its first try and kMusicBrainzRetries
  // more, which are added to the three requests already counted.
  fake_.Answer503(-1);
  found = service_.Search(request, nullptr, nullptr);
  EXPECT_TRUE(found.failed);
  // An empty list alone would look like a search without hits, so callers have to look at failed
  // before they read the discs.
  EXPECT_TRUE(found.discs.empty());
  EXPECT_NE(found.message.find("is busy"), std::string::npos) << found.message;
  EXPECT_NE(found.message.find("503"), std::string::npos) << found.message;
  EXPECT_EQ(fake_.Targets().size(), 3u + 1 + kMusicBrainzRetries);
  ExpectPaced();
}

TEST_F(MusicBrainzTest, MalformedAndOversizedAnswersFailWithAMessage) {
  // The JSON breaks off inside the track list: the answer arrives, but it cannot be parsed.
  fake_.SetRawAnswer("/ws/2/release/" + Id(2), R"({"id": ")" + Id(2) + R"(", "media": [ {"tracks": [)");
  // 100 << 20 is 104857600 bytes. The check below that less than 64 << 20 were sent shows that the
  // client breaks off the download rather than reading it all and then refusing it.
  fake_.SetHugeAnswer("/ws/2/release/" + Id(3), int64_t{100} << 20);
  MusicBrainzRecordSource source(
      client_, [this] { return connection_; }, pacer_);
  std::vector<std::string> lines;
  EXPECT_FALSE(source.ReadRecord("musicbrainz", Id(2) + ":1", false, &lines));
  // An unreadable answer counts as not reaching the service, unlike the unknown release further
  // down.
  EXPECT_TRUE(source.LastUnreachable());
  EXPECT_NE(source.LastMessage().find("could not be read"), std::string::npos) << source.LastMessage();

  EXPECT_FALSE(source.ReadRecord("musicbrainz", Id(3) + ":1", false, &lines));
  EXPECT_EQ(client_.LastFailure(), FetchFailure::kTooLarge);
  EXPECT_EQ(source.LastMessage(), FetchFailureText(FetchFailure::kTooLarge));
  EXPECT_LT(fake_.HugeBytesSent(), int64_t{64} << 20);

  // An unknown release is no record, and no failure to reach the service.
  EXPECT_FALSE(source.ReadRecord("musicbrainz", Id(4) + ":1", false, &lines));
  EXPECT_FALSE(source.LastUnreachable());
  // Another category, or a key that is none, asks nothing.
  const size_t asked = fake_.Targets().size();
  EXPECT_FALSE(source.ReadRecord("rock", Id(4) + ":1", false, &lines));
  EXPECT_FALSE(source.ReadRecord("musicbrainz", "940c700b", false, &lines));
  EXPECT_EQ(fake_.Targets().size(), asked);
}

// The disc ID ties the numbers together. In 940c700b the middle part 0c70 is 3184, the 3186
// seconds of length less the two seconds (150 frames) before the first track, and 0b is the 11
// tracks.
TEST_F(MusicBrainzTest, AMediumWithItsDiscTocBecomesTheFreedbRecord) {
  fake_.AddRelease(MutterRelease(Id(1), "xA2a1BwmQ9lPUMnbI4h0M0K1YwY-"));
  MusicBrainzRecordSource source(
      client_, [this] { return connection_; }, pacer_);
  std::vector<std::string> lines;
  TFreeDBrecord record;
  ASSERT_TRUE(GetDiscInfo(source, "musicbrainz", Id(1) + ":1", &lines, false, &record));
  EXPECT_EQ(fake_.Targets()[0], "/ws/2/release/" + Id(1) + "?inc=recordings+artist-credits+discids&fmt=json");
  // The real record of this disc has the same disc ID, offsets and length.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DISCID=940c700b"), lines.end());
  EXPECT_EQ(record.Title, "Rammstein / (black) Mutter");
  EXPECT_EQ(record.Year, "2002");
  EXPECT_EQ(record.Length, 3186);
  ASSERT_EQ(record.Tracks.size(), 11u);
  EXPECT_EQ(record.Tracks[10], "11. Nebel (Eng Umschlungen Mix)");
  std::vector<int32_t> offsets(kMutterOffsets.begin(), kMutterOffsets.end());
  EXPECT_EQ(record.FrameOffsets, offsets);
  EXPECT_EQ(CueRefusal(lines), "");

  testing::TempFolder folder;
  const std::string path = folder.Path() + "/mutter.cue";
  ASSERT_TRUE(WriteLinesFile(path, MakeCueSheet(record), nullptr));
  const testing::CueToolsRun run = testing::ReadWithCueTools(path);
  // The skip stands after the checks on the record, so those still count where cuetools is not
  // installed.
  if (!run.ran) GTEST_SKIP() << "cuetools is not installed";
  EXPECT_EQ(run.printed[0], "11");
  EXPECT_EQ(run.printed[1], "Rammstein");
  // Eleven tracks have ten boundaries between them.
  EXPECT_EQ(run.breakpoints.size(), 10u);
}

TEST_F(MusicBrainzTest, MediaWithoutTocTakeTrackLengthsAndJoinPhrases) {
  fake_.AddRelease(TwoDiscSet(Id(9)));
  MusicBrainzRecordSource source(
      client_, [this] { return connection_; }, pacer_);
  std::vector<std::string> lines;
  TFreeDBrecord record;
  ASSERT_TRUE(GetDiscInfo(source, "musicbrainz", Id(9) + ":1", &lines, false, &record));
  EXPECT_EQ(record.Title, "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 1)");
  // Without a TOC the offsets are added up from the track lengths, starting at the usual 150
  // frames: 150, then 150 + 15000 = 15150.
  EXPECT_EQ(record.FrameOffsets, (std::vector<int32_t>{150, 150 + 15000}));
  // 150 + 15000 + 13538 is 28688 frames; at 75 a second the whole-number division gives 382
  // seconds.
  EXPECT_EQ(record.Length, (150 + 15000 + 13538) / 75);
  EXPECT_EQ(CueRefusal(lines), "");
  // The same offsets and lead-out are put in a TOC by hand, so that the disc ID in the lines can
  // be compared with one worked out from them.
  DiscToc toc;
  toc.Offsets = {150, 15150};
  toc.LeadOut = 150 + 15000 + 13538;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DISCID=" + FreedbDiscId(toc)), lines.end());

  // The second medium comes from the release already read; its third track has no length.
  ASSERT_TRUE(GetDiscInfo(source, "musicbrainz", Id(9) + ":2", &lines, false, &record));
  // The count is still one after two reads, so no second request was made for the other medium.
  EXPECT_EQ(fake_.Targets().size(), 1u);
  EXPECT_EQ(record.Title, "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 2)");
  ASSERT_EQ(record.Tracks.size(), 3u);
  EXPECT_EQ(record.Tracks[0], "01. Encore");
  // The artist is put before the track title where the track has a credit of its own; track 1
  // shows the title alone.
  EXPECT_EQ(record.Tracks[1], "02. Mara Lind / Guest Song");
  // A missing length does not stop the record from being read. It rules out the cue sheet, and the
  // refusal names the track at fault.
  const std::string refusal = CueRefusal(lines);
  EXPECT_NE(refusal.find("track 3"), std::string::npos) << refusal;
  // The year is a whole four-digit one even from a date of the year alone.
  EXPECT_EQ(record.Year, "1998");
  // The release has two media, so position 3 finds no record although the release itself is known.
  EXPECT_FALSE(GetDiscInfo(source, "musicbrainz", Id(9) + ":3", &lines, false, &record));
}

TEST_F(MusicBrainzTest, IdentifyListsExactThenNearMatches) {
  const DiscToc toc = MutterToc();
  const std::string disc_id = MusicBrainzDiscId(toc);
  // A MusicBrainz disc ID has 28 characters; any other length means that none could be worked out,
  // and the rest of the test would be pointless.
  ASSERT_EQ(disc_id.size(), 28u) << "libdiscid is needed";
  FakeMusicBrainz::Release with_disc = MutterRelease(Id(1), disc_id);
  // The second medium carries another disc ID, so that the exact match has to pick one medium of
  // the set. It needs a position of its own because row keys end in the position.
  with_disc.media.push_back(MutterMedium("another-disc-id-of-the-set-0-"));
  with_disc.media.back().position = 2;
  fake_.AddRelease(with_disc);
  fake_.AddRelease(MutterRelease(Id(2), "someotherdiscidxxxxxxxxxxxx-"));
  FakeMusicBrainz::Release two = TwoDiscSet(Id(3));
  fake_.AddRelease(two);

  // The order is first track, last track, lead-out, then the eleven track offsets.
  const std::string toc_text = "1+11+238950+150+25075+46501+70596+88533+105910+125169+147365+162906+190441+215174";
  // No hit: nothing listed, and no failure.
  MusicBrainzIdentifyOutcome found = service_.Identify(connection_, toc);
  EXPECT_FALSE(found.failed) << found.message;
  EXPECT_TRUE(found.discs.empty());
  EXPECT_EQ(fake_.Targets()[0],
            "/ws/2/discid/" + disc_id + "?toc=" + toc_text + "&cdstubs=no&inc=recordings+artist-credits&fmt=json");

  // Release 2 gives one row for its medium of 11 tracks and release 3 gives two, hence three rows,
  // each marked as near.
  fake_.SetLooseToc(toc_text, {Id(2), Id(3)});
  found = service_.Identify(connection_, toc);
  EXPECT_FALSE(found.exact);
  ASSERT_EQ(found.discs.size(), 3u);  // the set of two media has none of 11 tracks: both listed
  EXPECT_EQ(found.discs[0].Title, "Rammstein / (black) Mutter [near]");
  EXPECT_EQ(found.discs[0].DiscID, Id(2) + ":1");

  // The loose TOC is still set, but an exact hit lists no near matches. Of the release's two media
  // only the one with this disc ID is shown.
  fake_.SetDiscId(disc_id, {Id(1)});
  found = service_.Identify(connection_, toc);
  EXPECT_TRUE(found.exact);
  ASSERT_EQ(found.discs.size(), 1u);
  EXPECT_EQ(found.discs[0].Title, "Rammstein / (black) Mutter (Disc 1) [exact]");
  EXPECT_EQ(found.discs[0].DiscID, Id(1) + ":1");
  ExpectPaced();

  // An answer that is not JSON is a failure with a message, unlike the first call of this test,
  // which had no hits and did not fail.
  fake_.SetRawAnswer("/ws/2/discid/", "<html>not json</html>");
  found = service_.Identify(connection_, toc);
  EXPECT_TRUE(found.failed);
  EXPECT_NE(found.message.find("could not be read"), std::string::npos);
}

TEST(MusicBrainzPacerTest, ASecondApartAndAStopEndsTheWait) {
  testing::FakeClock clock;
  std::vector<int64_t> slept;
  MusicBrainzPacer pacer([&] { return clock.Now(); },
                         [&](int64_t ms) {
                           // The sleep is noted and also moves the clock; without the second step
                           // the pacer would see no time pass.
                           slept.push_back(ms);
                           clock.Sleep(ms);
                         });
  EXPECT_TRUE(pacer.Turn(nullptr));
  clock.Sleep(300);
  EXPECT_TRUE(pacer.Turn(nullptr));
  int64_t total = 0;
  // The sleeps are summed, since the pacer is free to wait in several short ones. The first turn
  // is free, and 300 ms have passed before the second, which leaves 1000 - 300 = 700.
  for (int64_t ms : slept) total += ms;
  EXPECT_EQ(total, 700);
  // No time has passed since the second turn, so a wait is due, and the stop ends it with false.
  EXPECT_FALSE(pacer.Turn([] { return true; }));
  // A refused turn counts no request: the next one waits from the last real one.
  clock.Sleep(1000);
  slept.clear();
  EXPECT_TRUE(pacer.Turn(nullptr));
  EXPECT_TRUE(slept.empty());
}

}  // namespace
}  // namespace melvaro
