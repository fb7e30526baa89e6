/*
 * Checks how the text of a disc record becomes a TFreeDBrecord, and the small number, time and ID
 * helpers around it. The parser tests hand lines straight to ParseDiscRecord; the tests of the
 * reading functions put pages into a FakeRecordSource by category and disc ID and can look at its
 * log of reads afterwards. Parsing fills the record in steps: tracks are settled before frame
 * offsets are read, and track times come last, from the offsets and the disc length. Several tests
 * rest on that order, above all those where a bad number stops the parse halfway.
 */
#include "records/disc_info.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/fake_record_source.h"

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeRecordSource;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::JoinLf;
using namespace std::string_literals;

// A record text with its typical parts; lines 4 to 6 hold "#", a tab and a number, and the
// first DTITLE and second TTITLE1 lines end with a blank.
const std::vector<std::string> kWorkedExample = {
    "# xmcd",
    "#",
    "# Track frame offsets:",
    "#\t150",
    "#\t18325",
    "#\t35427",
    "#",
    "# Disc length: 700 seconds",
    "DISCID=2a02bc03",
    "DTITLE=Artist X / Album ",
    "DTITLE=Y",
    "DYEAR=1999",
    "TTITLE0=First",
    "TTITLE1=Second part one ",
    "TTITLE1=and two",
    "TTITLE2=Third",
    "EXTD=",
};

// Shared by the tests that deliver the same record with different line ends, so both must give
// identical fields. The blank in "Album Y" is the one ending the first DTITLE line; trimming lines
// before joining them would lose it.
void ExpectWorkedExample(const TFreeDBrecord& record) {
  EXPECT_EQ(record.Title, "Artist X / Album Y");
  EXPECT_EQ(record.Year, "1999");
  EXPECT_EQ(record.Length, 700);
  EXPECT_THAT(record.Tracks, ElementsAre("01. First", "02. Second part one and two", "03. Third"));
  EXPECT_THAT(record.FrameOffsets, ElementsAre(150, 18325, 35427));
  // 18325-150 = 18175 frames; 35427-18325 = 17102; 700*75-35427 = 17073.
  EXPECT_THAT(record.TrackTimes, ElementsAre("04:02:25", "03:48:02", "03:47:48"));
}

// Parses `lines` into a fresh record.
TFreeDBrecord Parse(const std::vector<std::string>& lines) {
  TFreeDBrecord record;
  ParseDiscRecord(lines, &record);
  return record;
}

TEST(GetDiscInfoTest, WorkedExample) {
  FakeRecordSource source;
  source.SetPage("rock", "2a02bc03", JoinLf(kWorkedExample));
  TFreeDBrecord record;
  record.Category = "rock";
  record.DiscID = "2a02bc03";
  std::vector<std::string> lines = {"stale line"};

  ASSERT_TRUE(GetDiscInfo(source, "rock", "2a02bc03", &lines, true, &record));

  EXPECT_EQ(lines, kWorkedExample);
  ExpectWorkedExample(record);
  EXPECT_EQ(record.Category, "rock");
  EXPECT_EQ(record.DiscID, "2a02bc03");
  ASSERT_EQ(source.reads.size(), 1u);
  EXPECT_EQ(source.reads[0].category, "rock");
  EXPECT_EQ(source.reads[0].disc_id, "2a02bc03");
  EXPECT_TRUE(source.reads[0].show_error_box);
}

TEST(GetDiscInfoTest, PageLineEndsOfAnyKindAndNulEndingTheText) {
  std::string page;
  const char* ends[] = {"\r\n", "\r", "\n"};
  // Line ends rotate by index: CRLF, CR, LF. No line of the example is empty, so a lone CR never
  // stands right before an LF, where the two would look like one CRLF.
  for (size_t i = 0; i < kWorkedExample.size(); ++i) page += kWorkedExample[i] + ends[i % 3];
  // The s suffix keeps the leading NUL in the string; as a plain literal it would append nothing.
  // If the text were not cut at the NUL, a further line would turn up in lines and fail the
  // comparison.
  page += "\0TTITLE3=after the end\r\n"s;
  FakeRecordSource source;
  source.SetPage("misc", "2a02bc03", page);
  TFreeDBrecord record;
  std::vector<std::string> lines;

  ASSERT_TRUE(GetDiscInfo(source, "misc", "2a02bc03", &lines, false, &record));

  EXPECT_EQ(lines, kWorkedExample);
  ExpectWorkedExample(record);
  EXPECT_FALSE(source.reads[0].show_error_box);
}

