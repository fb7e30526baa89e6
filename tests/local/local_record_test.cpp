/*
 * Tests looking up one disc record in a folder of category folders, whose files are named after
 * the range of ID starts they hold. The fixture writes four such files under rock, with titles
 * that name their file, so a title read back tells which file the lookup chose. Tests then add or
 * replace files and compare the returned lines, which begin after the record's start line. The
 * later tests stand outside the fixture: one compares two ways of calling the lookup, the other
 * passes a record on to the disc info parser.
 */
#include "local/local_record.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/text.h"
#include "local/file_halves.h"
#include "local_test_support.h"
#include "records/disc_info.h"
#include "support/fixture_records.h"

namespace melvaro {
namespace {

using testing::ReadBytes;
using testing::Record;
using testing::TempFolder;
using testing::TestData;

// The lines a lookup should return for such a record. The start line is cut off as 10 bytes of
// key, the ID and 2 bytes of line end, which makes 20 bytes for an eight-character ID.
std::vector<std::string> RecordLines(const std::string& id, const std::string& title) {
  return SplitTextLines(Record(id, {title}).substr(std::string("#FILENAME=").size() + id.size() + 2));
}

// The ranges leave a gap between 2f and f0. googletest builds a new fixture for each test, so
// files that a test adds or overwrites don't reach the next one.
class RecordLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds one record whose title names the file.
    for (const char* name : {"00to0f", "10to1f", "20to2f", "f0toff"}) {
      std::string first(name, 2);
      dir_.Write(std::string("rock/") + name,
                 Record(first + "000001", {std::string("File ") + name}) + Record(first + "0000ff", {"Second"}));
    }
  }
  // An absent record and a record without a title come back as different texts, so an expected
  // (none) can't be met by a record that merely lacks its DTITLE line.
  std::string Title(std::string_view category, std::string_view id) {
    std::vector<std::string> lines = ReadLocalRecord(dir_.Path(), category, id);
    for (const std::string& line : lines) {
      if (line.rfind("DTITLE=", 0) == 0) return line.substr(7);
    }
    return lines.empty() ? "(none)" : "(no title)";
  }
  TempFolder dir_;
};

TEST_F(RecordLookupTest, FileChoiceFromTheNamesAlone) {
  // A disc that is not in the file chosen is not found, even if another file holds it.
  dir_.Write("rock/00to0f", Record("00000001", {"File 00to0f"}) + Record("0a000001", {"0a in 00"}) +
                                Record("1f000001", {"1f in the wrong file"}));
  // 1f000001 now stands in two files under different titles, so the answer shows which one was
  // read.
  dir_.Write("rock/10to1f", Record("10000001", {"File 10to1f"}) + Record("1f000001", {"1f in 10"}));
  EXPECT_EQ(Title("rock", "0a000001"), "0a in 00");
  EXPECT_EQ(Title("rock", "10000001"), "File 10to1f");
  EXPECT_EQ(Title("rock", "1f000001"), "1f in 10");
  EXPECT_EQ(Title("rock", "f0000001"), "File f0toff");
  EXPECT_EQ(Title("rock", "ff000001"), "(none)");  // reads f0toff, which does not hold it
}

TEST_F(RecordLookupTest, EdgesOfTheFileWalk) {
  TempFolder other;
  other.Write("jazz/10to7f", Record("10000001", {"Ten"}));
  other.Write("jazz/80toff", Record("ff000001", {"Last"}));
  EXPECT_TRUE(ReadLocalRecord(other.Path(), "jazz", "05000001").empty());  // below the first file
  // Index 4 is the DTITLE line of Record's text, counted from the line after the start line.
  EXPECT_EQ(ReadLocalRecord(other.Path(), "jazz", "ff000001")[4], "DTITLE=Last");
  // Names whose first characters are no hex digits count those as 0.
  other.Write("misc/0zto7f", Record("05000001", {"Zero start"}));
  // 8z counts as 80 and 0z as 00, so 85 belongs here and 05 to the file before.
  other.Write("misc/8ztoff", Record("85000001", {"Eighty"}));
  EXPECT_EQ(ReadLocalRecord(other.Path(), "misc", "05000001")[4], "DTITLE=Zero start");
  EXPECT_EQ(ReadLocalRecord(other.Path(), "misc", "85000001")[4], "DTITLE=Eighty");
  other.MakeFolder("empty");
  EXPECT_TRUE(ReadLocalRecord(other.Path(), "empty", "05000001").empty());
  EXPECT_TRUE(ReadLocalRecord(other.Path(), "missing", "05000001").empty());
}

