/*
 * Imports generated disc dumps, as archives or as folders, and compares the database written to
 * disk with a model computed separately from the same records. A test builds a list of entries,
 * packs it, runs the importer through one helper and then reads back files, index entries,
 * counters and error text. The fixture first imports a small database, so that its tests can check
 * what a second import replaces, keeps or leaves alone. Many tests also list the folder around the
 * database, because an import works in a staging folder there that must be gone afterwards.
 */
#include "local/dump_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "local/archive_library.h"
#include "local/database.h"
#include "local/index_builder.h"
#include "local/local_record.h"
#include "local_test_support.h"
#include "support/scripted_boxes.h"
#include "support/unix_dump.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using testing::DumpCompression;
using testing::DumpEntry;
using testing::ReadBytes;
using testing::TempFolder;
using testing::TestData;
using testing::WinRecord;

// Every file under `folder` (relative name -> bytes).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Folders are recorded too, under a marker in place of bytes, so comparing two snapshots also
  // notices an empty folder that was added or removed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : "<folder>";
  }
  return files;
}

// The data files an import must write for `records`: per category sixteen files, records of the
// same first hex digit in ascending ID order, the later of two records of one disc kept.
std::map<std::string, std::string> ExpectedDataFiles(const std::vector<WinRecord>& records) {
  // Holds pointers into the caller's vector, which must not change while the lists are in use. The
  // map's key order is also the order of the resulting file names.
  std::map<std::string, std::vector<const WinRecord*>> by_file;
  for (const WinRecord& record : records) {
    for (int k = 0; k < 16; ++k) {
      const char d = "0123456789abcdef"[k];
      // Naming the key is enough to create an empty list. A category with a single record
      // therefore still expects sixteen files, fifteen of them empty.
      by_file[record.category + "/" + std::string{d, '0', 't', 'o', d, 'f'}];
    }
    // The first digit of the ID picks the file: "2a0b0c0d" in rock goes to "rock/20to2f". The ID
    // must begin with a hex digit, as the value is used as an index.
    const char d = "0123456789abcdef"[HexDigitValue(record.id[0])];
    by_file[record.category + "/" + std::string{d, '0', 't', 'o', d, 'f'}].push_back(&record);
  }
  std::map<std::string, std::string> files;
  for (auto& [name, list] : by_file) {
    // IDs are compared as numbers, so "0A0B0C0D" and "0a0b0c0d" count as the same disc although
    // their spelling differs.
    auto key = [](const WinRecord* r) { return std::stoul(r->id, nullptr, 16); };
    // The sort has to be stable: records with equal IDs must stay in the order they came in,
    // because the loop below keeps the last of such a run.
    std::stable_sort(list.begin(), list.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    // Taken before the loop, so that a file without records also gets its entry, with empty bytes.
    std::string& bytes = files[name];
    for (size_t i = 0; i < list.size(); ++i) {
      // A record is passed over when its successor has the same ID. Of three copies A, B, C in a
      // row, A and B are skipped and C is written.
      if (i + 1 < list.size() && key(list[i + 1]) == key(list[i])) continue;
      bytes += "#FILENAME=" + list[i]->id + "\r\n";
      for (const std::string& line : list[i]->lines) bytes += line + "\r\n";
    }
  }
  return files;
}

// The data files of a database folder (index files and folders left out).
std::map<std::string, std::string> DataFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : Snapshot(folder)) {
    // A slash in the relative name means the file lies in a subfolder; index files and a user's
    // notes at the top have none. Files in a user's own subfolders would be returned as well, so
    // tests that create such folders check chosen names instead of the whole map.
    if (name.find('/') != std::string::npos && bytes != "<folder>") files[name] = bytes;
  }
  return files;
}

// The index entries ("#id", artist, album) of every category, sorted, after an index build.
std::map<std::string, std::vector<std::string>> IndexEntries(const std::string& folder) {
  testing::ScriptedBoxes boxes;
  IndexBuilder builder;
  // The build writes its index files into the given folder, and they are read back from there
  // after FinishBuild. Callers that compare the folder itself must therefore take their snapshot
  // with this in mind.
  EXPECT_EQ(StartBuild(builder, folder), BuildStartResult::kReady);
  builder.ImportaTutto(nullptr);
  EXPECT_TRUE(FinishBuild(builder));
  std::map<std::string, std::vector<std::string>> entries;
  for (const std::string& name : ListIndexFiles(folder)) {
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadTextLines(folder + "/" + name, &lines));
    std::vector<std::string>& list = entries[name];
    // After the header each entry takes three lines. The bound on i + 2 ignores an incomplete
    // group at the end, and joining the three lines keeps them together in the sort below.
    for (size_t i = kIndexHeaderLineCount; i + 2 < lines.size(); i += 3) {
      list.push_back(lines[i] + "\n" + lines[i + 1] + "\n" + lines[i + 2]);
    }
    // Sorting makes the comparison independent of the order in which the builder wrote the
    // entries.
    std::sort(list.begin(), list.end());
  }
  return entries;
}

// The caller owns the importer and passes it in, so that counters and error text can still be read
// after the run. With update false an existing database is replaced; with true the dump is merged
// into it.
DumpImportResult Import(const std::string& source, const std::string& dbdir, DumpImporter* importer,
                        bool external_bzip2 = false, bool update = false) {
  DumpImportOptions options;
  options.external_bzip2 = external_bzip2;
  options.update = update;
  return importer->Run(source, dbdir, options, nullptr);
}

// The counters are an array indexed by the numeric value of the skip reason.
int64_t Skipped(const DumpImporter& importer, DumpSkip kind) {
  return importer.Progress().skipped[static_cast<size_t>(kind)];
}

