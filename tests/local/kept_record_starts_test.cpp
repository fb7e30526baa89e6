// Record starts kept between runs: a kept list that no longer fits its data file, in any way,
// falls back to a pass over the file and changes no answer; processes writing the same list at
// once never leave a torn one; a cache folder that cannot be written changes nothing; the index
// build leaves the starts of the data files it reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "local/entry_cache.h"
#include "local/index_builder.h"
#include "local/local_record.h"
#include "local/local_search.h"
#include "local/record_offsets.h"
#include "local_test_support.h"
#include "support/scoped_env.h"

namespace melvaro {
namespace {

using testing::KeptStartsAtOnce;
using testing::ReadBytes;
using testing::Record;
using testing::TempFolder;

namespace fs = std::filesystem;

constexpr size_t kHeaderBytes = 104;

RecordOffsetsOptions Keeping() { return RecordOffsetsOptions{.kept_rules = KeptStartsAtOnce::Rules()}; }

// Ten records in ascending disc-ID order, line ends of every kind.
std::string DataText() {
  const char* eols[] = {"\r\n", "\n", "\r"};
  std::string text;
  for (int n = 0; n < 10; ++n)
    text += Record("0a0000" + std::to_string(10 + n), {"Disc " + std::to_string(n)}, eols[n % 3]);
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class KeptRecordStartsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.Write("rock/00toff", DataText()); }

  // The kept lists, by name.
  std::vector<std::string> Lists() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(cache_.Folder() + "/melvaro/records", ignored)) {
      names.push_back(entry.path().string());
    }
    return names;
  }

  // Every disc (and one not there) read by a run of its own: each answer ReadLocalRecord's. Returns
  // the runs that passed over the file and those that used kept starts.
  std::pair<int64_t, int64_t> ReadAll() {
    int64_t passes = 0;
    int64_t kept = 0;
    for (int n = 0; n <= 10; ++n) {
      RecordOffsets offsets(Keeping());
      const std::string id = "0a0000" + std::to_string(10 + n);
      EXPECT_EQ(offsets.Read(db_.Path(), "rock", id), ReadLocalRecord(db_.Path(), "rock", id)) << id;
      passes += offsets.Passes();
      kept += offsets.KeptUsed();
    }
    return {passes, kept};
  }

  KeptStartsAtOnce cache_;
  TempFolder db_;
};

