/*
 * Tests the making of M.V.R. index files, from the parsing of one data text up to whole builds in
 * a temporary folder. The parser is checked with fixed examples, against a plain line-by-line
 * version of its rules, and through a reader that takes the file in small windows. A build goes
 * through StartBuild, ImportaTutto and FinishBuild in that order on one IndexBuilder, with the
 * message boxes scripted and recorded. The later tests begin with an existing index and check
 * which files are replaced, removed or left alone when a build is cancelled, interrupted or fails
 * to write.
 */
#include "local/index_builder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/format.h"
#include "core/text.h"
#include "local/data_file_import.h"
#include "local/database.h"
#include "local_test_support.h"
#include "records/disc_info.h"
#include "support/file_size_limit.h"
#include "support/fixture_records.h"
#include "support/scripted_boxes.h"

namespace melvaro {
namespace {

using testing::CrLf;
using testing::ReadBytes;
using testing::Record;
using testing::TempFolder;
using testing::TestData;

// For cases that compare the entries alone; the record count and the flags of the result are
// dropped.
std::string Entries(const std::string& data) {
  std::string out;
  ImportDataText(data, &out);
  return out;
}

TEST(RemoveFirstTest, DeletesOnlyTheFirstOccurrence) {
  struct Case {
    std::string_view text, key, want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"#FILENAME=4f08a217", "#FILENAME=", "4f08a217"},
           {"x#FILENAME=a#FILENAME=b", "#FILENAME=", "xa#FILENAME=b"},
           {"Artist DTITLE=/ Album", "DTITLE=", "Artist / Album"},
           {"DTITLE=", "DTITLE=", ""},
           {"no key here", "DTITLE=", "no key here"},
           {"", "DTITLE=", ""},
       }) {
    // The buffer begins with other text, which must not turn up in the result.
    std::string room = "left over";
    EXPECT_EQ(RemoveFirst(c.text, c.key, &room), c.want) << c.text;
  }
}

TEST(ImportDataTest, WorkedExample) {
  std::string data =
      "#FILENAME=4f08a217\r\n# xmcd\r\n#\r\nDISCID=4f08a217\r\n"
      "DTITLE=Harbour Lights / Evening Tides, Part One\r\nDYEAR=1987\r\nDGENRE=Jazz\r\n"
      "TTITLE0=Low Water\r\n";
  std::string out;
  ImportFileResult result = ImportDataText(data, &out);
  // The id comes from the #FILENAME line and the title is split at its slash. The comma stays in
  // the album, and year, genre and track lines add nothing.
  EXPECT_EQ(out, CrLf({"#4f08a217", "Harbour Lights", "Evening Tides, Part One"}));
  EXPECT_EQ(result.records, 1);
  EXPECT_FALSE(result.truncated);
  EXPECT_TRUE(result.readable);
}

// The first slash divides artist from album and the blanks around it go, so "A / B / C" gives "A"
// and "B / C"; without a slash the whole title is the album and the artist line stays empty. Title
// lines that follow each other are joined with nothing between them, which lets a word or the
// slash fall on either side of a break. An id needs exactly eight hex digits, keeps its case and
// may have blanks around it; a record with a bad id gives no entry.
TEST(ImportDataTest, TitlesAndIds) {
  struct Case {
    const char* what;
    std::string data;
    std::string entries;
  } cases[] = {
      {"no slash", Record("0a0b0c0d", {"Evening Tides"}), CrLf({"#0a0b0c0d", "", "Evening Tides"})},
      {"no spaces around slash", Record("0a0b0c0d", {"Artist/Album"}), CrLf({"#0a0b0c0d", "Artist", "Album"})},
      {"leading slash", Record("0a0b0c0d", {"/Album"}), CrLf({"#0a0b0c0d", "", "Album"})},
      {"two slashes", Record("0a0b0c0d", {"A / B / C"}), CrLf({"#0a0b0c0d", "A", "B / C"})},
      {"title over three lines", Record("0a0b0c0d", {"Long Art", "ist / Long Al", "bum"}),
       CrLf({"#0a0b0c0d", "Long Artist", "Long Album"})},
      {"upper-case id kept", Record("4F08A217", {"X / Y"}), CrLf({"#4F08A217", "X", "Y"})},
      {"id with a ninth character", Record("4f08a2170", {"X / Y"}), ""},
      {"id too short", Record("4f08a21", {"X / Y"}), ""},
      {"blanks around the id", "#FILENAME=  4f08a217\t\r\nDISCID=4f08a217\r\nDTITLE=X / Y\r\nDYEAR=\r\nDGENRE=\r\n",
       CrLf({"#4f08a217", "X", "Y"})},
      {"start mark after blanks", "  #FILENAME=4f08a217\r\nDISCID=x\r\nDTITLE=X / Y\r\nDYEAR=\r\nDGENRE=\r\n",
       CrLf({"#4f08a217", "X", "Y"})},
      {"start mark after text", "junk #FILENAME=4f08a217\r\nDISCID=x\r\nDTITLE=X / Y\r\nDYEAR=\r\nDGENRE=\r\n", ""},
      {"lower-case mark is no start", "#filename=4f08a217\r\nDISCID=x\r\nDTITLE=X / Y\r\nDYEAR=\r\nDGENRE=\r\n", ""},
      {"title line without DTITLE=", "#FILENAME=4f08a217\r\nDISCID=x\r\nNOT A TITLE\r\nDYEAR=\r\nDGENRE=\r\n",
       CrLf({"#4f08a217", "", "NOT A TITLE"})},
      {"LF only", Record("0a0b0c0d", {"A / B"}, "\n"), CrLf({"#0a0b0c0d", "A", "B"})},
      {"CR only", Record("0a0b0c0d", {"A / B"}, "\r"), CrLf({"#0a0b0c0d", "A", "B"})},
      {"NUL ends the text", Record("0a0b0c0d", {"A / B"}) + std::string("\0", 1) + Record("1a0b0c0d", {"C / D"}),
       CrLf({"#0a0b0c0d", "A", "B"})},
      {"two records", Record("0a0b0c0d", {"A / B"}) + Record("1a0b0c0d", {"C / D"}),
       CrLf({"#0a0b0c0d", "A", "B", "#1a0b0c0d", "C", "D"})},
  };
  for (const Case& c : cases) EXPECT_EQ(Entries(c.data), c.entries) << c.what;
}