// Names in `folder` other than the expected ones: what an import left behind.
std::vector<std::string> Names(const std::string& folder) {
  // Returns the direct children, names with a leading dot included, so a forgotten staging folder
  // shows up. They are sorted because a directory iterator promises no order.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DumpImportTest, GeneratedDatabaseRoundTripsByteForByteWithTheSameIndex) {
  TempFolder dir;
  // Works on a copy, since building the index below writes files into the folder and the shared
  // test data must stay as it is.
  fs::copy(TestData("local/gen_db"), dir.Path("original"), fs::copy_options::recursive);
  std::vector<WinRecord> records = testing::ReadWinRecords(dir.Path("original"));
  ASSERT_GT(records.size(), 500u);
  std::map<std::string, std::string> expected = ExpectedDataFiles(records);
  // Eleven categories with sixteen files each, 176 in all, whether or not a file has records.
  ASSERT_EQ(expected.size(), 11u * 16u);
  std::map<std::string, std::vector<std::string>> original_index = IndexEntries(dir.Path("original"));

  struct Case {
    const char* name;
    DumpCompression compression;
    bool external_bzip2;
  };
  std::vector<Case> cases = {{"tar.bz2", DumpCompression::kBzip2, false},
                             {"tar.gz", DumpCompression::kGzip, false},
                             {"tar", DumpCompression::kNone, false}};
  // The same bzip2 format is read a second time through the external program, where that program
  // is installed; without it the case is left out and the test still passes.
  if (ExternalBzip2Available()) cases.push_back({"tar.bz2", DumpCompression::kBzip2, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.external_bzip2 ? " with lbzip2" : ""));
    std::string archive = dir.Path(std::string("dump.") + c.name);
    testing::WriteDumpArchive(archive, testing::UnixDumpOf(records), c.compression);
    std::string db = dir.Path("db");
    DumpImporter importer;
    ASSERT_EQ(Import(archive, db, &importer, c.external_bzip2), DumpImportResult::kDone) << importer.Error();
    EXPECT_EQ(importer.Progress().records, static_cast<int64_t>(records.size()));
    EXPECT_EQ(importer.Progress().SkippedTotal(), 0);
    // Counts the bytes of the archive as stored, not the unpacked ones, and must reach the full
    // file size once the import is done.
    EXPECT_EQ(importer.Progress().bytes_read, static_cast<int64_t>(fs::file_size(archive)));
    // Compared before the index is built in the same folder. Plain truth is tested instead of
    // EXPECT_EQ, which would print the contents of the data files on a mismatch.
    EXPECT_TRUE(DataFiles(db) == expected);
    EXPECT_EQ(IndexEntries(db), original_index);
    // The next case must start without a database, and the final listing of the folder expects
    // neither this one nor the archive.
    fs::remove_all(db);
    fs::remove(archive);
  }
  // The same dump as a folder.
  for (const DumpEntry& entry : testing::UnixDumpOf(records)) {
    // Folder entries are left out, as the folders come into being with the files written below
    // them.
    if (entry.kind == DumpEntry::kFile) dir.Write("unix/" + entry.name, entry.text);
  }
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("unix"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  EXPECT_TRUE(DataFiles(dir.Path("db")) == expected);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"db", "original", "unix"}));
}

TEST(DumpImportTest, RealRecordsGetCrLfLineEndsWhateverTheirOwn) {
  TempFolder dir;
  std::vector<DumpEntry> entries;
  std::vector<WinRecord> records;
  for (const auto& file : fs::directory_iterator(TestData("records/xmcd"))) {
    std::string text = ReadBytes(file.path().string());
    // The sample's own DISCID line supplies the entry name: 7 skips the length of "DISCID=" and 8
    // is the length of an ID. Where several IDs are listed, the first is used.
    size_t at = text.find("DISCID=");
    ASSERT_NE(at, std::string::npos);
    std::string id = text.substr(at + 7, 8);
    entries.push_back({"misc/" + id, text});
    WinRecord record{"misc", id, {}};
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
      // Splits the text separately from the importer, taking CR, LF and CR LF each as one line
      // end. A last line without an end runs to the end of the text.
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      record.lines.push_back(text.substr(pos, end - pos));
      // Steps over the LF of a CR LF pair. For "a\r\nb" the end moves from 1 to 2 and the next
      // line starts at 3; without this an empty line would appear between them.
      if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
      pos = end + 1;
    }
    records.push_back(record);
  }
  // CR-only line ends and no line end after the last line.
  entries.push_back({"rock/0a0b0c0d", "# xmcd\rDISCID=0a0b0c0d\rDTITLE=A / B\r\rEXTD="});
  // The two CRs in a row make the empty line, and the unfinished "EXTD=" is expected to get a CR
  // LF like the other lines.
  records.push_back({"rock", "0a0b0c0d", {"# xmcd", "DISCID=0a0b0c0d", "DTITLE=A / B", "", "EXTD="}});
  testing::WriteDumpArchive(dir.Path("dump.tar.gz"), entries, DumpCompression::kGzip);
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar.gz"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  EXPECT_TRUE(DataFiles(dir.Path("db")) == ExpectedDataFiles(records));
  EXPECT_EQ(importer.Progress().records, static_cast<int64_t>(entries.size()));
}

