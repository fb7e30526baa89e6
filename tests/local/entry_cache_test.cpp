/*
 * Runs searches over index files in a temporary folder and checks the lists of entry starts that
 * those searches leave on disk. The fixture holds both folders, so a test can measure, damage or
 * delete a list between two searches. Whether a search walks the index file, reads a kept list or
 * meets a damaged one, its titles and its scanned count have to be equal. The rules for keeping
 * lists are a fixture member read at each search, so a test changes them before its first search.
 */
#include "local/entry_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "local/database.h"
#include "local/disk_search.h"
#include "local/local_search.h"
#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::KeptStartsAtOnce;
using testing::TempFolder;

// A list file is this header followed by one uint32_t per entry, so 50 entries make 72 + 50 * 4 =
// 272 bytes.
constexpr size_t kHeaderBytes = 72;

// `count` entries; entry n has the artist "Artist n" and the album "Album n", and the album of every
// tenth one holds "needle".
std::string IndexText(int count) {
  std::string text = IndexHeaderText();
  for (int n = 0; n < count; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "#%08x", n);
    // The remainder 3 picks entries 3, 13, 23 and so on: 50 entries hold five needles, 61 hold six
    // (the last is entry 53).
    text += std::string(id) + "\r\nArtist " + std::to_string(n) + "\r\nAlbum " + std::to_string(n) +
            (n % 10 == 3 ? " needle" : "") + "\r\n";
  }
  return text;
}

struct Outcome {
  std::vector<std::string> titles;
  // Starts at -1 so that a count which was not filled in differs from a search that scanned
  // nothing.
  int32_t scanned = -1;
  bool operator==(const Outcome&) const = default;
};

class EntryCacheTest : public ::testing::Test {
 protected:
  Outcome Search(std::string_view words, size_t window_bytes = 0) {
    // A new MemoryIndex for each search, so that what carries over to the next one is on disk.
    MemoryIndex memory;
    LocalSearchSettings settings;  // from disk, no limit
    settings.Options.window_bytes = window_bytes;
    settings.kept_starts = rules_;
    TArrayFreeDBrecord results;
    Outcome outcome;
    SearchLocalIndex(db_.Path(), words, true, true, settings, memory, &results, &outcome.scanned);
    for (const TFreeDBrecord& r : results) outcome.titles.push_back(r.DiscID + " " + r.Title);
    return outcome;
  }
  // The kept lists, by name.
  std::vector<std::string> Lists() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code given, a missing folder makes an empty loop instead of an exception, so
    // "nothing kept yet" reads as an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(kept_.Folder() + "/melvaro/entries", ignored)) {
      names.push_back(entry.path().string());
    }
    return names;
  }

  KeptStartsAtOnce kept_;
  KeptStartsRules rules_ = KeptStartsAtOnce::Rules();
  TempFolder db_;
};