TEST(ImportDataTest, InvalidStartLineIsSteppedOverAlone) {
  // The invalid start does not skip its record's lines: the next line is looked at.
  std::string data = "#FILENAME=nothex!!\r\n" + Record("0a0b0c0d", {"A / B"});
  // The bad id does have eight characters, so its length alone would not rule it out.
  EXPECT_EQ(Entries(data), CrLf({"#0a0b0c0d", "A", "B"}));
}

TEST(ImportDataTest, TheLineAfterGenreIsNotLookedAt) {
  // The search for the next start resumes two lines after the genre line.
  std::string tight = "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=A / B\r\nDYEAR=\r\nDGENRE=\r\n";
  // The second record's start line stands directly behind the genre line and is stepped over. Its
  // other lines then belong to no record, and the whole record is missing from the entries.
  EXPECT_EQ(Entries(tight + Record("1a0b0c0d", {"C / D"})), CrLf({"#0a0b0c0d", "A", "B"}));
  // One track line in between takes the skipped place, and the second record is found.
  EXPECT_EQ(Entries(tight + "TTITLE0=x\r\n" + Record("1a0b0c0d", {"C / D"})),
            CrLf({"#0a0b0c0d", "A", "B", "#1a0b0c0d", "C", "D"}));
}

TEST(ImportDataTest, StartLineOnTheLastLineIsNotLookedAt) {
  std::string data = Record("0a0b0c0d", {"A / B"}) + "#FILENAME=1a0b0c0d";
  std::string out;
  ImportFileResult result = ImportDataText(data, &out);
  EXPECT_EQ(out, CrLf({"#0a0b0c0d", "A", "B"}));
  // A start mark on the last line does not open a record, so nothing counts as cut short.
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(Entries(Record("0a0b0c0d", {"A / B"}) + "#FILENAME=1a0b0c0d\r\n"), CrLf({"#0a0b0c0d", "A", "B"}));
}

TEST(ImportDataTest, RecordCutShortIsLeftOutAndReported) {
  const std::string good = Record("0a0b0c0d", {"A / B"});
  // Each text stops at a later point of the second record: before the identity line, the title
  // line, the year line and the genre line. The complete record in front has to survive in all
  // four.
  const std::string cuts[] = {
      "#FILENAME=1a0b0c0d\r\n# no identity line\r\n",
      "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\n",
      "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=C / D\r\n",
      "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=C / D\r\nDTITLE=more\r\nDYEAR=2000",
  };
  for (const std::string& cut : cuts) {
    std::string out;
    ImportFileResult result = ImportDataText(good + cut, &out);
    EXPECT_EQ(out, CrLf({"#0a0b0c0d", "A", "B"})) << cut;
    EXPECT_EQ(result.records, 1) << cut;
    EXPECT_TRUE(result.truncated) << cut;
  }
  // The genre line as the very last line completes the record.
  std::string out;
  ImportFileResult result =
      ImportDataText(good + "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=C / D\r\nDYEAR=\r\nDGENRE=", &out);
  EXPECT_EQ(result.records, 2);
  EXPECT_FALSE(result.truncated);
}

TEST(ImportDataTest, RealRecords) {
  struct Case {
    const char* file;
    const char* id;
    std::string entry;
  } cases[] = {
      {"alrs_7908090a", "7908090a", CrLf({"#7908090a", "Gladys Knight & The Pips", "All The Greatest Hits"})},
      {"joske_gnudb_940c700b_rammstein", "940c700b", CrLf({"#940c700b", "Rammstein+Sixtynine", "(black) Mutter"})},
      {"peik_9c0eac0c.txt", "9c0eac0c", CrLf({"#9c0eac0c", "Mozart", "The Classics: Mozart"})},
      {"fisksmk_0009e012", "0009e012", CrLf({"#0009e012", "Johnny Cash", "1958 - The Fabulous Johnny Cash"})},
  };
  std::string data;
  std::string expected;
  for (const Case& c : cases) {
    // Each fixture record gets a start line ending in LF, and all go into one text, so the parser
    // also has to find its way from one real record to the next.
    data += "#FILENAME=" + std::string(c.id) + "\n" + testing::ReadFixtureRecord(c.file);
    expected += c.entry;
  }
  EXPECT_EQ(Entries(data), expected);
}