TEST_F(KeptRecordStartsTest, KeptAfterOnePassAndUsedByLaterRuns) {
  EXPECT_EQ(ReadAll(), std::make_pair(int64_t{1}, int64_t{10}));
  EXPECT_EQ(ReadAll(), std::make_pair(int64_t{0}, int64_t{11}));
  const std::vector<std::string> lists = Lists();
  ASSERT_EQ(lists.size(), 1u);
  // Four bytes a record.
  EXPECT_EQ(fs::file_size(lists[0]), kHeaderBytes + 10 * sizeof(uint32_t));
  struct stat st;
  ASSERT_EQ(stat(lists[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeptRecordStartsTest, EveryStaleOrDamagedListFallsBack) {
  const std::string data = db_.Path("rock/00toff");
  ASSERT_EQ(ReadAll().first, 1);
  const std::string list = Lists().at(0);
  auto set = [](std::string& bytes, size_t n, uint32_t value) {
    std::memcpy(bytes.data() + kHeaderBytes + n * 4, &value, 4);
  };
  auto get = [](const std::string& bytes, size_t n) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + kHeaderBytes + n * 4, 4);
    return value;
  };
  struct Case {
    const char* name;
    std::function<void(std::string& list_bytes)> damage_list;
    std::function<void()> change_file;
  } cases[] = {
      {"cut short", [](std::string& b) { b.resize(b.size() - 4); }, nullptr},
      {"out of order",
       [&](std::string& b) {
         const uint32_t a = get(b, 3);
         set(b, 3, get(b, 4));
         set(b, 4, a);
       },
       nullptr},
      {"past the end", [&](std::string& b) { set(b, 9, 1u << 30); }, nullptr},
      {"a start moved by one byte", [&](std::string& b) { set(b, 5, get(b, 5) + 1); }, nullptr},
      {"a start moved back by one byte", [&](std::string& b) { set(b, 7, get(b, 7) - 1); }, nullptr},
      // Where halving does not look: the end of the record before it.
      {"the last start moved by one byte", [&](std::string& b) { set(b, 9, get(b, 9) + 1); }, nullptr},
      {"a start left out",
       [&](std::string& b) {
         for (size_t n = 4; n < 9; ++n) set(b, n, get(b, n + 1));
         b.resize(b.size() - 4);
         const uint64_t count = 9;
         std::memcpy(b.data() + kHeaderBytes - 8, &count, 8);
       },
       nullptr},
      {"another size", nullptr, [&] { WriteFile(data, DataText() + "\r\n"); }},
      {"another modification time", nullptr,
       [&] {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), times, 0), 0);
       }},
      {"the same size and modification time, changed since", nullptr,
       [&] {
         struct stat before;
         ASSERT_EQ(stat(data.c_str(), &before), 0);
         std::string text = DataText();
         text.replace(text.find("Disc 4"), 6, "Disk 4");
         WriteFile(data, text);
         const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), times, 0), 0);
       }},
      {"another inode", nullptr,
       [&] {
         WriteFile(data + ".new", DataText());
         ASSERT_EQ(rename((data + ".new").c_str(), data.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    WriteFile(data, DataText());
    ASSERT_EQ(ReadAll().first, 1) << c.name;  // kept afresh for the file as it is now
    ASSERT_EQ(ReadAll(), std::make_pair(int64_t{0}, int64_t{11})) << c.name;
    if (c.damage_list) {
      std::string bad = ReadBytes(list);
      c.damage_list(bad);
      WriteFile(list, bad);
    }
    if (c.change_file) c.change_file();
    // One run falls back to a pass and keeps the list anew; the later ones use it.
    EXPECT_EQ(ReadAll().first, 1) << c.name;
    EXPECT_EQ(ReadAll(), std::make_pair(int64_t{0}, int64_t{11})) << c.name;
  }
}

TEST_F(KeptRecordStartsTest, TheFileReplacedWhileTheProgramRuns) {
  const std::string data = db_.Path("rock/00toff");
  ASSERT_EQ(ReadAll().first, 1);
  // One run (the window) reads through the kept starts, then the file is replaced under it.
  LocalRecordSource source([&] { return db_.Path(); }, Keeping());
  std::vector<std::string> lines;
  ASSERT_TRUE(source.ReadRecord("rock", "0a000013", false, &lines));
  std::string text = DataText();
  text.insert(0, Record("0a000001", {"A new first disc"}));
  text.replace(text.find("Disc 3"), 6, "Disc three");
  WriteFile(data + ".new", text);
  ASSERT_EQ(rename((data + ".new").c_str(), data.c_str()), 0);
  for (const char* id : {"0a000001", "0a000013", "0a000019", "0a000020"}) {
    ASSERT_EQ(source.ReadRecord("rock", id, false, &lines), std::string(id) != "0a000020") << id;
    EXPECT_EQ(lines, ReadLocalRecord(db_.Path(), "rock", id)) << id;
  }
}

TEST_F(KeptRecordStartsTest, RecordsInAnyOrderAndFilesThatCannotBeKept) {
  // Records out of order, an ID twice (the first one counts), a line ending a record that is no
  // start line: kept, and used. A line that may start a record but is no plain start line: only a
  // note is kept, and a single look-up reads the plain way without passing over the whole file.
  db_.Write("rock/00toff", Record("0a000002", {"Two"}) + Record("0a000001", {"One"}) + "# see #filename=x\r\n" +
                               Record("0a000003", {"Three"}) + Record("0a000001", {"One again"}));
  db_.Write("jazz/00toff", Record("0a000001", {"One"}) + "#xx#FILENAME=0a000003 and more\r\nDTITLE=Odd\r\n" +
                               Record("0a000002", {"Two"}));
  for (const char* category : {"rock", "jazz"}) {
    for (int run = 0; run < 3; ++run) {
      for (const char* id : {"0a000001", "0a000002", "0a000003", "0a000004", "0a000000"}) {
        RecordOffsets offsets(Keeping());
        EXPECT_EQ(offsets.Read(db_.Path(), category, id), ReadLocalRecord(db_.Path(), category, id)) << id;
        EXPECT_EQ(offsets.KeptUsed(), std::string(category) == "rock" && (run > 0 || id[7] != '1') ? 1 : 0)
            << category << " " << id << " run " << run;
        LocalRecordSource single([&] { return db_.Path(); }, Keeping());
        std::vector<std::string> lines;
        single.ReadRecord(category, id, false, &lines);
        EXPECT_EQ(lines, ReadLocalRecord(db_.Path(), category, id)) << id;
      }
    }
  }
  std::vector<uintmax_t> sizes;
  for (const std::string& list : Lists()) sizes.push_back(fs::file_size(list));
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{kHeaderBytes, kHeaderBytes + 4 * 4}));
}