TEST_F(EntryCacheTest, StartsAreKeptAfterAWholeSearchAndServeTheNextOnes) {
  db_.Write("jazz.mvr", IndexText(50));
  const Outcome first = Search("needle");
  EXPECT_EQ(first.scanned, 50);
  EXPECT_EQ(first.titles.size(), 5u);
  const std::vector<std::string> lists = Lists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(lists[0]), kHeaderBytes + 50 * sizeof(uint32_t));
  struct stat st;
  ASSERT_EQ(stat(lists[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string kept = testing::ReadBytes(lists[0]);
  for (const char* words : {"needle", "artist 4", "album 49", "00000007", "zzz", ""}) {
    // Without its list the first search has to walk the index file, and it keeps a new list that
    // the second one finds. The words cover artist, album and id matches, no match at all and an
    // empty search.
    std::filesystem::remove(lists[0]);
    const Outcome walked = Search(words);
    EXPECT_EQ(Search(words), walked) << words;
  }
  EXPECT_EQ(testing::ReadBytes(lists[0]), kept);  // read, not made again

  // A changed file does not take the starts kept for the old one.
  db_.Write("jazz.mvr", IndexText(61));
  const Outcome changed = Search("needle");
  EXPECT_EQ(changed.scanned, 61);
  EXPECT_EQ(changed.titles.size(), 6u);
  // The list keeps its path when the index file changes; its content is replaced, here by 61
  // starts.
  EXPECT_EQ(std::filesystem::file_size(lists[0]), kHeaderBytes + 61 * sizeof(uint32_t));
}

TEST_F(EntryCacheTest, DamagedListsChangeNoResult) {
  db_.Write("jazz.mvr", IndexText(40));
  const Outcome right = Search("needle");
  ASSERT_EQ(right.scanned, 40);
  const std::string list = Lists().at(0);
  const std::string good = testing::ReadBytes(list);
  auto start = [&](std::string& bytes, size_t n) { return bytes.data() + kHeaderBytes + n * sizeof(uint32_t); };
  // Copied with memcpy because a position inside the string's bytes need not be aligned for a
  // uint32_t.
  auto set = [&](std::string& bytes, size_t n, uint32_t value) { std::memcpy(start(bytes, n), &value, sizeof value); };
  auto get = [&](std::string& bytes, size_t n) {
    uint32_t value;
    std::memcpy(&value, start(bytes, n), sizeof value);
    return value;
  };
  // Most cases leave the length right and break one property of the starts: ascending order,
  // staying inside the file, or pointing at the first line of an entry. The last one flips a bit
  // in the header and leaves the starts as they were.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut short", [&](std::string& b) { b.resize(b.size() - 4); }},
      {"two starts swapped",
       [&](std::string& b) {
         const uint32_t a = get(b, 10);
         set(b, 10, get(b, 11));
         set(b, 11, a);
       }},
      {"a start beyond the file", [&](std::string& b) { set(b, 39, 1u << 30); }},
      {"the last start inside a line", [&](std::string& b) { set(b, 39, get(b, 39) + 1); }},
      {"the first start on a header line", [&](std::string& b) { set(b, 0, 0); }},
      {"the size of another file", [&](std::string& b) { b[8 + 2 * 8] ^= 1; }},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.damage(bad);
    {
      // The inner block closes the stream, so the damaged bytes are in the file before the search
      // opens it.
      std::ofstream out(list, std::ios::binary | std::ios::trunc);
      out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
    }
    EXPECT_EQ(Search("needle"), right) << c.name;
    // The damaged list is gone or made again; either way the next search keeps the right one.
    EXPECT_EQ(Search("needle"), right) << c.name;
    EXPECT_EQ(testing::ReadBytes(list), good) << c.name;
  }
}

TEST_F(EntryCacheTest, AFileChangedLessThanTheSettlingTimeAgoIsNotKept) {
  rules_ = KeptStartsRules{};  // the settling time of normal use
  db_.Write("jazz.mvr", IndexText(20));
  // Setting the modification time back does not help: the change time is the system's own.
  const struct timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, db_.Path("jazz.mvr").c_str(), hour_ago, 0), 0);
  EXPECT_EQ(Search("needle").scanned, 20);
  EXPECT_TRUE(Lists().empty());
}

TEST_F(EntryCacheTest, WindowsOfManyTinyEntries) {
  // Far more entries in one read window than the list's buffer holds at first.
  std::string text = IndexHeaderText();
  // Nearly all entries are four bytes long. Entry 149990 has the id "x", the artist "needle" and
  // an empty album, which gives the title "needle / ".
  for (int n = 0; n < 150000; ++n) text += n == 149990 ? "#x\nneedle\n\n" : "#\n\n\n";
  db_.Write("tiny.mvr", text);
  const Outcome first = Search("needle");
  ASSERT_EQ(first.scanned, 150000);
  ASSERT_EQ(first.titles, std::vector<std::string>{"x needle / "});
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Search("needle"), first);
  // A window of 1000 bytes covers about 250 of these entries, so the kept starts are used across
  // hundreds of windows.
  EXPECT_EQ(Search("needle", 1000), first);
}

}  // namespace
}  // namespace melvaro