// Random data file text made of record-like lines with every kind of line end.
std::string RandomDataText(std::mt19937& random) {
  // The mix holds valid and invalid start marks, keys in the middle of a line, a title line with
  // an empty value, comments and bytes outside ASCII. Drawn at random they form whole records,
  // broken ones and records that run into each other.
  static const std::vector<std::string> lines = {"#FILENAME=0a0b0c0d",
                                                 "#FILENAME=ABCDEF01",
                                                 "#FILENAME=zz",
                                                 "x#FILENAME=0a0b0c0d",
                                                 "#FILENAME=0a0b0c0d0",
                                                 "DISCID=0a0b0c0d",
                                                 "DTITLE=Art / Alb",
                                                 "DTITLE=more",
                                                 "DTITLE=",
                                                 "DYEAR=1999",
                                                 "DGENRE=Jazz",
                                                 "TTITLE0=t",
                                                 "# comment",
                                                 "",
                                                 "#",
                                                 "DTITLE=A/B/C",
                                                 "  DISCID=  ",
                                                 "#FILENAME",
                                                 "DTITLE=\xe9\xc3\xa9",
                                                 "##FILENAME=0a0b0c0d",
                                                 "# a=b",
                                                 "old DISCID=x",
                                                 "TTITLE1=No. #9 = #FILENAM",
                                                 "DISCID"};
  // CRLF stands three times in the list, so it is drawn for about three line ends in five.
  static const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
  std::string text;
  const int count = static_cast<int>(random() % 60);
  for (int i = 0; i < count; ++i) {
    text += lines[random() % lines.size()];
    // The last line goes without a line end in about half of the texts, which covers records that
    // finish exactly at the end of the data.
    if (i + 1 < count || random() % 2 == 0) text += ends[random() % ends.size()];
  }
  // About one text in fifteen gets a NUL. The + 1 lets it fall behind the last byte and keeps the
  // modulo from dividing by zero when the text is empty.
  if (random() % 15 == 0) text.insert(random() % (text.size() + 1), 1, '\0');
  return text;
}

// The entries of a data file text, found by the builder's rules taken a line at a time.
ImportFileResult ImportLineByLine(std::string_view text, std::string* out) {
  const std::vector<std::string> lines = SplitTextLines(text);
  auto holds = [](const std::string& line, std::string_view key) { return line.find(key) != std::string::npos; };
  auto less_key = [](const std::string& line, std::string_view key) {
    // Takes out the first occurrence of the key wherever it stands and keeps the text before it,
    // so "old DISCID=x" without "DISCID=" is "old x".
    std::string copy = line;
    if (size_t at = copy.find(key); at != std::string::npos) copy.erase(at, key.size());
    return copy;
  };
  ImportFileResult result;
  size_t i = 0;
  while (i + 1 < lines.size()) {  // the last line is never a record start
    // Text in front of the mark stays in the id: "x#FILENAME=0a0b0c0d" becomes "x0a0b0c0d", which
    // has nine characters and is no valid id. Blanks around it are trimmed, so an indented mark
    // still counts.
    const std::string id = std::string(TrimBlanks(less_key(lines[i], "#FILENAME=")));
    if (!holds(lines[i], "#FILENAME") || !IsValidDiscID(id)) {
      ++i;
      continue;
    }
    // Any line that contains "DISCID=" will do, and another start mark on the way is passed over
    // as an ordinary line.
    size_t disc_id = i + 1;
    while (disc_id < lines.size() && !holds(lines[disc_id], "DISCID=")) ++disc_id;
    // True both when no identity line was found (disc_id equals the line count) and when it is the
    // last line.
    if (disc_id + 1 >= lines.size()) {  // no title line
      result.truncated = true;
      // An unfinished record has used up the lines to the end of the text, so there is no later
      // record to look for.
      break;
    }
    // The line behind the identity line is the title by its position, with or without the key;
    // without it the whole line is used.
    std::string title = less_key(lines[disc_id + 1], "DTITLE=");
    // Lines holding "DTITLE=" continue the title. The first one that does not is taken as the year
    // line, whatever it says.
    size_t year = disc_id + 2;
    while (year < lines.size() && holds(lines[year], "DTITLE=")) title += less_key(lines[year++], "DTITLE=");
    if (year + 1 >= lines.size()) {  // no year line, or no genre line
      result.truncated = true;
      break;
    }
    AppendIndexEntry(out, id, title);
    ++result.records;
    i = year + 3;  // past the genre line and the one after it
  }
  return result;
}

TEST(ImportDataTest, AgreesWithTheRulesTakenALineAtATime) {
  // The fixed seed gives the same 2000 texts in each run, so the text number in a failure message
  // finds the same text again.
  std::mt19937 random(29);
  for (int t = 0; t < 2000; ++t) {
    const std::string text = RandomDataText(random);
    std::string want;
    const ImportFileResult expected = ImportLineByLine(text, &want);
    std::string got;
    const ImportFileResult result = ImportDataText(text, &got);
    ASSERT_EQ(got, want) << "text " << t << ": " << ::testing::PrintToString(text);
    ASSERT_EQ(result.records, expected.records) << "text " << t;
    ASSERT_EQ(result.truncated, expected.truncated) << "text " << t << ": " << ::testing::PrintToString(text);
  }
}