TEST(DumpImportTest, BadEntriesAreSkippedCountedAndWriteNothingOutside) {
  TempFolder dir;
  const std::string good = "DISCID=0a0b0c0d\nDTITLE=Good / One\n";
  // Three of these twenty entries are good. Each of the others breaks one rule, apart from the
  // plain category folder at the top, which is neither imported nor counted as skipped.
  std::vector<DumpEntry> entries = {
      {"rock", "", DumpEntry::kFolder},
      {"rock/0a0b0c0d", "DTITLE=Earlier / Copy\n"},
      {"/rock/1a0b0c0d", good},                // absolute
      {"../outside/2a0b0c0d", good},           // climbs out
      {"rock/../../3a0b0c0d", good},           // climbs out
      {"../outside", "", DumpEntry::kFolder},  // climbs out
      {"rock/notanid", good},                  // not a disc ID
      {"rock/0a0b0c0d0", good},                // nine digits
      {"README", good},                        // no category
      {".hidden/4a0b0c0d", good},              // not a usable category
      {"rock/sub", "", DumpEntry::kFolder},    // nested folder
      {"rock/sub/5a0b0c0d", good},             // nested file
      {"rock/6a0b0c0d", "/etc/passwd", DumpEntry::kSymlink},
      {"rock/7a0b0c0d", "rock/0a0b0c0d", DumpEntry::kHardlink},
      {"rock/8a0b0c0d", "", DumpEntry::kFifo},
      {"rock/9a0b0c0d", ""},                                       // empty
      {"rock/aa0b0c0d", std::string("DTITLE=A\n\0binary\n", 17)},  // NUL
      {"rock/ba0b0c0d", std::string(kMaxDiscFileBytes + 1, 'x')},  // too large
      {"./rock/0a0b0c0d", good},                                   // the same disc again: kept
      {"jazz/0A0B0C0D", good},                                     // other category: its own disc
  };
  testing::WriteDumpArchive(dir.Path("dump.tar.bz2"), entries, DumpCompression::kBzip2);
  // The database goes one level further down, so that a name that climbs out would land in a
  // folder whose listing is checked below.
  fs::create_directory(dir.Path("work"));
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar.bz2"), dir.Path("work/db"), &importer), DumpImportResult::kDone)
      << importer.Error();
  const DumpImportProgress& progress = importer.Progress();
  // Counts each accepted disc file, including one that a later copy overrides: two for
  // rock/0a0b0c0d and one for jazz. The second rock copy is the one replacement.
  EXPECT_EQ(progress.records, 3);
  EXPECT_EQ(progress.replaced, 1);
  EXPECT_EQ(Skipped(importer, DumpSkip::kUnsafePath), 4);
  EXPECT_EQ(Skipped(importer, DumpSkip::kBadName), 4);
  EXPECT_EQ(Skipped(importer, DumpSkip::kNested), 2);
  EXPECT_EQ(Skipped(importer, DumpSkip::kNotPlainFile), 3);
  EXPECT_EQ(Skipped(importer, DumpSkip::kEmpty), 1);
  EXPECT_EQ(Skipped(importer, DumpSkip::kNotText), 1);
  EXPECT_EQ(Skipped(importer, DumpSkip::kTooLarge), 1);
  // Twenty entries less the folder make 19, which is also the 3 records plus the 16 skipped.
  EXPECT_EQ(progress.entries, static_cast<int64_t>(entries.size()) - 1);  // the category folder is no entry
  EXPECT_EQ(DumpImportSummary(progress, "\n"),
            "Records Imported : 3\nRecords Replaced : 1\nEntries Skipped : 16 (names not CATEGORY/DISCID 4, "
            "absolute or \"..\" names 4, links and devices 3, nested folders 2, empty files 1, not text 1, "
            "too large 1)");

  // Only the two categories, and nothing beside the database or the archive.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"dump.tar.bz2", "work"}));
  EXPECT_EQ(Names(dir.Path("work")), (std::vector<std::string>{"db"}));
  std::map<std::string, std::string> files = DataFiles(dir.Path("work/db"));
  // Two categories with sixteen files each. The refused category names must not have created files
  // of their own.
  EXPECT_EQ(files.size(), 32u);
  EXPECT_EQ(files["rock/00to0f"], "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=Good / One\r\n");
  // The ID in the #FILENAME line keeps the spelling of the entry's name, here in capitals, while
  // the DISCID line in the text is copied unchanged.
  EXPECT_EQ(files["jazz/00to0f"], "#FILENAME=0A0B0C0D\r\nDISCID=0a0b0c0d\r\nDTITLE=Good / One\r\n");
  // The remaining thirty data files must exist and be empty.
  for (auto& [name, bytes] : files) {
    if (name != "rock/00to0f" && name != "jazz/00to0f") {
      EXPECT_EQ(bytes, "") << name;
    }
  }
}

// A database imported from a small dump, for the tests that import over it.
class ExistingDatabaseTest : public ::testing::Test {
 protected:
  // Builds the starting database with a real import, so it has the same form as the ones the tests
  // make later. The archive stays in the folder, which is why "base.tar" appears in the listings
  // below.
  void SetUp() override {
    base_ = {{"rock", "", DumpEntry::kFolder},
             {"rock/0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Old / Rock\n"},
             {"rock/1a0b0c0d", "DISCID=1a0b0c0d\nDTITLE=Kept / Rock\n"},
             {"jazz/0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Old / Jazz\n"}};
    testing::WriteDumpArchive(dir_.Path("base.tar"), base_, DumpCompression::kNone);
    DumpImporter importer;
    ASSERT_EQ(Import(dir_.Path("base.tar"), db(), &importer), DumpImportResult::kDone) << importer.Error();
    // A file that belongs to no import; updates and replacements alike must leave it in place.
    dir_.Write("db/notes.txt", "mine\n");
  }
  std::string db() const { return dir_.Path("db"); }

  TempFolder dir_;
  std::vector<DumpEntry> base_;
};