TEST(GetDiscInfoTest, FailedReadOrEmptyTextLeavesTheRecordUnchanged) {
  TFreeDBrecord before;
  before.Title = "Old / Title";
  before.Year = "1970";
  before.Length = 99;
  before.Tracks = {"01. Old"};
  before.TrackTimes = {"01:39:00"};
  before.FrameOffsets = {150};

  FakeRecordSource source;
  source.SetPage("rock", "00000001", "");
  source.SetPage("rock", "00000002", "\0DTITLE=x\n"s);
  // Pages that are no record: what a site answering with a redirect or an HTML page delivers.
  source.SetPage("rock", "00000003", "<html><body>Moved <a href=\"/\">here</a></body></html>\r\n");
  // Title, year and track lines are not enough: the only discid here is lower case and inside a
  // comment line. The conversion error test further down shows a text accepted with a DISCID= line
  // and no "# xmcd".
  source.SetPage("rock", "00000004", "DTITLE=Looks / Like\nDYEAR=1999\nTTITLE0=A record\n# discid=00000004\n");
  for (const char* id : {"0000000f", "00000001", "00000002", "00000003", "00000004"}) {
    TFreeDBrecord record = before;
    std::vector<std::string> lines = {"stale"};
    EXPECT_FALSE(GetDiscInfo(source, "rock", id, &lines, true, &record)) << id;
    // The caller's old lines are cleared even though the record is left alone.
    EXPECT_THAT(lines, IsEmpty()) << id;
    EXPECT_EQ(record.Title, before.Title) << id;
    EXPECT_EQ(record.Year, before.Year) << id;
    EXPECT_EQ(record.Length, before.Length) << id;
    EXPECT_EQ(record.Tracks, before.Tracks) << id;
    EXPECT_EQ(record.TrackTimes, before.TrackTimes) << id;
    EXPECT_EQ(record.FrameOffsets, before.FrameOffsets) << id;
  }
}

TEST(FindDiscByIDTest, PagesThatAreNoRecordFindNothing) {
  FakeRecordSource source;
  const std::vector<std::string> categories = {"blues", "jazz", "rock"};
  for (const std::string& category : categories) source.SetPage(category, "2a02bc03", "<html>Not here</html>");
  // Replaces the HTML page set for jazz in the loop. Blues is asked first and has no record, so
  // this also shows that the search goes on after a page it cannot use.
  source.SetPage("jazz", "2a02bc03", JoinLf(kWorkedExample));
  const TArrayFreeDBrecord found = FindDiscByID(source, categories, "2a02bc03");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Category, "jazz");
  EXPECT_EQ(found[0].Title, "Artist X / Album Y");
}

// The number in front of a title is the entry's position, not its index: TTITLE2 right after
// TTITLE0 becomes "02. C". An index equal to the current track's extends that title, a higher one
// starts a new entry and a lower one is dropped. In "02.  cntd" one blank belongs to the number
// and the other to the title.
TEST(ParseDiscRecordTest, TrackBlockRules) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> tracks;
  } cases[] = {
      {"two-digit indexes after eight tracks",
       {"TTITLE0=1", "TTITLE1=2", "TTITLE2=3", "TTITLE3=4", "TTITLE4=5", "TTITLE5=6", "TTITLE6=7", "TTITLE7=8",
        "TTITLE9=Nine", "TTITLE10=Ten"},
       {"01. 1", "02. 2", "03. 3", "04. 4", "05. 5", "06. 6", "07. 7", "08. 8", "09. Nine", "10. Ten"}},
      {"index that skips ahead adds one entry", {"TTITLE0=A", "TTITLE2=C"}, {"01. A", "02. C"}},
      {"continuation of an earlier track is dropped", {"TTITLE0=A", "TTITLE1=B", "TTITLE0=more"}, {"01. A", "02. B"}},
      {"continuation lines are joined with nothing between",
       {"TTITLE0=Neither One (Wants", "TTITLE0=)", "TTITLE1= cntd"},
       {"01. Neither One (Wants)", "02.  cntd"}},
      {"title with = in it", {"TTITLE0=x", "TTITLE3=a=b"}, {"01. x", "02. a=b"}},
      {"line without = gives an empty title", {"TTITLE0=x", "TTITLE1"}, {"01. x", "02. "}},
      {"index with blanks around it", {"TTITLE0=x", "TTITLE 1=y", "TTITLE2 =z"}, {"01. x", "02. y", "03. z"}},
      {"TTITLE lines before TTITLE0 are not tracks", {"TTITLE1=early", "TTITLE0=A"}, {"01. A"}},
      {"block ends at the first other line", {"TTITLE0=A", "EXTD=", "TTITLE1=B"}, {"01. A"}},
      {"a second block goes on counting", {"TTITLE0=A", "EXTD=", "TTITLE0=B"}, {"01. AB"}},
      {"negative index names no track", {"TTITLE-1 TTITLE0=x", "TTITLE0=A"}, {"01. A"}},
      {"no track block", {"DTITLE=a / b", "EXTD=x"}, {}},
  };
  for (const auto& c : cases) {
    TFreeDBrecord record = Parse(c.lines);
    EXPECT_EQ(record.Tracks, c.tracks) << c.name;
    // The three lists stay the same length even when the text has no offsets or no tracks, so one
    // index serves them all.
    EXPECT_EQ(record.TrackTimes.size(), c.tracks.size()) << c.name;
    EXPECT_EQ(record.FrameOffsets.size(), c.tracks.size()) << c.name;
  }
}