TEST(ImportWindowTest, ReadingInWindowsGivesTheEntriesOfTheWholeText) {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TestData("local/gen_db"))) {
    if (entry.is_regular_file()) texts.push_back(ReadBytes(entry.path().string()));
  }
  // A fixed seed here too; the random texts add broken records and mixed line ends to the sample
  // database files.
  std::mt19937 random(17);
  for (int i = 0; i < 300; ++i) texts.push_back(RandomDataText(random));
  TempFolder dir;
  // A window of one byte cuts through all keys, ids and CRLF pairs; the larger ones put the cuts
  // at other places in the same texts.
  for (size_t window : {size_t{1}, size_t{7}, size_t{64}, size_t{300}, size_t{4096}, kLineWindowBytes}) {
    // One reader handles all texts of a window size, so anything it carried over from the file
    // before would show up in the next result.
    DataFileReader reader(window);
    for (size_t t = 0; t < texts.size(); ++t) {
      dir.Write("data", texts[t]);
      std::string whole;
      ImportFileResult expected = ImportDataText(texts[t], &whole);
      std::string read;
      ImportFileResult got = reader.Import(dir.Path("data"), &read);
      ASSERT_EQ(read, whole) << "text " << t << " window " << window;
      ASSERT_EQ(got.records, expected.records) << "text " << t << " window " << window;
      ASSERT_EQ(got.truncated, expected.truncated) << "text " << t << " window " << window;
      ASSERT_TRUE(got.readable);
    }
  }
}

// Builder fixture: a small database written by the test.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later counts rest on this data: three data files with four records in all, two in
    // jazz/00to7f and one in each of the others.
    dir_.Write("jazz/00to7f", Record("0a0b0c0d", {"Harbour Lights / Evening Tides, Part One"}) +
                                  Record("4F08A217", {"Evening Tides"}));
    // Line ends of LF alone and a title broken inside "Artist", which the index has to show in one
    // piece.
    dir_.Write("jazz/80toff", Record("8a0b0c0d", {"Art", "ist / Album"}, "\n"));
    dir_.MakeFolder("blues");  // empty category: header only
    dir_.Write("rock/00toff", Record("1a0b0c0d", {"R / S"}));
  }

  std::string Index(const std::string& category) { return ReadBytes(dir_.Path(category + ".mvr")); }

  TempFolder dir_;
  testing::ScriptedBoxes boxes_;
};

TEST_F(BuilderTest, BuildsByteExactIndexFiles) {
  IndexBuilder builder;
  // StartBuild lists the data files and adds up their sizes before anything is imported; the empty
  // category adds no file to the list.
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  EXPECT_TRUE(boxes_.Calls().empty());  // no index yet: no question
  EXPECT_TRUE(builder.BuildRunning);
  EXPECT_EQ(builder.BuildFiles,
            (std::vector<std::string>{dir_.Path("jazz/00to7f"), dir_.Path("jazz/80toff"), dir_.Path("rock/00toff")}));
  EXPECT_EQ(builder.BuildTotalBytes, static_cast<int64_t>(ReadBytes(dir_.Path("jazz/00to7f")).size() +
                                                          ReadBytes(dir_.Path("jazz/80toff")).size() +
                                                          ReadBytes(dir_.Path("rock/00toff")).size()));
  builder.ImportaTutto(nullptr);
  EXPECT_EQ(builder.BuildRecords, 4);
  const std::string header = IndexHeaderText();
  EXPECT_EQ(Index("blues"), header);
  // A category has one header followed by the entries of its data files in the order of the file
  // list. The title without a slash gives an empty artist line.
  EXPECT_EQ(Index("jazz"), header + CrLf({"#0a0b0c0d", "Harbour Lights", "Evening Tides, Part One", "#4F08A217", "",
                                          "Evening Tides", "#8a0b0c0d", "Artist", "Album"}));
  EXPECT_EQ(Index("rock"), header + CrLf({"#1a0b0c0d", "R", "S"}));
  // Nothing else was left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blues", "blues.mvr", "jazz", "jazz.mvr", "rock", "rock.mvr"}));

  // FinishBuild shows the closing box and clears BuildRunning; its result tells whether the build
  // completed.
  EXPECT_TRUE(FinishBuild(builder));
  EXPECT_FALSE(builder.BuildRunning);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].kind, "info");
  EXPECT_EQ(boxes_.Calls()[0].message, "Freedb Index Creation Successfully!");
}

