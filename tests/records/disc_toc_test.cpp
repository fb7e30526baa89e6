// Disc IDs from tables of contents: the real records' offsets and lengths against their DISCID
// lines, libdiscid's own computation, the TOC string and CUE sheet forms, and a drive that is not
// there.
#include "records/disc_toc.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "records/cue_sheet.h"
#include "records/disc_drive.h"
#include "records/disc_info.h"
#include "records/discid_library.h"
#include "support/fixture_records.h"

namespace melvaro {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::ReadFixtureRecord;

// The real records (the synthetic ones carry made-up IDs).
const char* const kRealRecords[] = {
    "alrs_7908090a",
    "bricka_cddb_scala_2f0d8939_57_tracks",
    "fisksmk_0009e012",
    "joske_gnudb_6909aa09_dire_straits",
    "joske_gnudb_940c700b_rammstein",
    "peik_12025d03.txt",
    "peik_840e160b.txt",
    "peik_9c0eac0c.txt",
    "peik_9e0e740c.txt",
    "peik_d1115d11.txt",
    "peik_fd0b9912.txt",
};

// The IDs of a record's DISCID lines (one line may list several, separated by commas).
std::vector<std::string> DiscIds(const std::vector<std::string>& lines) {
  std::vector<std::string> ids;
  for (const std::string& line : lines) {
    if (line.rfind("DISCID=", 0) != 0) continue;
    std::string rest = line.substr(7);
    for (size_t start = 0; start <= rest.size();) {
      size_t comma = rest.find(',', start);
      ids.emplace_back(TrimBlanks(rest.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return ids;
}

TEST(DiscTocTest, RealRecordsGiveTheirDiscIds) {
  for (const char* file : kRealRecords) {
    const std::vector<std::string> lines = SplitTextLines(ReadFixtureRecord(file));
    TFreeDBrecord record;
    ParseDiscRecord(lines, &record);
    const DiscToc toc = TocFromRecord(record);
    std::string error;
    ASSERT_TRUE(CheckDiscToc(toc, &error)) << file << ": " << error;
    const std::string id = FreedbDiscId(toc);
    EXPECT_THAT(DiscIds(lines), Contains(id)) << file;
    EXPECT_EQ(LibdiscidFreedbId(toc), id) << file;
    // The TOC string form of the same table gives the same disc.
    std::string toc_string = "1 " + std::to_string(toc.Offsets.size()) + " " + std::to_string(toc.LeadOut);
    for (int32_t offset : toc.Offsets) toc_string += " " + std::to_string(offset);
    DiscToc parsed;
    ASSERT_TRUE(ParseTocString(toc_string, &parsed, &error)) << file << ": " << error;
    EXPECT_EQ(FreedbDiscId(parsed), id) << file;
    // So does the CUE sheet this program writes of it, with the audio's length.
    DiscToc from_cue;
    const std::string audio = std::to_string(record.Length - record.FrameOffsets[0] / 75);
    ASSERT_TRUE(TocFromCueSheet(MakeCueSheet(record), audio, &from_cue, &error)) << file << ": " << error;
    EXPECT_EQ(FreedbDiscId(from_cue), id) << file;
  }
}

TEST(DiscTocTest, TocStringsThatAreRefused) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "expected FIRST LAST LEADOUT"},
      {"1 1 1000", "expected FIRST LAST LEADOUT"},
      {"1 2 1000 150", "need 2 offsets, got 1"},
      {"1 2 1000 150 900 950", "need 2 offsets, got 3"},
      {"1 2 1000 150 x", "'x' is not a whole number"},
      {"1 2 1000 150 -5", "'-5' is not a whole number"},
      {"1 2 1000 500 400", "do not rise"},
      {"1 2 800 150 900", "lead-out"},
      {"99 100 1000 150 200", "1 to 99"},
      {"0 0 1000 150", "1 to 99"},
  };
  for (const Case& c : cases) {
    DiscToc toc;
    std::string error;
    EXPECT_FALSE(ParseTocString(c.text, &toc, &error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.text;
  }
  DiscToc toc;
  std::string error;
  ASSERT_TRUE(ParseTocString("  3 4  40000 150   20000 ", &toc, &error)) << error;
  EXPECT_EQ(toc.FirstTrack, 3);
  EXPECT_EQ(toc.LastTrack(), 4);
  EXPECT_EQ(toc.Seconds(), 533);
}

// The CUE sheets of real rips of one file with the disc IDs of their "REM DISCID" lines. The
// sheets do not give the disc's length, so the test takes the playing time from the ID's middle
// bytes; the top byte (every track's start) and the track count are checked against the disc.
TEST(DiscTocTest, RealCueSheetsGiveTheirDiscIds) {
  for (const char* file : {"whipper_bloc.cue", "whipper_breeders.cue", "whipper_cure.cue",
                           "whipper_strokes-someday.eac.cue", "whipper_surferrosa.eac.single.cue"}) {
    const std::vector<std::string> lines = SplitTextLines(testing::ReadFixtureCueSheet(file));
    std::string expected;
    for (const std::string& line : lines) {
      if (line.rfind("REM DISCID ", 0) == 0) expected = LocaleLower(TrimBlanks(line.substr(11)));
    }
    ASSERT_EQ(expected.size(), 8u) << file;
    // Where the lead-out lies: the first track's start (found with any length) plus the time.
    DiscToc probe;
    std::string error;
    ASSERT_TRUE(TocFromCueSheet(lines, "99:00", &probe, &error)) << file << ": " << error;
    const int32_t seconds = static_cast<int32_t>(std::stoul(expected, nullptr, 16) >> 8 & 0xffff);
    const int32_t start = probe.LeadOut - 99 * 60 * 75;  // lead-in and pregap
    const int32_t audio = (seconds + probe.Offsets.front() / 75) * 75 - start;
    DiscToc toc;
    ASSERT_TRUE(TocFromCueSheet(lines, FramesToMSF(audio), &toc, &error)) << file << ": " << error;
    EXPECT_EQ(FreedbDiscId(toc), expected) << file;
  }
  // A sheet of one file per track gives no layout of the disc.
  DiscToc toc;
  std::string error;
  EXPECT_FALSE(
      TocFromCueSheet(SplitTextLines(testing::ReadFixtureCueSheet("whipper_kanye.cue")), "60:00", &toc, &error));
  EXPECT_THAT(error, HasSubstr("one file per track"));
}

TEST(DiscTocTest, CueSheetOfARip) {
  // INDEX 01 times from the start of the audio file; INDEX 00 and other lines are passed over.
  const std::vector<std::string> cue = {"FILE \"disc.wav\" WAVE", "  TRACK 01 AUDIO",      "    INDEX 01 00:00:00",
                                        "  TRACK 02 AUDIO",       "    INDEX 00 03:58:00", "    INDEX 01 04:00:00",
                                        "  track 03 audio",       "    index 01 08:30:74"};
  DiscToc toc;
  std::string error;
  ASSERT_TRUE(TocFromCueSheet(cue, "12:00", &toc, &error)) << error;
  EXPECT_EQ(toc.Offsets, (std::vector<int32_t>{150, 150 + 240 * 75, 150 + 510 * 75 + 74}));
  EXPECT_EQ(toc.LeadOut, 150 + 720 * 75);
  for (const char* total : {"12:00:00", "720"}) {
    DiscToc same;
    ASSERT_TRUE(TocFromCueSheet(cue, total, &same, &error)) << total;
    EXPECT_EQ(same.LeadOut, toc.LeadOut) << total;
  }
  struct Case {
    std::vector<std::string> cue;
    const char* total;
    const char* reason;
  } cases[] = {
      {cue, "12:60", "is not mm:ss"},
      {cue, "abc", "is not mm:ss"},
      {cue, "08:00", "lead-out"},
      {{"TRACK 01 AUDIO", "INDEX 01 00:00:80"}, "1:00", "bad INDEX"},
      {{"TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 03 AUDIO", "INDEX 01 01:00:00"}, "5:00", "out of order"},
      {{"REM nothing"}, "1:00", "no track"},
  };
  for (const Case& c : cases) {
    DiscToc refused;
    EXPECT_FALSE(TocFromCueSheet(c.cue, c.total, &refused, &error)) << c.reason;
    EXPECT_THAT(error, HasSubstr(c.reason));
  }
}

TEST(DiscDriveTest, NoDriveNoDisc) {
  DiscToc toc;
  std::string error;
  EXPECT_FALSE(ReadDriveToc("/nonexistent/cdrom", &toc, &error));
  EXPECT_EQ(error, "No CD drive at /nonexistent/cdrom.");
  // A device that is no CD drive: libdiscid's own failure, in one message.
  EXPECT_FALSE(ReadDriveToc("/dev/null", &toc, &error));
  EXPECT_THAT(error, HasSubstr("Unable to read the disc in /dev/null"));
  EXPECT_FALSE(DefaultCdDevice().empty());
}

TEST(DiscIdLibraryTest, AMissingLibraryIsNamedInTheErrorAndTheInstalledOneHasEveryFunction) {
  DiscIdLibrary library{};
  std::string error;
  EXPECT_FALSE(OpenDiscIdLibrary("libdiscid-not-installed.so.0", &library, &error));
  EXPECT_THAT(error, HasSubstr("The CD library libdiscid-not-installed.so.0 could not be loaded"));
  EXPECT_THAT(error, HasSubstr("libdiscid0"));

  error.clear();
  EXPECT_TRUE(OpenDiscIdLibrary(kDiscIdLibraryName, &library, &error)) << error;
  EXPECT_NE(library.create, nullptr);
  EXPECT_NE(library.default_device, nullptr);
}

}  // namespace
}  // namespace melvaro
