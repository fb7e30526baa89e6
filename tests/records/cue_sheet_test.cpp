/*
 * Checks the cue sheet made from a disc record, first as plain text and then as cuetools reads it
 * back. CueToolsTest runs its tests where both programs are on PATH: CheckSheet writes the sheet
 * to a temp folder, runs each program through the shell and compares its output with values worked
 * out from the same record. The wanted artist and album there come from the title splitters
 * themselves, so where a title is cut is pinned by the text tests.
 */
#include "records/cue_sheet.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "records/disc_info.h"
#include "records/export_files.h"
#include "support/fixture_records.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Offsets are CD frames, 75 to the second. The first track starts at 150, not 0, so a sheet that
// failed to subtract it would show every index two seconds late.
TFreeDBrecord ThreeTrackDisc() {
  TFreeDBrecord record;
  record.Title = "Artist / Album";
  record.DiscID = "2a02bc03";
  record.Tracks = {"01. One", "02. Two", "03. Three"};
  record.FrameOffsets = {150, 17150, 35000};
  return record;
}

// Index times count from the first track: 17000 frames are 226 seconds and 50 frames, so 03:46:50.
// The first offset itself appears once, as the PREGAP of track 1: 150 frames, two seconds.
TEST(MakeCueSheetTest, ThreeTrackDiscByteForByte) {
  const std::vector<std::string> expected = {
      "PERFORMER \"Artist\"",  "TITLE \"Album\"",     "REM ID: 2a02bc03",    "REM Generated with Melvaro 1.2.0.0",
      "  TRACK 01 AUDIO",      "    TITLE \"One\"",   "    PREGAP 00:02:00", "    INDEX 01 00:00:00",
      "  TRACK 02 AUDIO",      "    TITLE \"Two\"",
      "    INDEX 01 03:46:50",  // 17150 - 150 = 17000 frames
      "  TRACK 03 AUDIO",      "    TITLE \"Three\"",
      "    INDEX 01 07:44:50",  // 35000 - 150 = 34850 frames
  };
  EXPECT_EQ(MakeCueSheet(ThreeTrackDisc()), expected);
}

TEST(MakeCueSheetTest, TitleAndTrackEdgeCases) {
  TFreeDBrecord record;
  record.Title = "AC/DC / Back in Black";
  EXPECT_THAT(MakeCueSheet(record),
              ElementsAre("PERFORMER \"AC\"", "TITLE \"DC\"", "REM ID: ", "REM Generated with Melvaro 1.2.0.0"));

  record.Title = "  No Slash Here ";
  // Tracks are numbered by position, so "12. Outro" becomes TRACK 03. The first four characters of
  // an entry count as its number and are dropped; "10" is shorter than that and gives an empty
  // title.
  record.Tracks = {"01. Intro", "02. ", "12. Outro", "10"};
  record.FrameOffsets = {0, 75, 4500};  // one offset short: it counts as 0
  record.DiscID = "0009E012";
  EXPECT_THAT(MakeCueSheet(record),
              ElementsAre("PERFORMER \"No Slash Here\"", "TITLE \"\"", "REM ID: 0009E012",
                          "REM Generated with Melvaro 1.2.0.0", "  TRACK 01 AUDIO", "    TITLE \"Intro\"",
                          "    PREGAP 00:00:00", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    TITLE \"\"",
                          "    INDEX 01 00:01:00", "  TRACK 03 AUDIO", "    TITLE \"Outro\"", "    INDEX 01 01:00:00",
                          "  TRACK 04 AUDIO", "    TITLE \"\"", "    INDEX 01 00:00:00"));
}

TEST(MakeCueSheetTest, NothingInATitleIsEscaped) {
  TFreeDBrecord record;
  record.Title = "Say \"Hi\" / \\Back\\";
  record.Tracks = {"01. \"Quoted\" \xc3\xa9t\xc3\xa9"};
  record.FrameOffsets = {150};
  std::vector<std::string> sheet = MakeCueSheet(record);
  // Four disc lines and four for the first track (number, title, pregap, index); the assert keeps
  // the indexing below in range.
  ASSERT_EQ(sheet.size(), 8u);
  EXPECT_EQ(sheet[0], "PERFORMER \"Say \"Hi\"\"");
  EXPECT_EQ(sheet[1], "TITLE \"\\Back\\\"");
  EXPECT_EQ(sheet[5], "    TITLE \"\"Quoted\" \xc3\xa9t\xc3\xa9\"");
}

// Blanks and control characters at the ends of both parts go. The literal with \x02 is cut before
// B, since B is a hex digit and would otherwise join the escape.
TEST(TitlePartsTest, SplitAtTheFirstSlash) {
  const struct {
    const char* title;
    const char* artist;
    const char* album;
  } cases[] = {
      {"Artist / Album", "Artist", "Album"},
      {"AC/DC / Back in Black", "AC", "DC"},
      {"No Slash", "No Slash", ""},
      {" A /B/ C", "A", "B"},
      {"\tA\x01 / \x02"
       "B \r",
       "A", "B"},
      {"Artist /", "Artist", ""},
      {"/ Album", "", "Album"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArtistOfTitle(c.title), c.artist) << c.title;
    EXPECT_EQ(AlbumOfTitle(c.title), c.album) << c.title;
  }
}