TEST_F(ExistingDatabaseTest, UpdateReplacesTheSameDiscAndAddsTheNew) {
  // One entry for each case: a disc already present but spelled in capitals, a new disc that falls
  // into the same data file, and a category the database does not have yet.
  testing::WriteDumpArchive(dir_.Path("update.tar.bz2"),
                            {{"rock/0A0B0C0D", "DISCID=0a0b0c0d\nDTITLE=New / Rock\n"},
                             {"rock/0b0b0c0d", "DISCID=0b0b0c0d\nDTITLE=Added / Rock\n"},
                             {"blues/ff000000", "DISCID=ff000000\nDTITLE=Added / Blues\n"}},
                            DumpCompression::kBzip2);
  DumpImporter importer;
  ASSERT_EQ(Import(dir_.Path("update.tar.bz2"), db(), &importer, false, true), DumpImportResult::kDone)
      << importer.Error();
  // Counts what came from the update alone, not the records carried over from the old database.
  EXPECT_EQ(importer.Progress().records, 3);
  EXPECT_EQ(importer.Progress().replaced, 1);
  std::map<std::string, std::string> files = DataFiles(db());
  // Rock and jazz from before plus the new blues, 3 times 16 files.
  EXPECT_EQ(files.size(), 48u);
  // The old 0a0b0c0d has given way to the new copy with the new spelling, and 0b0b0c0d follows it
  // because records are ordered by ID.
  EXPECT_EQ(files["rock/00to0f"],
            "#FILENAME=0A0B0C0D\r\nDISCID=0a0b0c0d\r\nDTITLE=New / Rock\r\n"
            "#FILENAME=0b0b0c0d\r\nDISCID=0b0b0c0d\r\nDTITLE=Added / Rock\r\n");
  EXPECT_EQ(files["rock/10to1f"], "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=Kept / Rock\r\n");
  EXPECT_EQ(files["jazz/00to0f"], "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=Old / Jazz\r\n");
  EXPECT_EQ(files["blues/f0toff"], "#FILENAME=ff000000\r\nDISCID=ff000000\r\nDTITLE=Added / Blues\r\n");
  EXPECT_EQ(ReadBytes(dir_.Path("db/notes.txt")), "mine\n");
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"base.tar", "db", "update.tar.bz2"}));

  // An update of a folder that holds no database is refused.
  TempFolder empty;
  // Replacing may start from an empty folder, but an update needs a database to merge into.
  EXPECT_EQ(Import(dir_.Path("update.tar.bz2"), empty.Path(), &importer, false, true), DumpImportResult::kFailed);
  EXPECT_NE(importer.Error().find("not a valid Freedb Win Format Database"), std::string::npos);
}

TEST_F(ExistingDatabaseTest, TruncatedArchiveLeavesTheDatabaseAsItWasAndNamesTheLastGoodEntry) {
  // Disc files of random text, several bzip2 blocks long, so the cut comes after some entries.
  std::vector<DumpEntry> entries;
  // A fixed start value and unsigned arithmetic, which wraps by definition, give the same text on
  // each run. Letters this irregular compress poorly, so the archive stays large enough to be cut
  // in the middle.
  uint32_t state = 12345;
  for (int i = 0; i < 40; ++i) {
    std::string text;
    for (int j = 0; j < 60000; ++j) {
      state = state * 1103515245 + 12345;
      text += static_cast<char>('a' + (state >> 16) % 26);
      // 60000 letters with a line end after each 60th make 61000 bytes per entry, about 2.4
      // million for the forty.
      if (j % 60 == 59) text += '\n';
    }
    char name[32];
    // The names run from 00000000 to 27000000, since 39 is 0x27, and so fall into three data files
    // of rock.
    std::snprintf(name, sizeof name, "rock/%02x000000", i);
    entries.push_back({name, text});
  }
  const std::map<std::string, std::string> before = Snapshot(db());
  struct Case {
    DumpCompression compression;
    bool external_bzip2;
  };
  std::vector<Case> cases = {{DumpCompression::kBzip2, false}, {DumpCompression::kGzip, false}};
  if (ExternalBzip2Available()) cases.push_back({DumpCompression::kBzip2, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.external_bzip2 ? "lbzip2" : c.compression == DumpCompression::kGzip ? "gzip" : "bzip2");
    std::string archive = dir_.Path("cut.tar.x");
    testing::WriteDumpArchive(archive, entries, c.compression);
    // Keeps the first half of the compressed bytes, so the damage shows only after reading has
    // begun.
    fs::resize_file(archive, fs::file_size(archive) / 2);
    DumpImporter importer;
    EXPECT_EQ(Import(archive, db(), &importer, c.external_bzip2), DumpImportResult::kFailed);
    // libarchive's decompressors hand on every whole block; lbzip2 may give up before writing any.
    if (!c.external_bzip2) {
      EXPECT_GT(importer.Progress().records, 0);
    }
    // The message depends on whether a disc file was read before the damage: if so it names the
    // last one, otherwise it says that none was reached.
    const std::string where = importer.Progress().records > 0
                                  ? "damaged or incomplete after \"" + importer.Progress().last_entry + "\": "
                                  : "damaged or incomplete before its first disc file: ";
    EXPECT_NE(importer.Error().find(where), std::string::npos) << importer.Error();
    // Records had already been taken in when the archive broke off, yet files, folders and bytes
    // must be unchanged. The listing after it shows that the staging folder is gone too.
    EXPECT_TRUE(Snapshot(db()) == before);
    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"base.tar", "cut.tar.x", "db"}));
  }
}

TEST_F(ExistingDatabaseTest, ReplacingKeepsOwnFilesAndCancellingChangesNothing) {
  const std::map<std::string, std::string> before = Snapshot(db());
  testing::WriteDumpArchive(dir_.Path("new.tar"), {{"folk/c0000000", "DTITLE=Folk\n"}}, DumpCompression::kNone);
  {
    DumpImporter importer;
    // Set before Run, so the import has to respect a flag that is already there and not clear it
    // at the start.
    importer.Abort = true;
    EXPECT_EQ(Import(dir_.Path("new.tar"), db(), &importer), DumpImportResult::kCancelled);
    EXPECT_TRUE(Snapshot(db()) == before);
  }
  // A folder that is neither empty nor a database is not replaced.
  dir_.Write("other/letter.txt", "hello\n");
  DumpImporter importer;
  // Without a database in it, a folder with content may hold anything, so the import fails before
  // touching the letter. The same importer object is then used again for an import that succeeds.
  EXPECT_EQ(Import(dir_.Path("new.tar"), dir_.Path("other"), &importer), DumpImportResult::kFailed);
  EXPECT_EQ(ReadBytes(dir_.Path("other/letter.txt")), "hello\n");

  ASSERT_EQ(Import(dir_.Path("new.tar"), db(), &importer), DumpImportResult::kDone) << importer.Error();
  std::vector<std::string> names = Names(db());
  // Replacing drops rock and jazz, which the new dump does not have, but keeps the user's file.
  EXPECT_EQ(names, (std::vector<std::string>{"folk", "notes.txt"}));
  EXPECT_EQ(DataFiles(db())["folk/c0tocf"], "#FILENAME=c0000000\r\nDTITLE=Folk\r\n");
}