TEST_F(RecordLookupTest, IdsMatchInEitherCase) {
  dir_.Write("rock/a0toaf", Record("a0b1c2d3", {"Lower in file"}) + Record("A0B1C2D4", {"Upper in file"}));
  EXPECT_EQ(Title("rock", "A0B1C2D3"), "Lower in file");
  EXPECT_EQ(Title("rock", "a0b1c2d4"), "Upper in file");
  EXPECT_EQ(Title("rock", "a0B1c2D4"), "Upper in file");
}

TEST_F(RecordLookupTest, ReturnedLinesRunToTheNextStartOrTheEnd) {
  // The line with x shows that starting and ending a record follow different rules: a line with
  // the key ends a record in either letter case and even if it doesn't begin with #, though such a
  // line can't start one. Blank lines and the line of two spaces belong to the record and are
  // kept.
  std::string data =
      "#FILENAME=30000001\r\n# first comment\r\n\r\nDTITLE=A / B\r\n  \r\n"
      "x #filename=ffffffff\r\nnot reached\r\n"
      "#FILENAME=30000002\r\n# other\r\nlast line";
  dir_.Write("rock/30to3f", data);
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "30000001"),
            (std::vector<std::string>{"# first comment", "", "DTITLE=A / B", "  "}));
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "30000002"), (std::vector<std::string>{"# other", "last line"}));
  // A start line must begin with "#"; the key may sit anywhere in it.
  dir_.Write("rock/30to3f", "x#FILENAME=30000001\r\nno\r\n# #FILENAME=30000001 here\r\nyes\r\n");
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "30000001"), (std::vector<std::string>{"yes"}));
  // Only the first record with the ID counts; a start on the last line gives no lines.
  dir_.Write("rock/30to3f", "#FILENAME=30000001\r\none\r\n#FILENAME=30000001\r\ntwo\r\n#FILENAME=30000003");
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "30000001"), (std::vector<std::string>{"one"}));
  // The record is there but has no lines, so the result is the same as for an ID that isn't found.
  EXPECT_TRUE(ReadLocalRecord(dir_.Path(), "rock", "30000003").empty());
  // LF-only and CR-only files read the same.
  dir_.Write("rock/30to3f", "#FILENAME=30000001\none\rtwo\n#FILENAME=30000002\n");
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "30000001"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(RecordLookupTest, TwoCallsGiveIndependentEqualLists) {
  std::vector<std::string> first = ReadLocalRecord(dir_.Path(), "rock", "10000001");
  std::vector<std::string> second = ReadLocalRecord(dir_.Path(), "rock", "10000001");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, RecordLines("10000001", "File 10to1f"));
  first[0] = "changed";
  EXPECT_NE(first, second);
}

TEST_F(RecordLookupTest, CategoryMustBeAPlainName) {
  // A category from outside never leads out of the database folder.
  TempFolder outside;
  outside.Write("escape/10to1f", Record("10000001", {"Outside"}));
  const std::string up = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/escape";
  ASSERT_EQ(symlink(outside.Path("escape").c_str(), dir_.Path("link").c_str()), 0);
  // This lookup has to succeed: it shows that the outside record can be read, so the empty results
  // below come from the form of the category and not from missing data.
  EXPECT_FALSE(ReadLocalRecord(dir_.Path(), "link", "10000001").empty());  // a plain name is used
  for (const std::string& bad :
       {up, outside.Path("escape"), std::string("rock/.."), std::string("."), std::string(".."), std::string("")}) {
    EXPECT_TRUE(ReadLocalRecord(dir_.Path(), bad, "10000001").empty()) << bad;
  }
}

TEST_F(RecordLookupTest, UnreadableFileGivesNothing) {
  TempFolder other;
  std::filesystem::create_directories(other.Path("jazz"));
  // On Linux this file opens, but a read at its start fails because no memory is mapped at address
  // 0. The failed read must end in an empty list.
  ASSERT_EQ(symlink("/proc/self/mem", other.Path("jazz/00to0f").c_str()), 0);
  EXPECT_TRUE(ReadLocalRecord(other.Path(), "jazz", "00000001").empty());
}