TEST_F(BuilderTest, StatisticsComeInTheirOrder) {
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  std::vector<std::vector<BuildStatUpdate>> groups;
  builder.ImportaTutto([&](const std::vector<BuildStatUpdate>& group) { groups.push_back(group); });
  // One opening group, then one before and one after each data file: 1 + 2 * 3 = 7. The group
  // before file k is groups[2k - 1] and the one after it is groups[2k]. The cancelling tests below
  // rely on this order.
  ASSERT_EQ(groups.size(), 1u + 2 * 3);
  ASSERT_EQ(groups[0].size(), 1u);
  EXPECT_EQ(groups[0][0].what, BuildStat::kProgress);
  EXPECT_EQ(groups[0][0].position, 0);

  const std::vector<BuildStat> counters = {BuildStat::kFilesProcessed, BuildStat::kRecordsImported,
                                           BuildStat::kTimeElapsed, BuildStat::kBytesProcessed};
  // The build takes well under a second: no speeds, no time remaining yet.
  const std::vector<BuildStatUpdate>& first = groups[1];
  // The group before a file carries the four counters, then the remaining time and the bar
  // position; the one after a file has the counters alone.
  ASSERT_EQ(first.size(), 6u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(first[i].what, counters[i]);
  EXPECT_EQ(first[0].text, "Files Processed : 0 of 3");
  EXPECT_EQ(first[1].text, "Records Imported : 0");
  EXPECT_EQ(first[2].text, "Time Elapsed : 00:00:00");
  EXPECT_EQ(first[3].text, "Bytes Processed : 0 Bytes of " + BytesToStr(2, builder.BuildTotalBytes));
  EXPECT_EQ(first[4].what, BuildStat::kTimeRemaining);
  EXPECT_EQ(first[4].text, "Time Remaining : 00:00:00");
  EXPECT_EQ(first[5].what, BuildStat::kProgress);
  EXPECT_EQ(first[5].position, 0);

  const std::vector<BuildStatUpdate>& after_first = groups[2];
  ASSERT_EQ(after_first.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(after_first[i].what, counters[i]);
  EXPECT_EQ(after_first[0].text, "Files Processed : 1 of 3");
  EXPECT_EQ(after_first[1].text, "Records Imported : 2");
  const int64_t first_size = static_cast<int64_t>(ReadBytes(dir_.Path("jazz/00to7f")).size());
  EXPECT_EQ(after_first[3].text,
            "Bytes Processed : " + BytesToStr(2, first_size) + " of " + BytesToStr(2, builder.BuildTotalBytes));
  // Index 6 is the group after the third and last file.
  EXPECT_EQ(groups[6][0].text, "Files Processed : 3 of 3");
  EXPECT_EQ(groups[6][1].text, "Records Imported : 4");
}

// The remaining time is elapsed * total / done - elapsed: 20 * 400 / 100 - 20 = 60. The bar
// position is the elapsed share of elapsed plus remaining on a scale of 10000: 20 / 80 gives 2500.
// Halves are rounded to the even neighbour in both.
TEST(BuildArithmeticTest, RemainingAndPosition) {
  EXPECT_EQ(BuildRemaining(20, 400, 100, 0), 60);
  EXPECT_EQ(BuildProgressPosition(20, 60), 2500);
  EXPECT_EQ(BuildRemaining(20, 400, 0, 7), 7);  // nothing done: the previous value stands
  // Zero time on both sides gives position 0 and not a division by zero.
  EXPECT_EQ(BuildProgressPosition(0, 0), 0);
  EXPECT_EQ(BuildRemaining(1, 3, 2, 0), 0);       // 0.5 rounds to the even 0
  EXPECT_EQ(BuildRemaining(3, 5, 2, 0), 4);       // 4.5 rounds to 4
  EXPECT_EQ(BuildRemaining(5, 5, 2, 0), 8);       // 7.5 rounds to 8
  EXPECT_EQ(BuildProgressPosition(1, 19999), 0);  // 0.5 -> 0
  EXPECT_EQ(BuildProgressPosition(3, 19997), 2);  // 1.5 -> 2
  EXPECT_EQ(BuildProgressPosition(5, 0), 10000);
}

TEST_F(BuilderTest, OverwriteQuestionComesBeforeTheDatabaseTestAndARefusedFolderKeepsItsIndex) {
  TempFolder other;
  other.Write("old.mvr", "x");
  other.Write("keep.txt", "y");
  other.Write("cat/bad_name", "z");
  // The answer has to be waiting before StartBuild, which asks its question during the call.
  boxes_.Answer(false);
  IndexBuilder builder;
  EXPECT_EQ(StartBuild(builder, other.Path()), BuildStartResult::kDeclined);
  // Declining ends the call at once: the error about the database is not shown, although this
  // folder would be refused.
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].kind, "yesno");
  EXPECT_EQ(boxes_.Calls()[0].message, "M.V.R. Index already exists. Overwrite?");
  EXPECT_EQ(ReadBytes(other.Path("old.mvr")), "x");
  EXPECT_FALSE(builder.BuildRunning);

  boxes_.Answer(true);
  EXPECT_EQ(StartBuild(builder, other.Path()), BuildStartResult::kNotDatabase);
  // Calls add up over both attempts: the first question, the second question and then the error.
  ASSERT_EQ(boxes_.Calls().size(), 3u);
  EXPECT_EQ(boxes_.Calls()[1].kind, "yesno");
  EXPECT_EQ(boxes_.Calls()[2].kind, "error");
  EXPECT_EQ(boxes_.Calls()[2].message, "This is not a valid Freedb Win Format Database!");
  // Nothing is deleted before the folder is known to be a database.
  EXPECT_EQ(ReadBytes(other.Path("old.mvr")), "x");
  EXPECT_EQ(ReadBytes(other.Path("keep.txt")), "y");
}