// The first line after the tracks is used up in finding the end of the block, so its DYEAR is
// lost, while the line after it is read as usual.
TEST(ParseDiscRecordTest, TheLineEndingTheTrackBlockIsNotExamined) {
  TFreeDBrecord record = Parse({"TTITLE0=A", "DYEAR=2001", "# Disc length: 60 seconds"});
  EXPECT_EQ(record.Year, "");
  EXPECT_EQ(record.Length, 60);
}

// The tag counts wherever it stands in a line, and only the tag itself is taken out. Neighbouring
// lines add up to one title; once another line comes between, the next DTITLE starts afresh.
TEST(ParseDiscRecordTest, TitleRules) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string title;
  } cases[] = {
      {"run of DTITLE lines joined with nothing between",
       {"DTITLE=Artist / Alb", "DTITLE=um", "DTITLE= Two"},
       "Artist / Album Two"},
      {"DTITLE as the last line", {"# xmcd", "DTITLE=Last / Line"}, "Last / Line"},
      {"every DTITLE= of a line is removed", {"DTITLE=a DTITLE=b"}, "a b"},
      {"text before the tag stays", {"x DTITLE=a"}, "x a"},
      {"a later DTITLE line after a gap replaces the title", {"DTITLE=first", "DYEAR=1", "DTITLE=second"}, "second"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.lines).Title, c.title) << c.name;
}

TEST(ParseDiscRecordTest, LengthAndYearRules) {
  // The title line comes after the length comment and holds "length" in another case.
  TFreeDBrecord record = Parse({"# Disc length: 700 seconds", "DTITLE=Artist / LENGTH of days"});
  // The title line counts as a length line too, because "length" is matched in any letter case. It
  // holds no number, so 0 replaces the 700 read before it.
  EXPECT_EQ(record.Length, 0);

  record = Parse({"# DISC LENGTH: 300 seconds", "# Disc length: 400 seconds"});
  EXPECT_EQ(record.Length, 400);

  record = Parse({"DYEAR=", "# Disc length: 5 seconds"});
  EXPECT_EQ(record.Year, "");
  // DYEAR does not stop this parser, unlike GetDiscLength, which ends its read there.
  EXPECT_EQ(record.Length, 5);

  // Fields without their line keep their values.
  record.Title = "kept";
  record.Year = "1984";
  record.Length = 77;
  ParseDiscRecord({"# xmcd", "EXTD="}, &record);
  EXPECT_EQ(record.Title, "kept");
  EXPECT_EQ(record.Year, "1984");
  EXPECT_EQ(record.Length, 77);
}

TEST(ParseDiscRecordTest, NoTrackFrameLineKeepsOffsetsAndTimesFollow) {
  TFreeDBrecord record = Parse({"# Disc length: 120 seconds", "TTITLE0=A", "TTITLE1=B", "TTITLE2=C"});
  EXPECT_THAT(record.FrameOffsets, ElementsAre(0, 0, 0));
  // With all offsets 0, a track followed by another lasts 0 frames, and the last one gets the
  // whole disc: 120 * 75 = 9000 frames, two minutes.
  EXPECT_THAT(record.TrackTimes, ElementsAre("00:00:00", "00:00:00", "02:00:00"));

  // A second read keeps the offsets of the first where there are still tracks.
  record.FrameOffsets = {150, 300, 450};
  ParseDiscRecord({"# Disc length: 10 seconds", "TTITLE0=A", "TTITLE1=B"}, &record);
  // The list is cut to the new track count, so 450 goes. The first time is then 300 - 150 = 150
  // frames, two seconds.
  EXPECT_THAT(record.FrameOffsets, ElementsAre(150, 300));
  EXPECT_THAT(record.TrackTimes, ElementsAre("00:02:00", "00:06:00"));  // 150; 750-300 = 450
}

