/*
 * Tests the word search over index files, in which an entry is an ID line with a leading #, an
 * artist line and an album line. Search runs one query and turns each result into a
 * category|id|title string, so that a test can compare whole lists, order included. The
 * parameterized tests expect the same answers with the index read from disk and held in memory.
 * The tests after them follow one MemoryIndex through several searches to see when it loads,
 * reloads or leaves a file on disk.
 */
#include "local/local_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "local/database.h"
#include "local_test_support.h"

namespace melvaro {
namespace {

using testing::CrLf;
using testing::TempFolder;

std::string IndexFile(const std::vector<std::string>& entry_lines) { return IndexHeaderText() + CrLf(entry_lines); }

struct Outcome {
  std::vector<std::string> titles;  // "category|id|title"
  int32_t scanned = -1;
};

// Without a memory index from the caller, one is made that lives for this call only, so nothing
// held carries over to the next search. A test that wants to watch reloading passes its own.
Outcome Search(const std::string& folder, std::string_view words, bool artist, bool album,
               LocalSearchSettings settings = {}, MemoryIndex* memory = nullptr) {
  MemoryIndex own;
  TArrayFreeDBrecord results;
  Outcome outcome;
  SearchLocalIndex(folder, words, artist, album, settings, memory ? *memory : own, &results, &outcome.scanned);
  for (const TFreeDBrecord& r : results) {
    EXPECT_TRUE(r.Link.empty() && r.Year.empty() && r.Length == 0 && r.Tracks.empty());
    outcome.titles.push_back(r.Category + "|" + r.DiscID + "|" + r.Title);
  }
  return outcome;
}

class SearchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dir_.Write("jazz.mvr", IndexFile({"#4f08a217", "Harbour Lights", "Evening Tides, Part One", "#0a0b0c0d", "",
                                      "Evening Tides", "#1A0B0C0D", "Quiet Harbour", "Lights Out"}));
  }
  // Searches with the index from disk (false) or held in memory (true).
  Outcome Run(std::string_view words, bool artist, bool album, LocalSearchSettings settings = {}) {
    settings.IndexInMemory = GetParam();
    return Search(dir_.Path(), words, artist, album, settings);
  }
  TempFolder dir_;
};