TEST_F(BuilderTest, MissingFolderIsRefusedFirst) {
  IndexBuilder builder;
  EXPECT_EQ(StartBuild(builder, dir_.Path("nope")), BuildStartResult::kInvalidPath);
  // A missing folder brings up one box, the error, with no question about overwriting.
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].kind, "error");
  EXPECT_EQ(boxes_.Calls()[0].message, "Please Select a valid Path!");
}

TEST_F(BuilderTest, SecondBuildAsksAndStartsFromFreshLists) {
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  EXPECT_TRUE(FinishBuild(builder));
  const std::string jazz = Index("jazz");

  boxes_.Answer(true);
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  EXPECT_EQ(boxes_.Calls().back().kind, "yesno");
  EXPECT_EQ(builder.BuildFiles.size(), 3u);
  // The same builder had counted four records in its first build; StartBuild sets the count back
  // to zero.
  EXPECT_EQ(builder.BuildRecords, 0);
  EXPECT_EQ(Index("jazz"), jazz);  // replaced only when the new one is complete
  builder.ImportaTutto(nullptr);
  EXPECT_EQ(builder.BuildRecords, 4);
  EXPECT_EQ(Index("jazz"), jazz);
}

TEST_F(BuilderTest, CancelEndsAfterTheCurrentFile) {
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  int groups = 0;
  // The user confirms cancelling while the first data file of "jazz" is being read.
  builder.ImportaTutto([&](const std::vector<BuildStatUpdate>&) {
    // The second group comes just before the first data file is imported. That file is still
    // completed, so jazz gets an index with its two records and lacks the one from jazz/80toff.
    if (++groups == 2) builder.BuildAbort = true;
  });
  EXPECT_EQ(Index("blues"), IndexHeaderText());
  EXPECT_EQ(Index("jazz"), IndexHeaderText() + CrLf({"#0a0b0c0d", "Harbour Lights", "Evening Tides, Part One",
                                                     "#4F08A217", "", "Evening Tides"}));
  // The build ended before this category was reached, so it has no index file.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("rock.mvr")));
  EXPECT_EQ(builder.BuildRecords, 2);
  EXPECT_FALSE(FinishBuild(builder));
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].message, "Freedb Index Creation Aborted!");
}

TEST_F(BuilderTest, UnreadableAndCutShortFilesAreSkippedCountedAndReported) {
  // A file that lists as a plain file but fails to read.
  ASSERT_EQ(symlink("/proc/self/mem", dir_.Path("jazz/40to7f").c_str()), 0);
  // The second record stops after its identity line. It is left out and the file is counted as cut
  // short, but the record in front of it is kept.
  dir_.Write("rock/80toff", Record("8a0b0c0d", {"T / U"}) + "#FILENAME=9a0b0c0d\r\nDISCID=9a0b0c0d\r\n");
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  EXPECT_EQ(builder.UnreadableFiles(), 1);
  EXPECT_EQ(builder.TruncatedFiles(), 1);
  // The four records of the fixture and "T / U"; the unreadable file and the unfinished record add
  // none.
  EXPECT_EQ(builder.BuildRecords, 5);
  EXPECT_EQ(Index("rock"), IndexHeaderText() + CrLf({"#1a0b0c0d", "R", "S", "#8a0b0c0d", "T", "U"}));
  EXPECT_EQ(BuildCompletionMessage(builder),
            "Freedb Index Creation Successfully!\r\nData files skipped: 1 could not be read, 1 ended inside a "
            "record (that record was left out).");
  EXPECT_TRUE(FinishBuild(builder));
  EXPECT_EQ(boxes_.Calls().back().message, BuildCompletionMessage(builder));
}

TEST_F(BuilderTest, ImportaFileAddsToTheRecordCount) {
  IndexBuilder builder;
  std::string text;
  // Works without StartBuild: the count is raised by the records of each file read, and a missing
  // file leaves it unchanged.
  ImportFileResult result = builder.ImportaFile(dir_.Path("jazz/00to7f"), &text);
  EXPECT_EQ(result.records, 2);
  EXPECT_EQ(builder.BuildRecords, 2);
  result = builder.ImportaFile(dir_.Path("jazz/missing"), &text);
  EXPECT_FALSE(result.readable);
  EXPECT_EQ(builder.BuildRecords, 2);
}

TEST_F(BuilderTest, IndexFileThatCannotBeWrittenIsAnError) {
  // A folder where the index file should go makes the rename fail.
  dir_.MakeFolder("rock.mvr/in_the_way");
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  ASSERT_EQ(builder.WriteErrors().size(), 1u);
  // A build with write errors does not count as finished, although all data files could be read.
  EXPECT_FALSE(FinishBuild(builder));
  EXPECT_EQ(boxes_.Calls().back().kind, "error");
  EXPECT_NE(boxes_.Calls().back().message.find("rock.mvr: is a folder"), std::string::npos);
  // No index file replaced, none half-way: the set stays as it was (here: none).
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("jazz.mvr")));
}

