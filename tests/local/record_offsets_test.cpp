// The kept record starts of the batch reads: every answer equals ReadLocalRecord's, each data
// file is passed over once, and a changed file is passed over again.
#include "local/record_offsets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "local/file_halves.h"
#include "local/local_record.h"
#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::ReadBytes;
using testing::Record;
using testing::TempFolder;
using testing::TestData;

namespace fs = std::filesystem;

// The disc IDs of every "#FILENAME=" line of the data files under `db`, by category.
std::vector<std::pair<std::string, std::string>> DiscsOf(const std::string& db) {
  std::vector<std::pair<std::string, std::string>> discs;
  for (const std::string& category : ListSubFolders(db)) {
    for (const std::string& file : ListFilesByExt(db + "/" + category, ".*")) {
      for (const std::string& line : SplitTextLines(ReadBytes(db + "/" + category + "/" + file))) {
        if (line.rfind("#FILENAME=", 0) == 0) discs.emplace_back(category, line.substr(10));
      }
    }
  }
  return discs;
}

// Each ID as given, in the other letter case, and with its last digit changed (as a rule not in
// the database); each answer must be ReadLocalRecord's: without record starts kept between runs,
// by the run that keeps them, by a later run that reads them (in batches and one disc at a time).
// With `halves` the files are passed over in two halves, by the offsets and by ReadLocalRecord
// alike, and must still give what the whole scan gives. Returns how many answers were not empty.
size_t ExpectSameAsReadLocalRecord(const std::string& db, const std::vector<std::pair<std::string, std::string>>& discs,
                                   bool halves = false, bool long_offsets = false) {
  const testing::KeptStartsAtOnce cache;
  auto options = [&](bool keep) {
    return RecordOffsetsOptions{.halves_from_bytes = halves ? 1 : kSplitFileBytes,
                                .long_offsets = long_offsets,
                                .keep_between_runs = keep,
                                .kept_rules = testing::KeptStartsAtOnce::Rules()};
  };
  RecordOffsets unkept(options(false));
  RecordOffsets keeping(options(true));
  size_t found = 0;
  std::vector<std::pair<std::string, std::string>> asked_all;
  for (const auto& [category, id] : discs) {
    std::string other_case = id;
    for (char& c : other_case) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    std::string changed = id;
    if (!changed.empty()) changed.back() = changed.back() == '0' ? '1' : '0';
    for (const std::string& asked : {id, other_case, changed}) {
      const std::vector<std::string> plain = ReadLocalRecord(db, category, asked);
      EXPECT_EQ(unkept.Read(db, category, asked), plain) << category << "/" << asked;
      EXPECT_EQ(keeping.Read(db, category, asked), plain) << "keeping: " << category << "/" << asked;
      if (halves) {
        EXPECT_EQ(ReadLocalRecord(db, category, asked, 1), plain) << "in halves: " << category << "/" << asked;
      }
      found += plain.empty() ? 0 : 1;
      asked_all.emplace_back(category, asked);
    }
  }
  RecordOffsets later(options(true));
  for (const auto& [category, asked] : asked_all) {
    EXPECT_EQ(later.Read(db, category, asked), ReadLocalRecord(db, category, asked))
        << "kept: " << category << "/" << asked;
    // One disc at a time, as the disc view and `show` read, each in a run of its own.
    LocalRecordSource single([&] { return db; }, options(true));
    std::vector<std::string> lines;
    single.ReadRecord(category, asked, false, &lines);
    EXPECT_EQ(lines, ReadLocalRecord(db, category, asked)) << "one disc: " << category << "/" << asked;
  }
  return found;
}

TEST(RecordOffsetsTest, GeneratedDatabaseGivesWhatReadLocalRecordGives) {
  const std::string db = TestData("local/gen_db");
  const auto discs = DiscsOf(db);
  ASSERT_GT(discs.size(), 500u);
  // Most discs are found, in both letter cases.
  EXPECT_GT(ExpectSameAsReadLocalRecord(db, discs), discs.size() * 19 / 10);

  // One pass per data file, however many discs it holds (nothing kept from another run).
  RecordOffsets offsets(RecordOffsetsOptions{.keep_between_runs = false});
  std::set<std::string> files;
  for (const auto& [category, id] : discs) {
    offsets.Read(db, category, id);
    const std::vector<std::string> names = ListFilesByExt(db + "/" + category, ".*");
    files.insert(category + "/" + names[static_cast<size_t>(ChooseDataFile(names, id))]);
  }
  EXPECT_EQ(offsets.Passes(), static_cast<int64_t>(files.size()));

  // With the starts kept between runs, a later run makes no pass at all.
  const testing::KeptStartsAtOnce cache;
  const RecordOffsetsOptions keeping{.kept_rules = testing::KeptStartsAtOnce::Rules()};
  RecordOffsets first(keeping);
  for (const auto& [category, id] : discs) first.Read(db, category, id);
  EXPECT_EQ(first.Passes(), static_cast<int64_t>(files.size()));
  RecordOffsets later(keeping);
  for (const auto& [category, id] : discs) later.Read(db, category, id);
  EXPECT_EQ(later.Passes(), 0);
  EXPECT_EQ(later.KeptUsed(), static_cast<int64_t>(files.size()));
}