// An entry matches if each word occurs somewhere in the lines tested, be it only as part of a
// longer word. For "harbour tides" the first entry has Harbour in the artist and Tides in the
// album, so it needs both flags; with the album alone, harbour is nowhere. With neither flag there
// is no line to find a word in.
TEST_P(SearchTest, WorkedExampleWords) {
  struct Case {
    const char* words;
    bool artist;
    bool album;
    std::vector<std::string> titles;
  } cases[] = {
      {"harbour tides", true, true, {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One"}},
      {"harbour tides", false, true, {}},
      {"ights even", true, true, {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One"}},
      {"HARBOUR",
       true,
       false,
       {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One", "jazz|1A0B0C0D|Quiet Harbour / Lights Out"}},
      {"hArBoUr",
       true,
       false,
       {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One", "jazz|1A0B0C0D|Quiet Harbour / Lights Out"}},
      {"tides",
       false,
       true,
       {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One", "jazz|0a0b0c0d| / Evening Tides"}},
      {"lights", false, true, {"jazz|1A0B0C0D|Quiet Harbour / Lights Out"}},
      {"  tides   part  ", true, true, {"jazz|4f08a217|Harbour Lights / Evening Tides, Part One"}},
      {"4f08a217", true, true, {}},  // the disc ID is not tested
      {"harbour", false, false, {}},
  };
  for (const Case& c : cases) {
    Outcome outcome = Run(c.words, c.artist, c.album);
    EXPECT_EQ(outcome.titles, c.titles) << c.words << " " << c.artist << c.album;
    // Entries are counted when tested, not when matched, so a query without results gives 3 too.
    EXPECT_EQ(outcome.scanned, 3) << c.words;
  }
}

TEST_P(SearchTest, WordAcrossTheJoinNeedsBothFlags) {
  // Words never hold spaces, so a match needs the word inside one of the two lines.
  EXPECT_TRUE(Run("lights evening", true, true).titles.size() == 1);
  // Lights is in the first artist and Evening in the first album, so either flag alone leaves one
  // word unfound. The third album has Lights but no Evening.
  EXPECT_TRUE(Run("lights evening", false, true).titles.empty());
  EXPECT_TRUE(Run("lights evening", true, false).titles.empty());
}

TEST_P(SearchTest, Limits) {
  LocalSearchSettings settings;
  // The limit is tested when a match comes up, before it is added, so 0 still reads as far as the
  // first match.
  settings.LocalSearchLimit = 0;
  Outcome zero = Run("harbour", true, true, settings);
  EXPECT_TRUE(zero.titles.empty());
  EXPECT_EQ(zero.scanned, 1);  // ended at the first match

  settings.LocalSearchLimit = 1;
  Outcome one = Run("harbour", true, true, settings);
  EXPECT_EQ(one.titles, (std::vector<std::string>{"jazz|4f08a217|Harbour Lights / Evening Tides, Part One"}));
  // Entry 1 is added, entry 2 doesn't match, and entry 3 matches with the list already full, which
  // ends the search.
  EXPECT_EQ(one.scanned, 3);  // the second match is counted, not added

  settings.IsLocalSearchLimited = false;
  settings.LocalSearchLimit = 0;
  EXPECT_EQ(Run("harbour", true, true, settings).titles.size(), 2u);
}

TEST_P(SearchTest, ThousandAndFirstMatchEndsTheSearch) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1500; ++i) lines.insert(lines.end(), {"#" + std::to_string(10000000 + i), "Same", "Album"});
  dir_.Write("rock.mvr", IndexFile(lines));
  // The default limit lets 1000 results in. jazz.mvr comes first and adds 3 entries without a
  // match; then rock.mvr gives IDs 10000000 to 10000999, and the match after these is counted but
  // not added.
  Outcome outcome = Run("same", true, true);
  ASSERT_EQ(outcome.titles.size(), 1000u);
  EXPECT_EQ(outcome.titles.back(), "rock|10000999|Same / Album");
  EXPECT_EQ(outcome.scanned, 3 + 1001);
}

TEST_P(SearchTest, ReadingRulesForOddIndexFiles) {
  TempFolder odd;
  odd.Write("a.mvr", IndexHeaderText());  // header only
  // Between entries, blank lines and lines without a leading # are passed over, and CR LF, LF and
  // CR may be mixed. Entry 3 has no album line: it counts as scanned but isn't a result.
  odd.Write(
      "b.mvr",
      "\r\n\r\n#00000001\r\nArt\r\nAlb\r\n\r\n\n\rjunk line\r\n#00000002\nX\rAlb2\r\n#00000003\r\nOnlyArtist\r\n");
  // After an ID line the next two lines are artist and album whatever they begin with, so a
  // leading # there starts no new entry.
  odd.Write("c.mvr", "#00000004\r\n#hash artist\r\n#hash album\r\n#00000005\r\n\r\n\r\n");
  odd.Write("d.mvr", std::string("#00000006\r\nAlb\r\nAlb\r\n") + std::string(1, '\0') + "#00000007\r\nAlb\r\nAlb\r\n");
  odd.Write("e.mvr", "#00000008\r\nAlb\r\n");     // the file ends before the album line
  odd.Write("f.mvr", "#00000009\r\nAlb\r\nAlb");  // last line without a line end
  // A # with nothing behind it does start an entry, one with an empty ID. The line before it in
  // the file doesn't begin with # and is skipped.
  odd.Write("g.mvr", "\x01\xff#not an entry\r\n#\r\nalb\r\nalb\r\n");
  LocalSearchSettings settings;
  settings.IndexInMemory = GetParam();
  Outcome outcome = Search(odd.Path(), "alb", true, true, settings);
  EXPECT_EQ(outcome.titles, (std::vector<std::string>{"b|00000001|Art / Alb", "b|00000002|X / Alb2",
                                                      "c|00000004|#hash artist / #hash album", "d|00000006|Alb / Alb",
                                                      "f|00000009|Alb / Alb", "g||alb / alb"}));
  // b: 3 entries (the last lacks its album), c: 2, d: 1 (NUL ends the text), e: 1, f: 1, g: 1.
  EXPECT_EQ(outcome.scanned, 3 + 2 + 1 + 1 + 1 + 1);
  Outcome hashes = Search(odd.Path(), "#hash", true, true, settings);
  EXPECT_EQ(hashes.titles, (std::vector<std::string>{"c|00000004|#hash artist / #hash album"}));
  Outcome empty = Search(odd.Path(), "", false, true, settings);  // no words: every entry matches
  // Of the 9 entries, the two without an album line, 00000003 and 00000008, are left out even when
  // there is no word to fail on.
  EXPECT_EQ(empty.titles.size(), 7u);
}

TEST_P(SearchTest, NoIndexFilesGiveNothing) {
  TempFolder empty;
  Outcome outcome = Search(empty.Path(), "x", true, true);
  EXPECT_TRUE(outcome.titles.empty());
  EXPECT_EQ(outcome.scanned, 0);
  outcome = Search(empty.Path("missing"), "x", true, true);
  EXPECT_EQ(outcome.scanned, 0);
}

TEST_P(SearchTest, ResultsKeepTheStoredBytes) {
  // The artist has é once as UTF-8 and once as a Latin-1 byte, so the line as a whole isn't valid
  // UTF-8. The result must carry these bytes, and the letter case of the ID, unchanged.
  dir_.Write("zz.mvr", IndexFile({"#abcDEF12", "caf\xc3\xa9 m\xe9lange", "lower UPPER 123 ~`{|}"}));
  Outcome outcome = Run("CAF", true, true);
  EXPECT_EQ(outcome.titles, (std::vector<std::string>{"zz|abcDEF12|caf\xc3\xa9 m\xe9lange / lower UPPER 123 ~`{|}"}));
  // The Latin-1 word finds the line that is not valid UTF-8, read as Latin-1.
  EXPECT_EQ(Run("m\xe9lange", true, true).titles.size(), 1u);
  EXPECT_EQ(Run("{|}", false, true).titles.size(), 1u);
}

// Entries in UTF-8 and Latin-1 with accents, the Kelvin sign and the long s.
std::string AccentedIndex() {
  // The eleven IDs run from 00000001 to 0000000b, and both accent tests count on them. Some
  // literals are split because a hex escape takes in every hex digit that follows: unsplit, the E
  // of ELVIN or the a after the long s would join the escape.
  return IndexFile({
      "#00000001", "Mot\xc3\xb6rhead", "Ace of Spades",            // UTF-8
      "#00000002", "Mot\xf6rhead", "Overkill",                     // Latin-1
      "#00000003", "MOT\xc3\x96RHEAD", "Bomber",                   // UTF-8, upper case
      "#00000004", "Andr\xc3\xa9 Previn", "R\xc3\xa9sum\xc3\xa9",  // UTF-8
      "#00000005", "ANDR\xc9", "R\xc9SEAU",                        // Latin-1
      "#00000006", "Motorhead", "No Accent",
      // A UTF-8 artist beside a Latin-1 album: the entry is shown, and read, as Latin-1.
      "#00000007", "Mot\xc3\xb6rhead", "Caf\xe9", "#00000008",
      "\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3", "Greek",  // ΣΊΣΥΦΟΣ
      "#00000009", "Kelvin", "Ascii", "#0000000a",
      "\xe2\x84\xaa"
      "ELVIN",
      "Sign", "#0000000b",
      "\xc3\xa9\xc5\xbf"
      "a",
      "Long S",  // é ſ a
  });
}

// With exact_accents set, ö and o are different letters, but case and encoding still don't matter:
// Motörhead finds entries 1, 2 and 3 and not the plain 6. Entry 7 is left out as well: its Latin-1
// album makes the whole entry Latin-1, so the two UTF-8 bytes of its ö are read as two characters.
// A word typed with the Kelvin sign finds both 9 and a, while plain kelvin finds only 9.
TEST_P(SearchTest, WithExactAccentsAccentedWordsMatchWithoutRegardToCaseInEitherEncoding) {
  TempFolder dir;
  dir.Write("misc.mvr", AccentedIndex());
  struct Case {
    const char* words;
    bool artist;
    bool album;
    std::vector<std::string> ids;
  } cases[] = {
      {"mot\xc3\xb6rhead", true, true, {"00000001", "00000002", "00000003"}},
      {"Mot\xf6rhead", true, false, {"00000001", "00000002", "00000003"}},  // typed in Latin-1
      {"MOT\xc3\x96RHEAD", true, true, {"00000001", "00000002", "00000003"}},
      {"mot\xc3\xb6rhead", false, true, {}},
      {"motorhead", true, true, {"00000006"}},
      {"andr\xc3\xa9", true, true, {"00000004", "00000005"}},
      {"r\xc3\xa9s", false, true, {"00000004", "00000005"}},
      {"r\xc3\xa9se", true, true, {"00000005"}},
      {"andr\xc3\xa9 r\xc3\xa9sum\xc3\xa9", true, true, {"00000004"}},
      {"andr\xc3\xa9 r\xc3\xa9sum\xc3\xa9", true, false, {}},
      {"caf\xc3\xa9", true, true, {"00000007"}},
      {"\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82", true, true, {"00000008"}},  // σίσυφος
      {"\xe2\x84\xaa"
       "elvin",
       true,
       true,
       {"00000009", "0000000a"}},
      {"kelvin", true, true, {"00000009"}},  // ASCII words compare ASCII letters only, as before
      {"\xc3\xa9sa", true, true, {"0000000b"}},
      {"\xc3\xb6 spades", true, true, {"00000001"}},
  };
  for (const Case& c : cases) {
    LocalSearchSettings settings;
    settings.IndexInMemory = GetParam();
    settings.Options.exact_accents = true;
    Outcome outcome = Search(dir.Path(), c.words, c.artist, c.album, settings);
    std::vector<std::string> ids;
    for (const std::string& title : outcome.titles) ids.push_back(title.substr(5, 8));
    EXPECT_EQ(ids, c.ids) << c.words << " " << c.artist << c.album;
    EXPECT_EQ(outcome.scanned, 11) << c.words;
  }
}

// With the default options accents are ignored in the words and in the index, so motorhead and
// Motörhead find the same four entries, 6 included. Letters that differ in more than an accent
// still count: motarhead finds nothing, and sisyfos doesn't find the Greek name. The Kelvin sign
// now equals k for an ASCII word too, so kelvin finds 9 and a, where the test above expects only
// 9.
TEST_P(SearchTest, ByDefaultAccentsDoNotCountInEitherEncoding) {
  TempFolder dir;
  dir.Write("misc.mvr", AccentedIndex());
  // Not 00000007: its album is Latin-1, so the entry is read as Latin-1 (as it is shown).
  const std::vector<std::string> motorhead = {"00000001", "00000002", "00000003", "00000006"};
  struct Case {
    const char* words;
    bool artist;
    bool album;
    std::vector<std::string> ids;
  } cases[] = {
      {"motorhead", true, true, motorhead},
      {"MOTORHEAD", true, false, motorhead},
      {"mot\xc3\xb6rhead", true, true, motorhead},  // typed with the accent: the plain spelling too
      {"Mot\xf6rhead", true, false, motorhead},     // typed in Latin-1
      {"MOT\xc3\x96RHEAD", true, true, motorhead},
      {"moto\xcc\x88rhead", true, true, motorhead},  // o + U+0308, as some keyboards send it
      {"motorhead", false, true, {}},                // not in the albums
      {"motarhead", true, true, {}},                 // other letters stay other letters
      {"andre", true, true, {"00000004", "00000005"}},
      {"resume", false, true, {"00000004"}},
      {"reseau", true, true, {"00000005"}},
      {"andre resume", true, true, {"00000004"}},
      {"andre resume", true, false, {}},
      {"cafe", true, true, {"00000007"}},
      {"\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82", true, true, {"00000008"}},  // σίσυφος
      {"sisyfos", true, true, {}},                                                             // no transliteration
      {"kelvin", true, true, {"00000009", "0000000a"}},                                        // the Kelvin sign is a K
      {"esa", true, true, {"0000000b"}},                                                       // ſ is an s
      {"o spades", true, true, {"00000001"}},
  };
  for (const Case& c : cases) {
    LocalSearchSettings settings;
    settings.IndexInMemory = GetParam();
    Outcome outcome = Search(dir.Path(), c.words, c.artist, c.album, settings);
    std::vector<std::string> ids;
    for (const std::string& title : outcome.titles) ids.push_back(title.substr(5, 8));
    EXPECT_EQ(ids, c.ids) << c.words << " " << c.artist << c.album;
    EXPECT_EQ(outcome.scanned, 11) << c.words;
  }
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, SearchTest, ::testing::Values(false, true));

TEST(MemoryIndexTest, LoadedByTheFirstSearchAndKeptWhileTheFilesStayTheSame) {
  TempFolder dir;
  dir.Write("jazz.mvr", IndexFile({"#00000001", "Old", "Title"}));
  LocalSearchSettings settings;
  settings.IndexInMemory = true;  // turning the option on loads nothing
  MemoryIndex memory;
  EXPECT_TRUE(memory.Empty());
  EXPECT_EQ(Search(dir.Path(), "old", true, true, settings, &memory).titles.size(), 1u);
  EXPECT_FALSE(memory.Empty());
  EXPECT_EQ(memory.Folder(), dir.Path());
  EXPECT_EQ(memory.TextBytes(), static_cast<int64_t>(IndexFile({"#00000001", "Old", "Title"}).size()));

  // Same size and time, other bytes: the held index is used, the file is not read again.
  struct stat before;
  // Old and New have the same length, so the size stays equal by itself; the modification time has
  // to be put back by hand.
  ASSERT_EQ(stat(dir.Path("jazz.mvr").c_str(), &before), 0);
  dir.Write("jazz.mvr", IndexFile({"#00000001", "New", "Title"}));
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("jazz.mvr").c_str(), times, 0), 0);
  EXPECT_EQ(Search(dir.Path(), "old", true, true, settings, &memory).titles.size(), 1u);
  EXPECT_TRUE(memory.MatchesDisk(dir.Path()));

  // A rewritten file (other size) is reloaded.
  dir.Write("jazz.mvr", IndexFile({"#00000001", "Newer", "Title"}));
  // Newer is two letters longer, so the size alone gives the change away, however close together
  // the writes are.
  EXPECT_FALSE(memory.MatchesDisk(dir.Path()));
  EXPECT_EQ(Search(dir.Path(), "old", true, true, settings, &memory).titles.size(), 0u);
  EXPECT_EQ(Search(dir.Path(), "newer", true, true, settings, &memory).titles.size(), 1u);

  // An added index file is taken in, in name order.
  dir.Write("blues.mvr", IndexFile({"#00000002", "Newer", "Blues"}));
  EXPECT_EQ(Search(dir.Path(), "newer", true, true, settings, &memory).titles,
            (std::vector<std::string>{"blues|00000002|Newer / Blues", "jazz|00000001|Newer / Title"}));
  EXPECT_EQ(memory.FileCount(), 2u);

  // Another folder is never searched with the held index.
  TempFolder other;
  other.Write("rock.mvr", IndexFile({"#00000003", "Newer", "Rock"}));
  // The search replaces the held index by that of the new folder, as Folder() shows afterwards:
  // one MemoryIndex holds one folder at a time.
  EXPECT_EQ(Search(other.Path(), "newer", true, true, settings, &memory).titles,
            (std::vector<std::string>{"rock|00000003|Newer / Rock"}));
  EXPECT_EQ(memory.Folder(), other.Path());

  // Freeing also turns the option off; left on, the next search would load the index again.
  FreeIndexInMemory(settings, memory);
  EXPECT_TRUE(memory.Empty());
  EXPECT_FALSE(settings.IndexInMemory);
}

TEST(MemoryIndexTest, LoadSetsTheOption) {
  TempFolder dir;
  dir.Write("jazz.mvr", IndexFile({"#00000001", "Old", "Title"}));
  LocalSearchSettings settings;
  MemoryIndex memory;
  LoadIndexInMemory(dir.Path(), settings, memory);
  EXPECT_TRUE(settings.IndexInMemory);
  ASSERT_EQ(memory.FileCount(), 1u);
  EXPECT_EQ(memory.File(0).category, "jazz");
  EXPECT_EQ(memory.File(0).EntryCount(), 1);
}

TEST(MemoryIndexTest, IndexFileTooLargeForMemoryIsSearchedFromDiskAndNamed) {
  TempFolder dir;
  dir.Write("jazz.mvr", IndexFile({"#4f08a217", "Harbour Lights", "Evening Tides"}));
  dir.Write("rock.mvr", IndexFile({"#1a0b0c0d", "Harbour Rock", "Stones"}));
  // 8 GiB on paper, a few blocks on disk; its text ends at the first NUL after the entry.
  std::filesystem::resize_file(dir.Path("rock.mvr"), int64_t{8} << 30);
  LocalSearchSettings settings;
  settings.IndexInMemory = true;
  MemoryIndex memory;
  Outcome first = Search(dir.Path(), "harbour", true, true, settings, &memory);
  // One search takes jazz.mvr from memory and rock.mvr from disk, and the results still come in
  // the order of the file names.
  EXPECT_EQ(first.titles, (std::vector<std::string>{"jazz|4f08a217|Harbour Lights / Evening Tides",
                                                    "rock|1a0b0c0d|Harbour Rock / Stones"}));
  // Taking the names empties the list, so a caller can tell the user just once.
  EXPECT_EQ(memory.TakeNotHeld(), std::vector<std::string>{"rock.mvr"});
  EXPECT_TRUE(memory.TakeNotHeld().empty());
  EXPECT_TRUE(memory.File(0).held);
  EXPECT_FALSE(memory.File(1).held);
  // Only held text counts here, so the 8 GiB of rock.mvr don't show up.
  EXPECT_LT(memory.TextBytes(), 1000);
  // Later searches keep what is held and say nothing more.
  EXPECT_EQ(Search(dir.Path(), "harbour", true, true, settings, &memory).titles, first.titles);
  EXPECT_TRUE(memory.TakeNotHeld().empty());
  EXPECT_EQ(IndexNotHeldMessage({"rock.mvr", "x.mvr"}),
            "The M.V.R. Index does not fit in memory (rock.mvr, x.mvr): it is searched from disk.");
  EXPECT_EQ(IndexNotHeldMessage({}), "");
}

TEST(LocalModeCheckTest, PathThenIndex) {
  TempFolder dir;
  EXPECT_EQ(CheckLocalDatabase(dir.Path("missing")), LocalModeCheck::kPathNotValid);
  EXPECT_EQ(CheckLocalDatabase(""), LocalModeCheck::kPathNotValid);
  EXPECT_EQ(CheckLocalDatabase(dir.Path()), LocalModeCheck::kIndexNotFound);
  // The name has to end in .mvr, so this file doesn't count as an index.
  dir.Write("rock.mvr.txt", "");
  EXPECT_EQ(CheckLocalDatabase(dir.Path()), LocalModeCheck::kIndexNotFound);
  // An empty file is accepted: kOk says that an index file exists, not that it holds entries.
  dir.Write("rock.mvr", "");
  EXPECT_EQ(CheckLocalDatabase(dir.Path()), LocalModeCheck::kOk);
  EXPECT_EQ(LocalModeCheckMessage(LocalModeCheck::kPathNotValid), "Local Freedb Path Not Valid!");
  EXPECT_EQ(LocalModeCheckMessage(LocalModeCheck::kIndexNotFound), "M.V.R. Index not found! Please Create It!");
  EXPECT_EQ(LocalModeCheckMessage(LocalModeCheck::kOk), "");
}

}  // namespace
}  // namespace melvaro