TEST_F(RecordLookupTest, NonHexIdTakesThePlainScan) {
  // The ID is short and mostly not hex, yet it is still looked for in 00to0f. Its letter matches
  // in either case: X finds x, and the start line for Y ends the record.
  dir_.Write("rock/00to0f", "#FILENAME=0~!x\r\nodd\r\n#FILENAME=0~!Y\r\n");
  EXPECT_EQ(ReadLocalRecord(dir_.Path(), "rock", "0~!X"), (std::vector<std::string>{"odd"}));
}

TEST(RecordHalvesTest, TwoHalvesGiveTheLinesOfTheWholeScan) {
  // CR LF, lone CR and LF line ends, a line longer than the window, a NUL that ends the text, and
  // a last line without a line end; the records in the first and in the second half.
  TempFolder dir;
  const std::string data = Record("00000001", {"First"}) + "#FILENAME=00000002\rDISCID=00000002\rDTITLE=Lone CR / " +
                           std::string(300, 'x') + "\r#FILENAME=00000003\nDTITLE=LF only\n" +
                           Record("00000004", {"Before the NUL"}) + std::string(1, '\0') +
                           Record("00000005", {"Behind the NUL"});
  dir.Write("rock/00to0f", data);
  dir.Write("jazz/00to0f", Record("00000001", {"Only"}) + "#FILENAME=00000002\r\nDTITLE=No line end");
  struct Lookup {
    const char* category;
    const char* id;
  } lookups[] = {{"rock", "00000001"}, {"rock", "00000002"}, {"rock", "00000003"}, {"rock", "00000004"},
                 {"rock", "00000005"}, {"rock", "00000006"}, {"jazz", "00000001"}, {"jazz", "00000002"}};
  // The results without a fourth argument are the reference. Three checks pin down the hard ones
  // before the loop asks for the same records with 1 as that argument. ID 00000006 is in no file,
  // so both ways must come back empty for it.
  std::vector<std::vector<std::string>> windowed;
  for (const Lookup& l : lookups) windowed.push_back(ReadLocalRecord(dir.Path(), l.category, l.id));
  EXPECT_EQ(windowed[1].back(), "DTITLE=Lone CR / " + std::string(300, 'x'));
  EXPECT_TRUE(windowed[4].empty());  // behind the NUL
  EXPECT_EQ(windowed[7], (std::vector<std::string>{"DTITLE=No line end"}));
  for (size_t i = 0; i < std::size(lookups); ++i) {
    EXPECT_EQ(ReadLocalRecord(dir.Path(), lookups[i].category, lookups[i].id, 1), windowed[i])
        << lookups[i].category << " " << lookups[i].id;
  }
}

TEST(LocalRecordSourceTest, FeedsTheRecordParser) {
  TempFolder dir;
  dir.Write("misc/70to7f", "#FILENAME=7908090a\r\n" + testing::ReadFixtureRecord("alrs_7908090a") +
                               "#FILENAME=790809ff\r\nDTITLE=Other\r\n");
  std::string path = dir.Path();
  // The lambda holds path by reference, so the assignment further down changes the folder for this
  // same source.
  LocalRecordSource source([&] { return path; });
  std::vector<std::string> lines;
  TFreeDBrecord record;
  ASSERT_TRUE(GetDiscInfo(source, "misc", "7908090A", &lines, true, &record));
  EXPECT_EQ(record.Title, "Gladys Knight & The Pips / All The Greatest Hits");
  EXPECT_EQ(record.Length, 2059);
  EXPECT_EQ(record.Tracks.size(), 10u);
  EXPECT_EQ(lines, SplitTextLines(testing::ReadFixtureRecord("alrs_7908090a")));

  // lines still holds the record from above, so a failed read has to clear it.
  EXPECT_FALSE(source.ReadRecord("misc", "79080900", false, &lines));
  EXPECT_TRUE(lines.empty());
  path = dir.Path("elsewhere");  // the folder is asked for at each read
  EXPECT_FALSE(source.ReadRecord("misc", "7908090a", false, &lines));
}

}  // namespace
}  // namespace melvaro
