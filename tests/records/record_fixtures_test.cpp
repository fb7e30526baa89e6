// Real FreeDB records from tests/data/records/xmcd (see SOURCES.md there). The expected values
// were worked out by hand from the record texts: each duration is the next track's offset minus
// this one's (the last: length x 75 minus its offset), in frames written mm:ss:ff.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/format.h"
#include "core/text.h"
#include "records/disc_info.h"
#include "records/fake_record_source.h"
#include "support/fixture_records.h"

namespace melvaro {
namespace {

// One saved record and the values expected from it. Both tests below go through the same table, so
// a new entry has to hold for the full read as well as for the short one.
struct Fixture {
  const char* file;
  // Also the key under which the fake source serves the page, so it must be the ID passed to the
  // function under test.
  const char* disc_id;
  const char* title;
  // An empty string is a different case: the DYEAR line is there but has no value, and the year is
  // then expected to be read as empty.
  const char* year;  // nullptr: the record has no DYEAR line
  // The disc's playing time in seconds. It gives the last track its end: for 7908090a, 2059 x 75 =
  // 154425 frames, less the last offset 139870, leaves 14555 frames, which is 194 seconds and 5
  // frames, or 03:14:05.
  int32_t length;
  size_t track_count;
  // In frames, 75 to the second, so the usual 150 is two seconds. The record 12345678 starts at 0,
  // which shows that the value is read and not assumed.
  int32_t first_offset;
  int32_t last_offset;
  // The index counts from 0 while the number in the text counts from 1, so entry 5 begins with
  // "06. ".
  std::vector<std::pair<size_t, std::string>> titles;  // some entries of Tracks
  // Needs one entry for each track, in track order, as the list is compared whole.
  std::vector<std::string> durations;                  // all of TrackTimes
};

// clang-format off
const Fixture kFixtures[] = {
    {"alrs_7908090a", "7908090a",  // a title continued mid-parenthesis, empty DYEAR
     "Gladys Knight & The Pips / All The Greatest Hits", "", 2059, 10, 150, 139870,
     {{5, "06. Neither One Of Us (Wants To Be The First To Say Goodbye)"},
      {9, "10. If I Were Your Woman"}},
     {"02:49:35", "02:21:25", "03:01:32", "03:49:08", "03:41:67", "04:23:20", "03:44:70",
      "03:49:60", "03:21:53", "03:14:05"}},
    {"bricka_cddb_scala_2f0d8939_57_tracks", "2f0d8939",  // 57 tracks, no DYEAR line
     "Dan Levenson / Old Time Festival Tunes For Clawhammer Banjo (Disc 2)",
     nullptr, 3467, 57, 150, 255754,
     {{0, "01. June Apple"}, {9, "10. Lost Indian - 1"}, {56, "57. Yellow Rose of Texas"}},
     {"00:57:02", "00:58:39", "00:58:59", "00:59:01", "00:57:01", "01:10:00", "01:20:10",
      "00:57:02", "01:10:01", "01:03:69", "01:13:71", "01:27:74", "00:57:72", "00:58:06",
      "00:36:49", "00:57:74", "00:47:02", "00:59:70", "00:58:02", "00:58:06", "00:57:65",
      "00:59:04", "01:00:02", "00:59:38", "00:57:73", "00:56:74", "00:58:11", "00:58:70",
      "00:59:72", "01:20:69", "01:01:74", "00:59:61", "00:57:54", "01:03:38", "01:10:04",
      "00:58:02", "00:57:61", "00:58:55", "00:58:40", "01:00:44", "00:59:54", "00:58:03",
      "00:59:07", "00:58:05", "00:58:13", "00:59:69", "00:47:40", "01:21:37", "00:59:69",
      "00:59:00", "00:59:34", "00:58:04", "00:57:58", "01:11:48", "00:59:68", "00:56:74",
      "00:56:71"}},
    {"fisksmk_0009e012", "0009e012",  // disc ID starting with 00
     "Johnny Cash / 1958 - The Fabulous Johnny Cash", "1958", 2530, 18, 150, 179915,
     {{0, "01. Run Softly, Blue River"}, {17, "18. Walkin' The Blues"}},
     {"02:25:45", "02:19:05", "01:55:60", "02:18:35", "02:03:45", "02:44:00", "02:37:65",
      "03:04:67", "02:32:70", "02:01:08", "02:13:65", "02:55:07", "02:08:70", "02:22:33",
      "02:10:25", "02:07:45", "01:55:20", "02:11:10"}},
    {"joske_gnudb_6909aa09_dire_straits", "6909aa09",  // offsets indented with spaces
     "DIRE STRAITS / Dire Straits", "1978", 2476, 9, 150, 163641,
     {{0, "01. Down to the waterline"}, {8, "09. Lions"}},
     {"03:58:51", "05:22:47", "03:19:10", "04:10:19", "02:58:31", "05:34:01", "06:14:19",
      "04:42:38", "04:54:09"}},
    {"joske_gnudb_940c700b_rammstein", "940c700b",  // "+" and brackets in the title
     "Rammstein+Sixtynine / (black) Mutter", "2002", 3186, 11, 150, 215174,
     {{6, "07. Spieluhr (Ein Kleiner Mensch  Mix)"}, {10, "11. Nebel (Eng Umschlungen Mix)"}},
     {"05:32:25", "04:45:51", "05:21:20", "03:59:12", "03:51:52", "04:16:59", "04:55:71",
      "03:27:16", "06:07:10", "05:29:58", "05:17:01"}},
    {"libcddb_synthetic_12340000_utf8", "12340000",  // UTF-8 title, one track
     "A\xc3\xafi / A\xc3\xafi", "2004", 2000, 1, 150, 150,
     {{0, "01. A\xc3\xafi"}},
     {"33:18:00"}},
    // first offset 0, tabs and spaces mixed, many continuation lines
    {"libcddb_synthetic_12345678", "12345678",
     "DiscArtist / DiscTitle", "2003", 160, 16, 0, 11250,
     {{2, "03. TrackArtist3 cntd. / TrackTitle3"},
      {3, "04. TrackArtist4 cntd. / TrackTitle4"},
      {4, "05. TrackArtist5 / TrackTitle5"},
      {5, "06. TrackArtist6 / TrackTitle6 cntd."},
      {13, "14. TrackTitle14"},
      {15, "16. TrackTitle16 cntd."}},
     {"00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00",
      "00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00", "00:10:00",
      "00:10:00", "00:10:00"}},
    {"peik_12025d03.txt", "12025d03",  // title without "/"
     "Ernest Ray Everett - Single CD", "2009", 607, 3, 150, 31682,
     {{0, "01. I'm Your Puppet"}, {2, "03. If You Don't Like Country"}},
     {"02:39:68", "04:20:39", "03:04:43"}},
    {"peik_840e160b.txt", "840e160b",  // blank after the offsets header
     "Nightwish / Once", "2004", 3608, 11, 150, 245492,
     {{9, "10. Kuolema Tekee Taiteilijan"}},
     {"04:28:54", "04:05:73", "04:36:15", "04:38:57", "08:29:37", "04:45:17", "04:28:08",
      "04:58:12", "10:02:06", "03:58:38", "05:34:58"}},
    {"peik_9c0eac0c.txt", "9c0eac0c",  // "# " line inside the comments, empty DYEAR
     "Mozart / The Classics: Mozart", "", 3758, 12, 150, 260865,
     {{5, "06. Symphony No. 35 in D Major (Haffner), Last Movement"}},
     {"04:08:20", "02:43:20", "06:03:10", "05:53:38", "08:00:47", "04:07:25", "06:28:05",
      "05:44:45", "03:22:20", "04:20:68", "07:04:17", "04:39:60"}},
    {"peik_9e0e740c.txt", "9e0e740c",  // "/" in a track title
     "Madonna / Ray of light", "", 3702, 12, 150, 253822,
     {{0, "01. Drowned world / substitue for love"}},
     {"05:10:72", "05:02:45", "05:22:53", "04:38:57", "06:23:50", "04:28:58", "04:49:67",
      "04:31:03", "06:14:52", "04:14:23", "05:24:67", "05:17:53"}},
    {"peik_d1115d11.txt", "d1115d11",  // 17 tracks, two-space indent
     "Madonna / The Immaculate Collection", "2005", 4447, 17, 150, 308686,
     {{16, "17. Holiday"}},
     {"04:08:36", "03:39:48", "04:02:08", "03:13:37", "03:55:32", "03:47:24", "04:11:66",
      "05:20:67", "04:13:04", "03:53:13", "03:50:15", "05:53:35", "04:06:12", "03:54:46",
      "05:21:08", "05:02:60", "05:31:14"}},
    {"peik_fd0b9912.txt", "fd0b9912",  // 18 tracks
     "Ray Charles / Ray Charles Sings The Blues", "1995", 2971, 18, 150, 209895,
     {{0, "01. C.C. Rider (See-See Rider Blues)"}, {17, "18. Alone In The City Blues"}},
     {"02:42:50", "03:02:28", "02:26:70", "03:03:25", "02:32:57", "03:09:45", "02:51:28",
      "02:45:00", "02:41:00", "02:25:22", "02:31:60", "02:27:15", "02:01:48", "02:50:02",
      "02:46:48", "03:07:67", "03:11:05", "02:52:30"}},
};
// clang-format on

TEST(RecordFixturesTest, GetDiscInfoGivesTheHandWorkedValues) {
  // Runs the full read on each record through a fake source, so no network is needed, and compares
  // the raw lines, the single fields and the three track lists.
  for (const Fixture& f : kFixtures) {
    // Adds the file name to any failure in this round of the loop; the checks below would not
    // otherwise say which record they were on.
    SCOPED_TRACE(f.file);
    const std::string text = testing::ReadFixtureRecord(f.file);
    testing::FakeRecordSource source;
    // The fake looks pages up by category and disc ID together, so "misc" has to match the
    // category in the call below; otherwise the read fails like a failed fetch.
    source.SetPage("misc", f.disc_id, text);
    TFreeDBrecord record;
    // A marker that tells "left alone" from "set to empty". Without a DYEAR line it must survive,
    // as for 2f0d8939; with an empty one it must be replaced by "", as for 7908090a.
    record.Year = "(not read)";
    std::vector<std::string> lines;

    ASSERT_TRUE(GetDiscInfo(source, "misc", f.disc_id, &lines, true, &record));

    // The caller also gets the page's lines, cut the same way as the fake source cuts them.
    EXPECT_EQ(lines, SplitTextLines(text));
    EXPECT_EQ(record.Title, f.title);
    EXPECT_EQ(record.Year, f.year ? f.year : "(not read)");
    EXPECT_EQ(record.Length, f.length);
    // ASSERT, because the checks that follow index Tracks and take the front and back of
    // FrameOffsets, which is undefined on lists that are too short or empty. A failure here ends
    // the test, and later records are not tried.
    ASSERT_EQ(record.Tracks.size(), f.track_count);
    ASSERT_EQ(record.FrameOffsets.size(), f.track_count);
    EXPECT_EQ(record.FrameOffsets.front(), f.first_offset);
    EXPECT_EQ(record.FrameOffsets.back(), f.last_offset);
    for (size_t k = 0; k < record.Tracks.size(); ++k) {
      // Each entry starts with its own number in two digits, a full stop and a blank, so k = 0
      // needs "01. ". This covers all the tracks, while the table spells out only some titles.
      EXPECT_EQ(record.Tracks[k].substr(0, 4), IntToStrZero(static_cast<int32_t>(k + 1), 2) + ". ") << k;
    }
    for (const auto& [index, entry] : f.titles) EXPECT_EQ(record.Tracks[index], entry);
    // Compares count, order and text at once, so a missing or extra duration fails too.
    EXPECT_EQ(record.TrackTimes, f.durations);
  }
}

// The short read takes the same pages but is expected to fill in only the year and the length.
TEST(RecordFixturesTest, GetDiscLengthReadsYearAndLength) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    testing::FakeRecordSource source;
    source.SetPage("misc", f.disc_id, testing::ReadFixtureRecord(f.file));
    TFreeDBrecord record;

    // The result tells whether a DYEAR line was found, not whether a year was given: an empty line
    // still returns true. For 2f0d8939 it is false, yet the length 3467 must have been stored.
    EXPECT_EQ(GetDiscLength(source, "misc", f.disc_id, &record), f.year != nullptr);

    // The record starts out empty here, so a missing line and an empty one both leave "", and only
    // the return value above tells them apart.
    EXPECT_EQ(record.Year, f.year ? f.year : "");
    EXPECT_EQ(record.Length, f.length);  // every length comment comes before the DYEAR line
    // The pages do hold a title and tracks, so empty fields here show that this read passes them
    // over.
    EXPECT_EQ(record.Title, "");
    EXPECT_TRUE(record.Tracks.empty());
  }
}

}  // namespace
}  // namespace melvaro