TEST(DumpImportTest, StagingFoldersLeftByKilledImportsGoAtOnceUnlessInUse) {
  TempFolder dir;
  testing::WriteDumpArchive(dir.Path("dump.tar"), {{"rock/0a0b0c0d", "DTITLE=A / B\n"}}, DumpCompression::kNone);
  // Imitates a staging folder as an interrupted import leaves it: the database's name between a
  // leading dot and ".import-", then a suffix, with a data file inside.
  auto leave = [&](const std::string& name) { dir.Write(name + "/rock/00to0f", "#FILENAME=0a0b0c0d\r\n"); };
  // Just left by a killed import: nothing holds it, however young.
  for (const char* name : {".db.import-killed", ".db.import-inuse1", ".other.import-killed"}) leave(name);
  // Another import holds this one.
  const int held = ::open(dir.Path(".db.import-inuse1").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // The lock belongs to this open descriptor, so it also stands against a descriptor the importer
  // opens in the same process. LOCK_NB makes a failure show at once instead of hanging the test.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  // The unlocked leftover of "db" is gone, the locked one stays, and so does the one whose name
  // belongs to another database.
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{".db.import-inuse1", ".other.import-killed", "db", "dump.tar"}));
  ::close(held);

  // An index build on the folder clears them too, and so does one through a link to it.
  leave(".db.import-kill02");
  testing::ScriptedBoxes boxes;
  {
    IndexBuilder builder;
    ASSERT_EQ(StartBuild(builder, dir.Path("db")), BuildStartResult::kReady);
    // Checked right after StartBuild, so the clearing must happen when the build starts and not
    // when it ends.
    EXPECT_FALSE(fs::exists(dir.Path(".db.import-kill02")));
    EXPECT_FALSE(fs::exists(dir.Path(".db.import-inuse1")));  // no longer held
    builder.ImportaTutto(nullptr);
    EXPECT_TRUE(FinishBuild(builder));
  }
  leave(".db.import-kill03");
  fs::create_directory_symlink(dir.Path("db"), dir.Path("link"));
  // The leftover carries the name of the real folder, ".db.", not that of the link. The path must
  // therefore be resolved, and its trailing slash dropped, before the name to look for is formed.
  RemoveLeftOverImports(dir.Path("link") + "/");
  EXPECT_FALSE(fs::exists(dir.Path(".db.import-kill03")));
  EXPECT_TRUE(fs::exists(dir.Path(".other.import-killed")));
}

TEST_F(ExistingDatabaseTest, AnImportThatFindsNoRecordChangesNothingAndSaysWhy) {
  const std::map<std::string, std::string> before = Snapshot(db());
  const std::vector<std::string> names_before = Names(dir_.Path());
  const std::string nested = "DISCID=0a0b0c0d\nDTITLE=Deep / Down\n";
  struct Case {
    const char* name;
    std::vector<DumpEntry> entries;
    std::string why;
  };
  // Each case pairs a dump without usable records with the exact reason expected. In "nested" the
  // categories lie two folders deep, one more than the single top folder an import looks through.
  // With several reasons, the words "entries skipped as" appear for the first one only.
  const std::vector<Case> cases = {
      {"nested", {{"a/b/rock/0a0b0c0d", nested}, {"a/b/rock/1a0b0c0d", nested}}, "2 entries skipped as nested folders"},
      {"mixed", {{"rock/2a0b0c0d", ""}, {"a/b/c/d", nested}}, "1 entries skipped as nested folders, 1 as empty files"},
      {"empty", {}, "it holds no disc files"},
  };
  // Both modes must behave alike: a dump without records must neither empty the database nor count
  // as an update that changed nothing.
  for (bool update : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (update ? " --update" : ""));
      const std::string archive = dir_.Path(std::string(c.name) + ".tar");
      testing::WriteDumpArchive(archive, c.entries, DumpCompression::kNone);
      DumpImporter importer;
      EXPECT_EQ(Import(archive, db(), &importer, false, update), DumpImportResult::kFailed);
      EXPECT_EQ(importer.Error(), "No record found in " + archive + ": " + c.why);
      EXPECT_TRUE(Snapshot(db()) == before);
      // Removed before the listing, so that the names must match those from before the import
      // exactly; a staging folder left behind would show.
      fs::remove(archive);
      EXPECT_EQ(Names(dir_.Path()), names_before);
    }
  }
  // An all-zero tar (the end marker alone).
  dir_.Write("zero.tar", std::string(10240, '\0'));
  DumpImporter importer;
  // Such a file is a well-formed archive with no entries, so it gets the same reason as the empty
  // dump and not a message about damage.
  EXPECT_EQ(Import(dir_.Path("zero.tar"), db(), &importer), DumpImportResult::kFailed);
  EXPECT_EQ(importer.Error(), "No record found in " + dir_.Path("zero.tar") + ": it holds no disc files");
  EXPECT_TRUE(Snapshot(db()) == before);
}