// Builder fixture with an index built from an older state of the database: every later build
// starts from these files.
class RebuildTest : public BuilderTest {
 protected:
  void SetUp() override {
    // Has to run first: it writes the database that the old index is built from.
    BuilderTest::SetUp();
    dir_.Write("gone/00toff", Record("2a0b0c0d", {"Gone / Away"}));
    IndexBuilder builder;
    EXPECT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
    builder.ImportaTutto(nullptr);
    EXPECT_TRUE(FinishBuild(builder));
    // From here on the folder differs from its index: one category is gone, one data file has new
    // content and one is new. A rebuilt index is therefore unlike the old one.
    std::filesystem::remove_all(dir_.Path("gone"));
    dir_.Write("jazz/80toff", Record("8a0b0c0d", {"Changed / Since"}));
    dir_.Write("rock/80toff", Record("9a0b0c0d", {"New / Rock"}));
    // Taken after the build and compared byte for byte by the tests in which nothing may change;
    // it still holds gone.mvr.
    old_ = IndexFiles();
    // Meets the overwrite question of the next StartBuild. A test that starts more than one build
    // gives further answers itself.
    boxes_.Answer(true);
  }

  std::map<std::string, std::string> IndexFiles() {
    std::map<std::string, std::string> files;
    // Index() adds ".mvr" itself, so the last four characters are cut from the listed name.
    for (const std::string& name : ListIndexFiles(dir_.Path())) files[name] = Index(name.substr(0, name.size() - 4));
    return files;
  }

  // Hidden files a build writes before renaming them into place.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    // Finds any name that starts with a dot, so a hidden file that does not come from a build is
    // listed as well.
    for (const std::string& name : ListFilesByExt(dir_.Path(), ".*")) {
      if (name[0] == '.') names.push_back(name);
    }
    return names;
  }

  std::map<std::string, std::string> old_;
};

TEST_F(RebuildTest, FinishedBuildReplacesEveryIndexFileAndDropsThoseOfGoneCategories) {
  // Leftovers have a dot, the index file name, another dot and six characters. A finished build
  // removes these two, while the next two names differ in one part each and stay.
  dir_.Write(".rock.mvr.Ab12Cd", "left by a killed build");
  dir_.Write(".jazz.mvr.zzzzzz", "left by a killed build");
  dir_.Write(".notes.mvr.txt", "kept: not a name the builder gives");
  dir_.Write("jazz.mvr.Ab12Cd", "kept: not hidden");
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  // Starting a build changes none of the old index files; they are replaced later, during the
  // import.
  EXPECT_EQ(IndexFiles(), old_);
  builder.ImportaTutto(nullptr);
  EXPECT_TRUE(FinishBuild(builder));
  EXPECT_EQ(IndexFiles().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("gone.mvr")));
  EXPECT_EQ(Index("rock"), IndexHeaderText() + CrLf({"#1a0b0c0d", "R", "S", "#9a0b0c0d", "New", "Rock"}));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{".notes.mvr.txt"});
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("jazz.mvr.Ab12Cd")));
}

TEST_F(RebuildTest, CancelReplacesTheCategoriesDoneAndRemovesTheLaterOnes) {
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  int groups = 0;
  // Confirmed while the second data file of "jazz" is read.
  builder.ImportaTutto([&](const std::vector<BuildStatUpdate>&) {
    // The fourth group comes before jazz/80toff is imported. As that file is completed, the new
    // jazz index has both of its files.
    if (++groups == 4) builder.BuildAbort = true;
  });
  EXPECT_FALSE(FinishBuild(builder));
  EXPECT_EQ(boxes_.Calls().back().message, "Freedb Index Creation Aborted!");
  EXPECT_EQ(Index("blues"), old_.at("blues.mvr"));
  EXPECT_EQ(Index("jazz"),
            IndexHeaderText() + CrLf({"#0a0b0c0d", "Harbour Lights", "Evening Tides, Part One", "#4F08A217", "",
                                      "Evening Tides", "#8a0b0c0d", "Changed", "Since"}));
  // The old rock index is removed, not kept, since it would no longer match the categories that
  // were replaced.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("rock.mvr")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("gone.mvr")));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(RebuildTest, InterruptedBuildLeavesTheOldIndexByteForByte) {
  // The stops are the opening group and the groups before the first, second and third data file.
  for (int stop_at : {1, 2, 4, 6}) {
    boxes_.Answer(true);
    IndexBuilder builder;
    ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
    int groups = 0;
    builder.ImportaTutto([&](const std::vector<BuildStatUpdate>&) {
      // Unlike BuildAbort, which keeps the categories done so far, this flag gives up the whole
      // build, finished categories included.
      if (++groups == stop_at) builder.BuildInterrupt = true;
    });
    EXPECT_FALSE(FinishBuild(builder));
    EXPECT_EQ(boxes_.Calls().back().message,
              "Freedb Index Creation Aborted!\r\nThe M.V.R. Index files were left as they were.");
    // As nothing changes on disk, each round starts from the same old index and can be compared
    // with the same copy.
    EXPECT_EQ(IndexFiles(), old_) << stop_at;
    EXPECT_TRUE(TempFiles().empty()) << stop_at;
  }
}