TEST(RecordOffsetsTest, RealRecordsWithEveryLineEndAndTheAwkwardLines) {
  // The real records, each under its own start line, with the three kinds of line end, then the
  // lines the lookup treats specially.
  const std::vector<std::string> eols = {"\r\n", "\n", "\r"};
  TempFolder dir;
  std::string data;
  std::vector<std::pair<std::string, std::string>> discs;
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(TestData("records/xmcd"))) {
    std::string id = "0" + std::to_string(1000000 + n);  // eight digits
    const std::string& eol = eols[n % eols.size()];
    std::string text;
    for (const std::string& line : SplitTextLines(ReadBytes(entry.path().string()))) text += line + eol;
    data += "#FILENAME=" + id + eol + text;
    discs.emplace_back("misc", id);
    ++n;
  }
  ASSERT_GE(n, 10u);
  data += "#FILENAME=0ABCDEF1\r\nDTITLE=Upper / Case\r\n\r\n\r\nDYEAR=1\r\n";  // empty lines inside
  data += "#FILENAME=0abcdef1\r\nDTITLE=Second with the same ID\r\n";
  data += "# this line names #filename=0ddddddd in passing, and ends the record before it\r\n";
  data += "#FILENAME=0eeeeeee\r\nEXTD=the next line is no start line, but ends this record\r\n";
  data += "EXTD=#FILENAME=0fffffff\r\nDTITLE=Orphan\r\n";
  data += "#FILENAME=0fffffff\r\nDTITLE=Real 0fffffff\r\n";
  data += "#xx#FILENAME=0aaaaaaa#FILENAME=0bbbbbbb\r\nDTITLE=Two keys on one start line\r\n";
  data += "#FILENAME=0ccccccc\r\nDTITLE=Before the NUL\r\n";
  static constexpr char kNulInside[] = "DYEAR=2000\r\n\0#FILENAME=0ddddddd\r\nDTITLE=After the NUL\r\n";
  data += std::string(kNulInside, sizeof kNulInside - 1);
  dir.Write("misc/00toff", data);
  // The last record of a file without a final line end.
  dir.Write("rock/00toff", Record("01111111", {"First"}) + "#FILENAME=02222222\nDTITLE=Last\nDYEAR=2001");
  for (const char* id :
       {"0abcdef1", "0ABCDEF1", "0ddddddd", "0eeeeeee", "0fffffff", "0aaaaaaa", "0bbbbbbb", "0ccccccc", "09999999"}) {
    discs.emplace_back("misc", id);
  }
  discs.emplace_back("rock", "01111111");
  discs.emplace_back("rock", "02222222");
  discs.emplace_back("rock", "0222222");      // seven digits: read the plain way
  discs.emplace_back("rock", "0222222z");     // not hexadecimal
  discs.emplace_back("jazz", "01111111");     // no such category
  discs.emplace_back("../rock", "01111111");  // not a category name
  EXPECT_GE(ExpectSameAsReadLocalRecord(dir.Path(), discs), 2 * n);
  EXPECT_GE(ExpectSameAsReadLocalRecord(dir.Path(), discs, true), 2 * n);

  RecordOffsets offsets;
  EXPECT_EQ(offsets.Read(dir.Path(), "misc", "0abcdef1")[0], "DTITLE=Upper / Case");
  EXPECT_EQ(offsets.Read(dir.Path(), "misc", "0bbbbbbb")[0], "DTITLE=Two keys on one start line");
  EXPECT_EQ(offsets.Read(dir.Path(), "misc", "0ccccccc").back(), "DYEAR=2000");
  EXPECT_TRUE(offsets.Read(dir.Path(), "misc", "0ddddddd").empty());
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "02222222").back(), "DYEAR=2001");
}