TEST_F(KeptRecordStartsTest, ASingleLookupOfAFreshFileReadsThePlainWay) {
  // Under the normal settling time a file just written is not passed over whole for one disc.
  LocalRecordSource single([&] { return db_.Path(); });
  std::vector<std::string> lines;
  ASSERT_TRUE(single.ReadRecord("rock", "0a000015", false, &lines));
  EXPECT_EQ(lines, ReadLocalRecord(db_.Path(), "rock", "0a000015"));
  EXPECT_TRUE(Lists().empty());
}

TEST_F(KeptRecordStartsTest, TwoProcessesKeepingTheSameFileAtOnce) {
  const std::string data = db_.Path("rock/00toff");
  struct stat file;
  ASSERT_EQ(stat(data.c_str(), &file), 0);
  const std::string text = DataText();
  // Each process keeps the file's starts again and again, and between two keeps reads them back:
  // a torn list would be found damaged and cost a pass.
  auto race = [&]() -> int {
    for (int round = 0; round < 150; ++round) {
      RecordStartsCollector collector(KeptStartsAtOnce::Rules());
      collector.Begin(data, file);
      collector.Lines(text, 0);
      if (!collector.End(static_cast<int64_t>(text.size()))) return 2;
      RecordOffsets offsets(Keeping());
      if (offsets.Read(db_.Path(), "rock", "0a000017") != ReadLocalRecord(db_.Path(), "rock", "0a000017")) return 3;
      if (offsets.Passes() != 0 || offsets.KeptUsed() != 1) return 4;
    }
    return 0;
  };
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(race());
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ASSERT_EQ(Lists().size(), 1u);  // no temporary file left beside it
  EXPECT_EQ(ReadAll(), std::make_pair(int64_t{0}, int64_t{11}));
}

TEST_F(KeptRecordStartsTest, ACacheFolderThatCannotBeWrittenOrIsMissing) {
  // Missing: made when the first list is kept.
  {
    const std::string missing = cache_.Folder() + "/not/yet";
    testing::ScopedEnv env("XDG_CACHE_HOME", missing.c_str());
    EXPECT_EQ(ReadAll().first, 1);
    EXPECT_TRUE(fs::exists(missing + "/melvaro/records"));
  }
  // A plain file where the folder should be, and a folder without write permission.
  TempFolder odd("cache");
  odd.Write("melvaro", "not a folder");
  fs::create_directories(odd.Path("locked/melvaro/records"));
  fs::permissions(odd.Path("locked/melvaro/records"), fs::perms::owner_read | fs::perms::owner_exec);
  for (const std::string& folder : {odd.Path(), odd.Path("locked")}) {
    testing::ScopedEnv env("XDG_CACHE_HOME", folder.c_str());
    const auto [passes, kept] = ReadAll();
    if (folder == odd.Path() || geteuid() != 0) {  // permissions do not hold for root
      EXPECT_EQ(passes, 11) << folder;
      EXPECT_EQ(kept, 0) << folder;
    }
  }
}