// Runs the sheets through Debian's cuetools (libcue), the way a CD burner or splitter reads them.
class CueToolsTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so Run can count on FindTool giving a path.
  void SetUp() override {
    for (const char* tool : {"cuebreakpoints", "cueprint"}) {
      if (FindTool(tool).empty()) GTEST_SKIP() << tool << " (package cuetools) is not installed";
    }
  }

  static std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return "";
  }

  struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
  };

  // Runs `tool` with `args` (already quoted for the shell) and collects its output.
  ToolRun Run(const std::string& tool, const std::string& args) {
    ToolRun run;
    const std::string out = dir_ + "/out.txt";
    const std::string err = dir_ + "/err.txt";
    const std::string command = "'" + FindTool(tool) + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A tool ended by a signal gives -1,
    // which fails the callers' check for 0.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ReadWholeFile(out, &run.out);
    ReadWholeFile(err, &run.err);
    return run;
  }

  // Writes the record's sheet and checks what libcue reads back: it parses, every break point
  // is a track's offset less the first track's offset, and the titles come back unchanged.
  void CheckSheet(const TFreeDBrecord& record) {
    const std::string path = dir_ + "/disc.cue";
    std::string error;
    ASSERT_TRUE(WriteLinesFile(path, MakeCueSheet(record), &error)) << error;
    const std::string quoted = "'" + path + "'";

    ToolRun breaks = Run("cuebreakpoints", quoted);
    ASSERT_EQ(breaks.status, 0) << breaks.err;
    // The sheet has no FILE line, which libcue only warns about.
    EXPECT_THAT(breaks.err, Not(HasSubstr("error")));
    // cuebreakpoints prints m:ss.ff for every track start but a start at 0 (the first track's).
    std::vector<std::string> expected;
    for (size_t t = 1; t < record.FrameOffsets.size(); ++t) {
      const int32_t frames = record.FrameOffsets[t] - record.FrameOffsets[0];
      const int32_t seconds = frames / 75;
      char text[32];
      snprintf(text, sizeof text, "%d:%02d.%02d", seconds / 60, seconds % 60, frames % 75);
      expected.push_back(text);
    }
    EXPECT_EQ(SplitTextLines(breaks.out), expected);

    // %N is the track count, %P the disc's performer, %T its title and %t a track's title. The
    // disc template prints once, ahead of the tracks, which sets the order of the wanted lines.
    ToolRun print = Run("cueprint", "-d '%N\\n%P\\n%T\\n' -t '%t\\n' " + quoted);
    ASSERT_EQ(print.status, 0) << print.err;
    std::vector<std::string> printed = SplitTextLines(print.out);
    std::vector<std::string> wanted = {std::to_string(record.Tracks.size()), ArtistOfTitle(record.Title),
                                       AlbumOfTitle(record.Title)};
    // Cuts off "01. ". substr throws when an entry has fewer than four characters, so records
    // given to CheckSheet need full entries.
    for (const std::string& entry : record.Tracks) wanted.push_back(entry.substr(4));
    EXPECT_EQ(printed, wanted);
  }

  // Must stay ahead of dir_: members are initialised in declaration order, and dir_ asks temp_ for
  // its path.
  testing::TempFolder temp_{"cue"};
  const std::string dir_ = temp_.Path();
};

TEST_F(CueToolsTest, ThreeTrackDiscParsesWithItsOffsets) {
  TFreeDBrecord record = ThreeTrackDisc();
  CheckSheet(record);
  record.Title = "AC/DC / Back in Black";
  CheckSheet(record);
  record.Title = "No Slash";
  CheckSheet(record);
}

TEST_F(CueToolsTest, SheetsOfTheRealRecordsParseWithTheirOffsets) {
  const std::string folder = testing::FixtureRecordPath("");
  const std::vector<std::string> files = ListFilesByExt(folder, ".*");
  // Without this, an empty fixture folder would pass with nothing checked.
  ASSERT_GE(files.size(), 13u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(testing::FixtureRecordPath(file), &text));
    TFreeDBrecord record;
    record.DiscID = file;
    ParseDiscRecord(SplitTextLines(text), &record);
    ASSERT_FALSE(record.Tracks.empty());
    CheckSheet(record);
  }
}

// The third start is 464184 - 150 = 464034 frames: 6187 seconds and 9 frames, so 103:07.09.
// Minutes must grow to three digits instead of rolling over into hours.
TEST_F(CueToolsTest, LongDiscTimesPastOneHundredMinutes) {
  TFreeDBrecord record;
  record.Title = "Long / Disc";
  record.Tracks = {"01. a", "02. b", "03. c"};
  record.FrameOffsets = {150, 4650, 450150 + 4500 * 3 + 75 * 7 + 9};
  CheckSheet(record);
}

}  // namespace
}  // namespace melvaro