TEST(ParseDiscRecordTest, OffsetRules) {
  // Any letter case of the header, blanks around the numbers, the first header only.
  TFreeDBrecord record = Parse({"# TRACK FRAME offsets:", "#   150 ", "# \t 225", "# track frame", "#\t999",
                                "# Disc length: 4 seconds", "TTITLE0=A", "TTITLE1=B"});
  // Just as many offset lines are read as there are tracks, here two, so the second header and 999
  // are not touched. The limit matters in ordinary records, where a bare "#" follows the offsets
  // and would raise a ConversionError if it were read as a number.
  EXPECT_THAT(record.FrameOffsets, ElementsAre(150, 225));
  EXPECT_THAT(record.TrackTimes, ElementsAre("00:01:00", "00:01:00"));  // 75; 300-225 = 75

  // The text ends inside the offsets: the rest stay 0.
  record = Parse({"TTITLE0=A", "TTITLE1=B", "TTITLE2=C", "", "# Track frame offsets:", "#\t150"});
  EXPECT_THAT(record.FrameOffsets, ElementsAre(150, 0, 0));
}

TEST(ParseDiscRecordTest, AbsurdOffsetsWrapInsteadOfOverflowing) {
  // Signed overflow is undefined in C++, so the parser's differences and the product with 75 must
  // be formed in a way that wraps. These limits make all three calculations go out of range.
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  TFreeDBrecord record = Parse({"# Track frame offsets:", "#" + std::to_string(max), "#" + std::to_string(min),
                                "# Disc length: 2147483647 seconds", "TTITLE0=A", "TTITLE1=B"});
  ASSERT_THAT(record.FrameOffsets, ElementsAre(max, min));
  // min - max wraps to 1; 2147483647 * 75 wraps to 2147483573, minus min wraps to -75.
  EXPECT_THAT(record.TrackTimes, ElementsAre("00:00:01", "00:-1:00"));
}

TEST(ParseDiscRecordTest, ConversionErrorsLeaveTheRecordPartlyFilled) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    const char* bad_text;
    size_t tracks;
  } cases[] = {
      {"track index not a number", {"DTITLE=T", "TTITLE0=A", "TTITLEX=B", "TTITLE1=C"}, "'X'", 1},
      {"line too short for an index", {"DTITLE=T", "TTITLE0=A", "TTITLE"}, "''", 1},
      {"frame offset not a number",
       {"DTITLE=T", "# Track frame offsets:", "#\t150", "#\t1x", "TTITLE0=A", "TTITLE1=B"},
       "'1x'",
       2},
      {"empty offset line within the tracks",
       {"DTITLE=T", "# Track frame offsets:", "#\t150", "#", "TTITLE0=A", "TTITLE1=B"},
       "''",
       2},
  };
  for (const auto& c : cases) {
    TFreeDBrecord record;
    // Stays as it is in every case, which shows that times are not touched until all numbers have
    // been converted.
    record.TrackTimes = {"untouched"};
    try {
      ParseDiscRecord(c.lines, &record);
      ADD_FAILURE() << c.name << ": no ConversionError";
    } catch (const ConversionError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.bad_text)) << c.name;
      EXPECT_THAT(e.what(), HasSubstr("not a valid integer")) << c.name;
    }
    EXPECT_EQ(record.Title, "T") << c.name;
    // A bad track index stops the parse at once, so "A" is kept and TTITLE1=C is never reached. A
    // bad offset shows up only after the track block is done, so both tracks are there although
    // the offset lines come first in the text.
    EXPECT_EQ(record.Tracks.size(), c.tracks) << c.name;
    EXPECT_THAT(record.TrackTimes, ElementsAre("untouched")) << c.name;
  }
}

TEST(GetDiscInfoTest, ConversionErrorReachesTheCallerWithTheLinesKept) {
  const std::vector<std::string> text = {"DISCID=12345678", "DTITLE=T", "TTITLE0=A", "TTITLEz=B"};
  FakeRecordSource source;
  source.SetPage("jazz", "12345678", JoinLf(text));
  TFreeDBrecord record;
  std::vector<std::string> lines;
  // The lines are handed over before parsing starts and the error is not caught on the way, so the
  // caller can still show the text that failed.
  EXPECT_THROW(GetDiscInfo(source, "jazz", "12345678", &lines, true, &record), ConversionError);
  EXPECT_EQ(lines, text);
  EXPECT_EQ(record.Title, "T");
}