TEST(DumpImportTest, ADumpPackedUnderOneTopFolderIsReadFromThatFolder) {
  TempFolder dir;
  const std::vector<WinRecord> records = {{"rock", "0a0b0c0d", {"DISCID=0a0b0c0d", "DTITLE=Top / Rock"}},
                                          {"jazz", "1a0b0c0d", {"DISCID=1a0b0c0d", "DTITLE=Top / Jazz"}}};
  // The model knows just the two records and no top folder, so the folder's name must leave no
  // trace in the database.
  const std::map<std::string, std::string> expected = ExpectedDataFiles(records);
  // The names come with and without "./" and must still count as one top folder. With that folder
  // taken off, README has no category and is a bad name, while the entry under "elsewhere" keeps
  // its full depth and is counted as nested.
  const std::vector<DumpEntry> entries = {{"freedb-complete", "", DumpEntry::kFolder},
                                          {"freedb-complete/rock", "", DumpEntry::kFolder},
                                          {"freedb-complete/rock/0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Top / Rock\n"},
                                          {"./freedb-complete/jazz/", "", DumpEntry::kFolder},
                                          {"./freedb-complete/jazz/1a0b0c0d", "DISCID=1a0b0c0d\nDTITLE=Top / Jazz\n"},
                                          {"freedb-complete/README", "about"},
                                          {"elsewhere/rock/2a0b0c0d", "DTITLE=Not / Under\n"}};
  testing::WriteDumpArchive(dir.Path("dump.tar.gz"), entries, DumpCompression::kGzip);
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar.gz"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  EXPECT_EQ(importer.Progress().records, 2);
  EXPECT_EQ(Skipped(importer, DumpSkip::kBadName), 1);
  EXPECT_EQ(Skipped(importer, DumpSkip::kNested), 1);
  EXPECT_TRUE(DataFiles(dir.Path("db")) == expected);

  // The same, unpacked into a folder.
  for (const DumpEntry& entry : entries) {
    // rfind with position 0 tests for a prefix. The entry under "elsewhere" is left out so that
    // the unpacked folder has a single top folder.
    if (entry.kind == DumpEntry::kFile && entry.name.rfind("elsewhere", 0) != 0) {
      dir.Write("unpacked/" + entry.name, entry.text);
    }
  }
  ASSERT_EQ(Import(dir.Path("unpacked"), dir.Path("db2"), &importer), DumpImportResult::kDone) << importer.Error();
  // Still 2 and not 4, although the importer object is reused: each run starts its counters
  // afresh.
  EXPECT_EQ(importer.Progress().records, 2);
  EXPECT_TRUE(DataFiles(dir.Path("db2")) == expected);
}

TEST_F(ExistingDatabaseTest, FilenameLinesInsideARecordPlantNothingAndTheFileNameIsTheId) {
  // The entry's name is 10000000 while its text claims 20000000, and the text holds the record
  // marker three more times: at the start of a line, indented in small letters, and in the middle
  // of a title.
  const std::string planted =
      "DISCID=20000000\nDTITLE=Host / Record\nDYEAR=\nDGENRE=\nEXTD=\n"
      "#FILENAME=10000042\nDISCID=10000042\nDTITLE=Planted / Disc\nDYEAR=\nDGENRE=\n"
      "  #filename=10000043\nDTITLE=x\nTTITLE0=a #FILENAME=10000044 b\n";
  testing::WriteDumpArchive(dir_.Path("update.tar"), {{"rock/10000000", planted}}, DumpCompression::kNone);
  DumpImporter importer;
  ASSERT_EQ(Import(dir_.Path("update.tar"), db(), &importer, false, true), DumpImportResult::kDone) << importer.Error();
  // A blank after "#" breaks each marker inside the text, whatever its letter case or place in the
  // line, so the file has one "#FILENAME=" per record. The record goes to 10to1f because its file
  // name counts, not its DISCID line.
  EXPECT_EQ(DataFiles(db())["rock/10to1f"],
            "#FILENAME=10000000\r\nDISCID=20000000\r\nDTITLE=Host / Record\r\nDYEAR=\r\nDGENRE=\r\nEXTD=\r\n"
            "# FILENAME=10000042\r\nDISCID=10000042\r\nDTITLE=Planted / Disc\r\nDYEAR=\r\nDGENRE=\r\n"
            "  # filename=10000043\r\nDTITLE=x\r\nTTITLE0=a # FILENAME=10000044 b\r\n"
            "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=Kept / Rock\r\n");
  EXPECT_TRUE(ReadLocalRecord(db(), "rock", "10000042").empty());
  EXPECT_TRUE(ReadLocalRecord(db(), "rock", "10000043").empty());
  const std::vector<std::string> lines = ReadLocalRecord(db(), "rock", "10000000");
  ASSERT_FALSE(lines.empty());
  // The title is the second line, after DISCID, so the #FILENAME line is not part of what is
  // handed back.
  EXPECT_EQ(lines[1], "DTITLE=Host / Record");
  // The index knows the disc by its file name alone.
  std::map<std::string, std::vector<std::string>> index = IndexEntries(db());
  const std::vector<std::string>& rock = index["rock.mvr"];
  EXPECT_NE(std::find(rock.begin(), rock.end(), "#10000000\nHost\nRecord"), rock.end());
  // The shared prefix covers the three planted IDs 10000042, 10000043 and 10000044.
  for (const std::string& entry : rock) EXPECT_NE(entry.rfind("#1000004", 0), 0u) << entry;

  // An update carries them over as they are.
  testing::WriteDumpArchive(dir_.Path("again.tar"), {{"jazz/ff000000", "DTITLE=A / B\n"}}, DumpCompression::kNone);
  // Taken before the second update, which brings nothing for rock. The broken markers must be
  // copied as they are and not gain a further blank.
  const std::string rock_before = DataFiles(db())["rock/10to1f"];
  ASSERT_EQ(Import(dir_.Path("again.tar"), db(), &importer, false, true), DumpImportResult::kDone) << importer.Error();
  EXPECT_EQ(DataFiles(db())["rock/10to1f"], rock_before);
}