TEST_F(RebuildTest, WriteFailureStopsTheBuildAndLeavesTheOldIndexByteForByte) {
  // Room for the header-only blues.mvr, not for jazz.mvr: the write fails as on a full disk.
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  {
    // The ten spare bytes are too few for the entries of jazz. The block ends the limit before
    // FinishBuild and the checks run.
    testing::FileSizeLimit limit(IndexHeaderText().size() + 10);
    builder.ImportaTutto(nullptr);
  }
  // The next category may be on its way to the disk before the first failure is seen.
  ASSERT_GE(builder.WriteErrors().size(), 1u);
  EXPECT_EQ(builder.WriteErrors()[0], dir_.Path("jazz.mvr") + ": File too large");
  EXPECT_FALSE(FinishBuild(builder));
  EXPECT_EQ(boxes_.Calls().back().kind, "error");
  // Start and end of the message are tested apart because the lines of further failed categories
  // may stand between them; rfind with position 0 matches at the very beginning.
  EXPECT_EQ(boxes_.Calls().back().message.rfind(
                "The M.V.R. Index could not be written:\r\n" + dir_.Path("jazz.mvr") + ": File too large\r\n", 0),
            0u);
  EXPECT_TRUE(boxes_.Calls().back().message.ends_with("\r\nThe M.V.R. Index files were left as they were."));
  EXPECT_EQ(IndexFiles(), old_);
  EXPECT_TRUE(TempFiles().empty());
}

// Sets the file system's immutable flag on a file for the lifetime of the object: nobody, root
// included, may then rename over it. Only root (CAP_LINUX_IMMUTABLE) on a file system with the
// flag can set it; Held() says whether it was set.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    // The present flags are read first, so that setting or clearing this one leaves the others as
    // they are.
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      held_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  // Runs when the test body ends, before the fixture's folder is destroyed, so the file can be
  // deleted again by then. The flag is cleared only if this object set it.
  ~ImmutableFile() {
    int flags = 0;
    if (held_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  // A copy would clear the flag and close the same descriptor a second time.
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool Held() const { return held_; }

 private:
  // Negative when the file could not be opened; held_ then stays false and there is nothing to
  // undo or close.
  int fd_;
  bool held_ = false;
};

// The new index files are put in place one by one; when the last one (rock) could not be, the two
// before it had been replaced and yet the message said every file was left as it was. The commit
// is all or nothing now: those put in place are put back.
TEST_F(RebuildTest, ACommitThatFailsPartWayPutsBackTheFilesItReplaced) {
  // Declared before the builder, so the flag stays set until the builder is destroyed.
  ImmutableFile in_the_way(dir_.Path("rock.mvr"));
  if (!in_the_way.Held()) GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  ASSERT_EQ(builder.WriteErrors(), std::vector<std::string>{dir_.Path("rock.mvr") + ": Operation not permitted"});
  // Empty because blues and jazz were put back; a file that could not be put back would be named
  // here and in the message.
  EXPECT_TRUE(builder.ReplacedFiles().empty());
  EXPECT_FALSE(FinishBuild(builder));
  EXPECT_EQ(boxes_.Calls().back().message,
            "The M.V.R. Index could not be written:\r\n" + dir_.Path("rock.mvr") +
                ": Operation not permitted\r\nThe M.V.R. Index files were left as they were.");
  EXPECT_EQ(IndexFiles(), old_);
  EXPECT_TRUE(TempFiles().empty());
}

TEST(IndexReplacedMessageTest, NamesTheFilesThatStayReplaced) {
  EXPECT_EQ(IndexReplacedMessage({}), "The M.V.R. Index files were left as they were.");
  // The paths are joined with a comma and a blank in the order given; an empty list gives the
  // plain sentence instead.
  EXPECT_EQ(IndexReplacedMessage({"/db/blues.mvr", "/db/jazz.mvr"}),
            "These M.V.R. Index files were replaced and could not be put back: /db/blues.mvr, /db/jazz.mvr. The "
            "others were left as they were; build the index again.");
}

TEST_F(RebuildTest, OneBuildAtATimePerFolder) {
  IndexBuilder first;
  ASSERT_EQ(StartBuild(first, dir_.Path()), BuildStartResult::kReady);
  IndexBuilder second;
  boxes_.Answer(true);
  // Two builders in one process are enough to meet the lock on the folder.
  EXPECT_EQ(StartBuild(second, dir_.Path()), BuildStartResult::kBusy);
  EXPECT_EQ(boxes_.Calls().back().message, "Another M.V.R. Index build is running on this folder.");
  first.ImportaTutto(nullptr);
  EXPECT_TRUE(FinishBuild(first));
  boxes_.Answer(true);
  // The builder that was refused can start once the first build is finished; the refusal leaves it
  // usable.
  EXPECT_EQ(StartBuild(second, dir_.Path()), BuildStartResult::kReady);
}

TEST_F(RebuildTest, NonRegularDataFilesAreSkippedAndCountedWithoutWaiting) {
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so an ordinary
  // open would hang the test.
  ASSERT_EQ(mkfifo(dir_.Path("jazz/40to7f").c_str(), 0600), 0);
  boxes_.Answer(true);
  IndexBuilder builder;
  ASSERT_EQ(StartBuild(builder, dir_.Path()), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  EXPECT_EQ(builder.UnreadableFiles(), 1);
  EXPECT_TRUE(FinishBuild(builder));
  // The files behind the FIFO are still imported; it costs one skipped file and not the rest of
  // the build.
  EXPECT_EQ(Index("rock"), IndexHeaderText() + CrLf({"#1a0b0c0d", "R", "S", "#9a0b0c0d", "New", "Rock"}));
}

}  // namespace
}  // namespace melvaro