TEST_F(KeptRecordStartsTest, TheIndexBuildLeavesTheStartsOfTheFilesItReads) {
  TempFolder db;
  fs::copy(testing::TestData("local/gen_db"), db.Path(), fs::copy_options::recursive);
  size_t left_out = 0;
  auto build = [&](std::optional<KeptStartsRules> rules) {
    IndexBuilder builder;
    builder.BuildKeptStarts = rules;
    ASSERT_EQ(StartBuild(builder, db.Path()), BuildStartResult::kReady);
    builder.ImportaTutto(nullptr);
    FinishBuild(builder);
    left_out = builder.StartsLeftOut().size();
  };
  auto index_files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(db.Path())) {
      if (entry.path().extension() == ".mvr") names.push_back(entry.path().string());
    }
    return names;
  };
  auto entry_lists = [&] {
    std::map<std::string, std::string> lists;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(cache_.Folder() + "/melvaro/entries", ignored)) {
      lists[entry.path().string()] = ReadBytes(entry.path().string());
    }
    return lists;
  };
  // Under the normal settling time the files just copied, and the index files just written, are
  // left out.
  build(KeptStartsRules{});
  EXPECT_TRUE(Lists().empty());
  EXPECT_TRUE(entry_lists().empty());
  EXPECT_EQ(left_out, index_files().size());
  for (const auto& entry : fs::directory_iterator(db.Path())) {
    if (entry.path().extension() == ".mvr") fs::remove(entry.path());
  }
  build(KeptStartsAtOnce::Rules());
  size_t files = 0;
  for (const std::string& category : ListSubFolders(db.Path())) files += ListFilesByExt(db.Path(category), ".*").size();
  ASSERT_GT(files, 5u);
  EXPECT_EQ(Lists().size(), files);
  // Every disc found through them, without a pass, as ReadLocalRecord finds it.
  RecordOffsets offsets(Keeping());
  size_t discs = 0;
  for (const std::string& category : ListSubFolders(db.Path())) {
    for (const std::string& name : ListFilesByExt(db.Path(category), ".*")) {
      for (const std::string& line : SplitTextLines(ReadBytes(db.Path(category + "/" + name)))) {
        if (line.rfind("#FILENAME=", 0) != 0) continue;
        const std::string id = line.substr(10);
        EXPECT_EQ(offsets.Read(db.Path(), category, id), ReadLocalRecord(db.Path(), category, id)) << id;
        ++discs;
      }
    }
  }
  EXPECT_GT(discs, 500u);
  EXPECT_EQ(offsets.Passes(), 0);
  EXPECT_EQ(offsets.KeptUsed(), static_cast<int64_t>(files));

  // The entry starts of every index file, byte for byte those a search keeps after walking its
  // lines; the first search reads them and finds what a walk finds.
  EXPECT_EQ(left_out, 0u);
  const std::map<std::string, std::string> built = entry_lists();
  EXPECT_EQ(built.size(), index_files().size());
  LocalSearchSettings settings;
  settings.IsLocalSearchLimited = false;
  settings.kept_starts = KeptStartsAtOnce::Rules();
  MemoryIndex memory;
  TArrayFreeDBrecord with_kept;
  TArrayFreeDBrecord walked;
  int32_t scanned_kept = 0;
  int32_t scanned_walked = 0;
  SearchLocalIndex(db.Path(), "love", true, true, settings, memory, &with_kept, &scanned_kept);
  EXPECT_EQ(entry_lists(), built);
  fs::remove_all(cache_.Folder() + "/melvaro/entries");
  SearchLocalIndex(db.Path(), "love", true, true, settings, memory, &walked, &scanned_walked);
  EXPECT_EQ(entry_lists(), built);
  EXPECT_EQ(scanned_kept, scanned_walked);
  EXPECT_EQ(scanned_kept, static_cast<int32_t>(discs));
  ASSERT_EQ(with_kept.size(), walked.size());
  EXPECT_FALSE(walked.empty());
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(with_kept[i].DiscID, walked[i].DiscID);
    EXPECT_EQ(with_kept[i].Title, walked[i].Title);
  }
}

}  // namespace
}  // namespace melvaro