TEST(GetDiscLengthTest, ReadsYearAndLength) {
  FakeRecordSource source;
  source.SetPage("rock", "00000001", JoinLf(kWorkedExample));
  source.SetPage("rock", "00000002", JoinLf({"DTITLE=x", "DYEAR=2001", "# Disc length: 300 seconds"}));
  source.SetPage("rock", "00000003", JoinLf({"# Disc length: 300 seconds", "DTITLE=x"}));

  TFreeDBrecord record;
  record.Title = "Kept / Title";
  // Takes year and length only; the title set before the call and the empty track list must come
  // through unchanged.
  ASSERT_TRUE(GetDiscLength(source, "rock", "00000001", &record));
  EXPECT_EQ(record.Year, "1999");
  EXPECT_EQ(record.Length, 700);
  EXPECT_EQ(record.Title, "Kept / Title");
  EXPECT_THAT(record.Tracks, IsEmpty());

  // DYEAR before the length comment ends the read: the length stays as it was.
  record = TFreeDBrecord();
  record.Length = 42;
  // The result tells whether a DYEAR line was found, not whether the length was: here it is true
  // with the old 42 still in place.
  ASSERT_TRUE(GetDiscLength(source, "rock", "00000002", &record));
  EXPECT_EQ(record.Year, "2001");
  EXPECT_EQ(record.Length, 42);

  // No DYEAR line: false, but the length was read all the same.
  record = TFreeDBrecord();
  EXPECT_FALSE(GetDiscLength(source, "rock", "00000003", &record));
  EXPECT_EQ(record.Length, 300);

  // A failed read; no read ever asks for an error box.
  record = TFreeDBrecord();
  record.Length = 42;
  EXPECT_FALSE(GetDiscLength(source, "rock", "ffffffff", &record));
  EXPECT_EQ(record.Length, 42);
  ASSERT_EQ(source.reads.size(), 4u);
  for (const auto& read : source.reads) EXPECT_FALSE(read.show_error_box);
}

TEST(FirstNumberOfTest, FirstWholeNumberWord) {
  const struct {
    const char* line;
    int32_t value;
  } cases[] = {
      {"# Disc length: 700 seconds", 700},
      {"# Disc length:   2000 seconds", 2000},
      {"12 34", 12},
      {"no number here", 0},
      {"", 0},
      {"x -5 y", -5},
      {"+7", 7},
      {"1.5 99999999999 3", 3},     // neither a fraction nor an overflowing number counts
      {"\t42\t", 42},               // blanks and control characters at the ends go
      {"length:\t700 seconds", 0},  // a tab does not cut words
  };
  for (const auto& c : cases) EXPECT_EQ(FirstNumberOf(c.line), c.value) << c.line;
}

// 17073 frames are 227 seconds and 48 frames, and 227 seconds are 3:47. Two digits are a least
// width, so minutes may run longer. C++ division rounds towards zero, so each part of a negative
// count carries its own sign: -4575 is -61 seconds, hence -1 minute and -1 second.
TEST(FramesToMSFTest, MinutesSecondsFrames) {
  const struct {
    int32_t frames;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},   {4500, "01:00:00"},  {450000, "100:00:00"},
      {150, "00:02:00"}, {17073, "03:47:48"}, {74, "00:00:74"},
      {-1, "00:00:-1"},  {-4575, "-1:-1:00"}, {std::numeric_limits<int32_t>::max(), "477218:35:22"},
  };
  for (const auto& c : cases) EXPECT_EQ(FramesToMSF(c.frames), c.text) << c.frames;
}

// Seconds have two digits either way; the flag pads minutes alone. Minutes do not turn into hours:
// 6000 seconds give 100:00.
TEST(SecondsToMinSecTest, PaddingOfMinutes) {
  const struct {
    int32_t seconds;
    const char* plain;
    const char* padded;
  } cases[] = {
      {65, "1:05", "01:05"},  {6000, "100:00", "100:00"}, {0, "0:00", "00:00"},
      {599, "9:59", "09:59"}, {600, "10:00", "10:00"},    {3467, "57:47", "57:47"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondsToMinSec(c.seconds, false), c.plain) << c.seconds;
    EXPECT_EQ(SecondsToMinSec(c.seconds, true), c.padded) << c.seconds;
  }
}

// Both letter cases pass. The last entry has eight characters but starts with a blank, so the text
// is not trimmed before the check.
TEST(IsValidDiscIDTest, EightHexDigits) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"7A0B5C0D", true},  {"7a0b5c0d", true}, {"0009e012", true},   {"7a0b5c0", false},
      {"7a0b5c0g", false}, {"", false},        {"7a0b5c0d0", false}, {" 7a0b5c0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDiscID(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace melvaro