TEST_F(ExistingDatabaseTest, AnUpdateReadsTheDatabaseInPiecesAndKeepsEveryRecordUpToTheLimit) {
  // A data file of several read windows: records of many sizes (so that record starts and line
  // ends fall on window edges), one record of nearly the largest size taken, and one over it.
  std::vector<WinRecord> records;
  for (int i = 0; i < 700; ++i) {
    char id[9];
    // The IDs go up in steps of 16 from 20000000 to 20002bb0, so the records share one data file
    // and are already in order.
    std::snprintf(id, sizeof id, "2%07x", i * 16);
    // Lengths from 0 to under 2900 that change from record to record, with a letter that changes
    // too, so that bytes lost or swapped at a window edge would alter the result.
    const std::string extd(static_cast<size_t>(i * 37 % 2900), static_cast<char>('a' + i % 26));
    records.push_back(
        {"rock", id, {std::string("DISCID=") + id, "DTITLE=Artist " + std::to_string(i) + " / Album", "EXTD=" + extd}});
  }
  // The 64 bytes held back leave room for the other parts: 20 for the #FILENAME line, 17 for
  // DISCID, 5 for "EXTD=" and 2 for the last line end make 44, so the record stays 20 bytes under
  // the limit.
  records.push_back({"rock",
                     "2ffffff0",
                     {"DISCID=2ffffff0", "EXTD=" + std::string(static_cast<size_t>(kMaxDiscFileBytes) - 64, 'k')}});
  const std::string kept = ExpectedDataFiles(records)["rock/20to2f"];
  const std::string too_large =
      "#FILENAME=2fffffff\r\nEXTD=" + std::string(static_cast<size_t>(kMaxDiscFileBytes) + 1, 'x') + "\r\n";
  // 0x1f0 is 31 times 16, so this is the start of the record with i = 31. Cutting exactly at its
  // marker puts the oversized record between two whole ones, and the reader must find its way back
  // to the next marker after skipping it.
  const size_t middle = kept.find("#FILENAME=200001f0");
  ASSERT_NE(middle, std::string::npos);
  dir_.Write("db/rock/20to2f", kept.substr(0, middle) + too_large + kept.substr(middle));

  testing::WriteDumpArchive(dir_.Path("update.tar"), {{"jazz/ff000000", "DTITLE=A / B\n"}}, DumpCompression::kNone);
  DumpImporter importer;
  ASSERT_EQ(Import(dir_.Path("update.tar"), db(), &importer, false, true), DumpImportResult::kDone) << importer.Error();
  // The dump itself has nothing too large, so this one comes from the old database: records
  // dropped while carrying over are counted as well.
  EXPECT_EQ(Skipped(importer, DumpSkip::kTooLarge), 1);
  const std::string after = DataFiles(db())["rock/20to2f"];
  // The sizes come first because a mismatch then prints two numbers, while the check of the bytes
  // says no more than true or false.
  EXPECT_EQ(after.size(), kept.size());
  EXPECT_TRUE(after == kept);
  EXPECT_EQ(DataFiles(db())["rock/10to1f"], "#FILENAME=1a0b0c0d\r\nDISCID=1a0b0c0d\r\nDTITLE=Kept / Rock\r\n");
}

TEST_F(ExistingDatabaseTest, TheUsersOwnFoldersStayThroughUpdatesAndReplacements) {
  dir_.Write("db/notes/liner.txt", "notes\n");
  dir_.Write("db/scans/front/cover.jpg", "jpeg");
  // An empty folder has no file that could bring it along, so it must be carried over for its own
  // sake.
  fs::create_directory(dir_.Path("db/scans/empty"));
  testing::WriteDumpArchive(dir_.Path("update.tar"), {{"rock/2a0b0c0d", "DTITLE=New / One\n"}}, DumpCompression::kNone);
  testing::WriteDumpArchive(dir_.Path("other.tar"), {{"folk/c0000000", "DTITLE=Folk\n"}}, DumpCompression::kNone);
  // The update runs first, while rock and jazz are still there; the replacement after it removes
  // them along with the rock record just added.
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "--update" : "replacing");
    DumpImporter importer;
    ASSERT_EQ(Import(dir_.Path(update ? "update.tar" : "other.tar"), db(), &importer, false, update),
              DumpImportResult::kDone)
        << importer.Error();
    EXPECT_EQ(ReadBytes(dir_.Path("db/notes/liner.txt")), "notes\n");
    EXPECT_EQ(ReadBytes(dir_.Path("db/scans/front/cover.jpg")), "jpeg");
    EXPECT_TRUE(fs::is_directory(dir_.Path("db/scans/empty")));
  }
  // The old database's categories go with it; the user's folders and files stay.
  EXPECT_EQ(Names(db()), (std::vector<std::string>{"folk", "notes", "notes.txt", "scans"}));

  // A folder of the user's own that comes before every category does not make the database one
  // that later imports refuse as "neither empty nor a database".
  dir_.Write("db/art/front.jpg", "jpeg");
  // Both modes must still recognize the database, although "art" sorts before "folk" and holds no
  // data files.
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "--update after art/" : "replacing after art/");
    DumpImporter importer;
    ASSERT_EQ(Import(dir_.Path("other.tar"), db(), &importer, false, update), DumpImportResult::kDone)
        << importer.Error();
    EXPECT_EQ(ReadBytes(dir_.Path("db/art/front.jpg")), "jpeg");
  }
}

TEST_F(ExistingDatabaseTest, ADatabaseBehindASymbolicLinkIsReplacedBehindIt) {
  fs::rename(db(), dir_.Path("real"));
  // The link's text is relative and must come out unchanged, so the checks below compare it with
  // "real" and not with a full path.
  fs::create_directory_symlink("real", db());
  testing::WriteDumpArchive(dir_.Path("new.tar"), {{"folk/c0000000", "DTITLE=Folk\n"}}, DumpCompression::kNone);
  // The order matters for the rock check below: the update keeps that category, and the
  // replacement after it removes it.
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "--update" : "replacing");
    DumpImporter importer;
    // The trailing slash makes the path mean the folder behind the link. The import must
    // nevertheless leave the link in place and exchange the contents of "real".
    ASSERT_EQ(Import(dir_.Path("new.tar"), db() + "/", &importer, false, update), DumpImportResult::kDone)
        << importer.Error();
    ASSERT_TRUE(fs::is_symlink(db()));
    EXPECT_EQ(fs::read_symlink(db()), "real");
    EXPECT_EQ(DataFiles(dir_.Path("real"))["folk/c0tocf"], "#FILENAME=c0000000\r\nDTITLE=Folk\r\n");
    EXPECT_EQ(fs::exists(dir_.Path("real/rock")), update);
    EXPECT_EQ(ReadBytes(dir_.Path("real/notes.txt")), "mine\n");
    // Link and target lie in the same folder, so this one listing would show a staging folder
    // beside either of them.
    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"base.tar", "db", "new.tar", "real"}));
  }
}