TEST(RecordOffsetsTest, RandomDataFilesAgreeWithReadLocalRecord) {
  // Records of random lines with random line ends, start lines in random letter case, some IDs
  // repeated; every ID asked in both cases.
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"DTITLE=A / B",
                                           "#",
                                           "",
                                           "# Disc length: 12 seconds",
                                           "TTITLE0=x",
                                           "EXTD=",
                                           "DYEAR=1999",
                                           "#filename",
                                           "# FILENAME=",
                                           "\xc3\xa9t\xc3\xa9"};
  const std::vector<std::string> eols = {"\r\n", "\n", "\r"};
  // Every other round the file is passed over in two halves, split wherever its middle falls; in
  // half the rounds the map keeps its offsets as it does for a text past 4 GiB.
  for (int round = 0; round < 60; ++round) {
    TempFolder dir;
    std::string data;
    std::vector<std::pair<std::string, std::string>> discs;
    const int records = 1 + static_cast<int>(random() % 40);
    for (int r = 0; r < records; ++r) {
      char id[9];
      snprintf(id, sizeof id, "%08x", static_cast<unsigned>(random() % 64));
      std::string start = std::string(random() % 4 == 0 ? "#filename=" : "#FILENAME=") + id;
      if (random() % 5 == 0) start = UpperAscii(start);
      data += start + eols[random() % 3];
      const int lines = static_cast<int>(random() % 8);
      for (int l = 0; l < lines; ++l) data += pieces[random() % pieces.size()] + eols[random() % 3];
      discs.emplace_back("blues", id);
      discs.emplace_back("blues", UpperAscii(id));
    }
    if (random() % 2 == 0 && !data.empty()) data.pop_back();                 // maybe no final line end
    if (round % 3 == 0) data.insert(random() % (data.size() + 1), 1, '\0');  // the text ends there
    dir.Write("blues/00toff", data);
    ExpectSameAsReadLocalRecord(dir.Path(), discs, round % 2 == 1, round % 4 >= 2);
  }
}

TEST(RecordOffsetsTest, HalvesMeetAtEveryByte) {
  // The middle of the file moves one byte at a time (half a byte per byte of padding at the end)
  // across every kind of line end and across the boundary lines themselves.
  const std::string head = "#FILENAME=0000000a\r\nDTITLE=A\r\n#FILENAME=0000000b\rDTITLE=B\n" +
                           std::string("#FILENAME=0000000c\r\nDTITLE=C\r\n\n#FILENAME=0000000d\nEXTD=");
  const std::vector<std::pair<std::string, std::string>> discs = {
      {"misc", "0000000a"}, {"misc", "0000000b"}, {"misc", "0000000c"}, {"misc", "0000000d"}};
  for (size_t padding = 0; padding <= 2 * head.size(); ++padding) {
    TempFolder dir;
    dir.Write("misc/00toff", head + std::string(padding, 'x'));
    ExpectSameAsReadLocalRecord(dir.Path(), discs, true);
  }
}

TEST(RecordOffsetsTest, AChangedFileIsPassedOverAgain) {
  TempFolder dir;
  const std::string file = dir.Path("rock/00toff");
  dir.Write("rock/00toff", Record("01000001", {"Old one"}) + Record("01000002", {"Old two"}));
  RecordOffsets offsets;
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000001")[4], "DTITLE=Old one");
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000002")[4], "DTITLE=Old two");
  EXPECT_EQ(offsets.Passes(), 1);

  // Another size.
  dir.Write("rock/00toff", Record("01000002", {"New two, longer"}) + Record("01000001", {"New one"}));
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000001")[4], "DTITLE=New one");
  EXPECT_EQ(offsets.Passes(), 2);

  // The same size, another modification time.
  std::string same_size = ReadBytes(file);
  same_size.replace(same_size.find("New one"), 7, "Neu one");
  dir.Write("rock/00toff", same_size);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000001")[4], "DTITLE=Neu one");
  EXPECT_EQ(offsets.Passes(), 3);
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000002")[4], "DTITLE=New two, longer");
  EXPECT_EQ(offsets.Passes(), 3);

  // A new data file in the folder changes which file holds a disc.
  dir.Write("rock/01toff", Record("01000001", {"In the new file"}));
  EXPECT_EQ(offsets.Read(dir.Path(), "rock", "01000001")[4], "DTITLE=In the new file");
  // A file gone: not found, as ReadLocalRecord says.
  fs::remove(dir.Path("rock/01toff"));
  fs::remove(file);
  EXPECT_TRUE(offsets.Read(dir.Path(), "rock", "01000001").empty());
}

TEST(RecordOffsetsTest, TheCachedSourceReadsThroughTheOffsets) {
  TempFolder dir;
  dir.Write("jazz/00toff", Record("0a000001", {"Jazz / One"}));
  RecordOffsets offsets;
  CachedLocalRecordSource source(offsets, dir.Path());
  std::vector<std::string> lines = {"stale"};
  EXPECT_TRUE(source.ReadRecord("jazz", "0a000001", true, &lines));
  EXPECT_EQ(lines, ReadLocalRecord(dir.Path(), "jazz", "0a000001"));
  EXPECT_FALSE(source.ReadRecord("jazz", "0a000002", true, &lines));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace melvaro