TEST(DumpImportTest, CategoryNamesTheFileSystemCannotHoldOrWithControlsAreSkippedAndCounted) {
  TempFolder dir;
  const std::string text = "DISCID=0a0b0c0d\nDTITLE=A / B\n";
  // 300 bytes exceed the 255 that common file systems allow for one name, and exactly 255 must
  // still work. The literals with 0x01 and 0x7f are split because a hex escape would otherwise
  // swallow the "c" that follows as another digit.
  testing::WriteDumpArchive(dir.Path("dump.tar"),
                            {{std::string(300, 'c') + "/0a0b0c0d", text},
                             {std::string(255, 'd') + "/0a0b0c0d", text},
                             {"ro\x01"
                              "ck/0a0b0c0d",
                              text},
                             {"ro\nck/1a0b0c0d", text},
                             {"ro\x7f"
                              "ck/2a0b0c0d",
                              text},
                             {"rock/0a0b0c0d", text}},
                            DumpCompression::kNone);
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  EXPECT_EQ(importer.Progress().records, 2);
  // The name that is too long and the three with a control character; none of them may end the
  // import of the rest.
  EXPECT_EQ(Skipped(importer, DumpSkip::kBadName), 4);
  EXPECT_EQ(Names(dir.Path("db")), (std::vector<std::string>{std::string(255, 'd'), "rock"}));
}

TEST(DumpImportTest, RecordsOverTheLimitAreSkippedAndLargeDataFilesAreWrittenRecordByRecord) {
  TempFolder dir;
  // Ten records of nearly the largest size taken, in one data file: more than is read whole.
  std::vector<DumpEntry> entries;
  std::vector<WinRecord> records;
  // Counts down, so the records arrive in falling ID order and the ascending order in the data
  // file has to come from the importer.
  for (int i = 9; i >= 0; --i) {
    const std::string id = "a000000" + std::to_string(i);
    std::string line = "EXTD=" + std::string(static_cast<size_t>(kMaxDiscFileBytes) - 64, static_cast<char>('a' + i));
    entries.push_back({"rock/" + id, "DISCID=" + id + "\n" + line + "\n"});
    records.push_back({"rock", id, {"DISCID=" + id, line}});
  }
  // The later copy is tiny and overrides a record of nearly the largest size, which must not
  // appear in the file.
  entries.push_back({"rock/a0000000", "DISCID=a0000000\nDTITLE=Later / Copy\n"});
  records.push_back({"rock", "a0000000", {"DISCID=a0000000", "DTITLE=Later / Copy"}});
  // One byte over the limit. It is not added to the model, which therefore expects an empty b0tobf
  // file.
  entries.push_back({"rock/b0000000", std::string(static_cast<size_t>(kMaxDiscFileBytes) + 1, 'x')});
  testing::WriteDumpArchive(dir.Path("dump.tar"), entries, DumpCompression::kNone);
  DumpImporter importer;
  ASSERT_EQ(Import(dir.Path("dump.tar"), dir.Path("db"), &importer), DumpImportResult::kDone) << importer.Error();
  EXPECT_EQ(Skipped(importer, DumpSkip::kTooLarge), 1);
  EXPECT_EQ(importer.Progress().replaced, 1);
  EXPECT_TRUE(DataFiles(dir.Path("db")) == ExpectedDataFiles(records));
}

TEST(ArchiveLibraryTest, AMissingLibraryIsNamedInTheErrorAndTheInstalledOneHasEveryFunction) {
  ArchiveLibrary library{};
  std::string error;
  // A name that cannot be found makes the load fail with a text that holds both the library's name
  // and the package to install.
  EXPECT_FALSE(OpenArchiveLibrary("libarchive-not-installed.so.13", &library, &error));
  EXPECT_NE(error.find("The archive library libarchive-not-installed.so.13 could not be loaded"), std::string::npos)
      << error;
  EXPECT_NE(error.find("libarchive13"), std::string::npos);

  // Cleared so that a failure of the next load prints its own message and not the one from above.
  // The same library structure is filled again after the failed attempt.
  error.clear();
  EXPECT_TRUE(OpenArchiveLibrary(kArchiveLibraryName, &library, &error)) << error;
  EXPECT_NE(library.read_new, nullptr);
  EXPECT_NE(library.entry_size, nullptr);
}

TEST(DumpImportTest, ProgressTextsFollowTheReadingAndTheWriting) {
  // The progress is filled in by hand and the elapsed time passed as 10000 ms, so the texts can be
  // checked without a clock or a running import.
  DumpImportProgress progress;
  progress.bytes_read = 512;
  progress.total_bytes = 2048;
  progress.entries = 1500;
  progress.records = 1450;
  progress.skipped[static_cast<size_t>(DumpSkip::kEmpty)] = 50;
  DumpProgressTexts texts = FormatDumpProgress(progress, 10000);
  EXPECT_EQ(texts.entries, "Entries : 1.500 (50 skipped)");
  EXPECT_EQ(texts.records, "Records Imported : 1.450");
  // 1450 records in 10 seconds. Skipped entries do not count towards the speed, which would
  // otherwise be 150.
  EXPECT_EQ(texts.speed, "Records Speed : 145 rec/s");
  // A quarter of the bytes took 10 seconds, so the other three quarters are expected to take 30.
  EXPECT_EQ(texts.remaining, "Time Remaining : 00:00:30");
  // Reading fills the first nine tenths of the bar, and a quarter of it is done.
  EXPECT_EQ(texts.position, kDumpProgressMax * 9 / 10 / 4);
  progress.phase = DumpPhase::kWritingFiles;
  progress.files_written = 88;
  progress.files_total = 176;
  texts = FormatDumpProgress(progress, 10000);
  // Once the data files are being written, this line shows their count in place of a time.
  EXPECT_EQ(texts.remaining, "Data Files Written : 88 of 176");
  // Writing has the last tenth of the bar. With 88 of 176 files done, half of it, a twentieth of
  // the whole, is added to the nine tenths for reading.
  EXPECT_EQ(texts.position, kDumpProgressMax * 9 / 10 + kDumpProgressMax / 20);
}

}  // namespace
}  // namespace melvaro
