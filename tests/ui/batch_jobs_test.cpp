// The batch jobs' work on one disc: the year and length read, the saved file and its name, and
// the status texts.
#include "ui/batch_jobs.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/files.h"
#include "records/cue_sheet.h"
#include "records/fake_record_source.h"
#include "support/cue_check.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using testing::FakeRecordSource;

// Three tracks with their starts in frames, 75 to the second. The line ends are plain LF, which
// the saved files do not keep.
constexpr char kRecord[] =
    "# xmcd\n#\n# Track frame offsets:\n#\t150\n#\t17150\n#\t35000\n#\n# Disc length: 700 seconds\n"
    "DISCID=2a02bc03\nDTITLE=Artist / Album\nDYEAR=1999\nTTITLE0=One\nTTITLE1=Two\nTTITLE2=Three\nEXTD=\n";

// Gives each test its own empty folder and a fake source that knows one record, rock/2a02bc03.
class BatchJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "melvaro-batch-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    // The trailing slash is part of dir_: the tests append file names to it directly and hand it
    // to BatchNamer as it is.
    dir_ = templ + "/";
    source_.SetPage("rock", "2a02bc03", kRecord);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An entry with no more than category, ID and title; the record lines, tracks and year are left
  // for SaveDiscToFolder to fill in.
  TFreeDBrecord Entry(const std::string& title) {
    TFreeDBrecord entry;
    entry.Category = "rock";
    entry.DiscID = "2a02bc03";
    entry.Title = title;
    return entry;
  }
  // Uses EXPECT_TRUE since the ASSERT macros work only in functions that return void.
  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
    return bytes;
  }

  std::string dir_;
  FakeRecordSource source_;
};

TEST_F(BatchJobsTest, StatusTexts) {
  EXPECT_EQ(GettingDiscLengthText(1, 2), "Getting Disc Length 1 of 2\r - Press ESC to Cancel");
  EXPECT_EQ(SavingAlbumText(3, 10), "Saving Album 3 of 10\rPress ESC to Cancel");
  EXPECT_EQ(SavedDiscsText(3, ExportType::kCue), "3 CUE Successfully Saved!");
  EXPECT_EQ(SavedDiscsText(12, ExportType::kXmcd), "12 XMCD Successfully Saved!");
  EXPECT_EQ(SavedDiscsText(3, ExportType::kOther), "");
  EXPECT_EQ(std::string(kSavingAlbumsInfoText), "Saving Albums Info . . .");
  EXPECT_EQ(std::string(kProcessAbortedText), " Process Aborted !");
  // Just the last part of the path counts: the dot in the folder name "a.b" starts no extension.
  EXPECT_EQ(UpperExtensionOf("/a.b/disc.Cue"), ".CUE");
  EXPECT_EQ(UpperExtensionOf("/a.b/disc"), "");
}

// record_read tells that the record was got at all, found that it also has a year. The page
// without DYEAR still gives its length, 65, with found false.
TEST_F(BatchJobsTest, LengthsTellAMissingRecordFromOneWithoutAYear) {
  source_.SetPage("misc", "00000001", "# Disc length: 65 seconds\nDTITLE=No / Year\n");
  const DiscLength got = ReadDiscLength(source_, "rock", "2a02bc03");
  EXPECT_TRUE(got.record_read);
  EXPECT_TRUE(got.found);
  EXPECT_EQ(got.year, "1999");
  EXPECT_EQ(got.length, 700);
  const DiscLength no_year = ReadDiscLength(source_, "misc", "00000001");
  EXPECT_TRUE(no_year.record_read);
  EXPECT_FALSE(no_year.found);
  EXPECT_EQ(no_year.length, 65);
  const DiscLength missing = ReadDiscLength(source_, "misc", "00000002");
  EXPECT_FALSE(missing.record_read);
  EXPECT_FALSE(missing.found);
  // The fake logs its requests in reads; the last one, for the missing record, asked for no error
  // box.
  EXPECT_FALSE(source_.reads.back().show_error_box);
}

// One namer serves the whole test, so the suffixes go on counting. " / " in a title becomes " - "
// in the file name, and names that differ only in case clash: the kept .XMCD file pushes the first
// save to _1, and "artist / album" then gets _2.
TEST_F(BatchJobsTest, NamesAreNeverTakenTwiceAndTheEntryHoldsTheRecord) {
  std::ofstream(dir_ + "Artist - Album.XMCD") << "kept";
  BatchNamer namer(dir_);
  TFreeDBrecord first = Entry("Artist / Album");
  const SavedDisc one = SaveDiscToFolder(source_, namer, ".XMCD", true, &first);
  EXPECT_EQ(one.outcome, SavedDisc::kWritten);
  EXPECT_EQ(one.path, dir_ + "Artist - Album_1.xmcd");
  EXPECT_TRUE(source_.reads.back().show_error_box);
  TFreeDBrecord second = Entry("artist / album");
  EXPECT_EQ(SaveDiscToFolder(source_, namer, ".XMCD", true, &second).path, dir_ + "artist - album_2.xmcd");
  EXPECT_EQ(Read(dir_ + "Artist - Album.XMCD"), "kept");
  // The file holds the record's lines joined with CR LF, while the fake's page has LF.
  EXPECT_EQ(Read(one.path), JoinLinesCrLf(SplitTextLines(kRecord)));
  EXPECT_EQ(first.RecordLines, SplitTextLines(kRecord));
  EXPECT_EQ(first.Tracks.size(), 3u);
  EXPECT_EQ(first.Year, "1999");

  // Without a title the record's names the file.
  TFreeDBrecord untitled = Entry("");
  EXPECT_EQ(SaveDiscToFolder(source_, namer, ".XMCD", false, &untitled).path, dir_ + "Artist - Album_3.xmcd");

  // A file made by someone else after the folder was listed is not overwritten either.
  std::ofstream(dir_ + "Late - Comer.xmcd") << "theirs";
  TFreeDBrecord late = Entry("Late / Comer");
  EXPECT_EQ(SaveDiscToFolder(source_, namer, ".XMCD", false, &late).path, dir_ + "Late - Comer_1.xmcd");
  EXPECT_EQ(Read(dir_ + "Late - Comer.xmcd"), "theirs");
}

// The break points are the track starts less the first one, as minutes:seconds.frames. 17150 - 150
// = 17000 frames are 226 seconds and 50 frames, so 3:46.50; 35000 - 150 = 34850 frames are 464
// seconds and 50 frames, so 7:44.50.
TEST_F(BatchJobsTest, CueSheetsPassCueTools) {
  TFreeDBrecord entry = Entry("Artist / Album");
  BatchNamer namer(dir_);
  const SavedDisc saved = SaveDiscToFolder(source_, namer, ".CUE", true, &entry);
  ASSERT_EQ(saved.outcome, SavedDisc::kWritten);
  EXPECT_EQ(saved.path, dir_ + "Artist - Album.cue");
  EXPECT_EQ(Read(saved.path), JoinLinesCrLf(MakeCueSheet(entry)));
  const testing::CueToolsRun run = testing::ReadWithCueTools(saved.path);
  // Skips only where the tools are absent; if they are installed but did not run, the checks below
  // still count.
  if (!run.ran && !testing::CueToolsInstalled()) GTEST_SKIP() << "cuetools is not installed";
  EXPECT_EQ(run.breakpoints, (std::vector<std::string>{"3:46.50", "7:44.50"}));
  EXPECT_EQ(run.printed, (std::vector<std::string>{"3", "Artist", "Album", "One", "Two", "Three"}));
}

TEST_F(BatchJobsTest, UnreadableOtherTypeAndUnwritable) {
  TFreeDBrecord missing = Entry("Missing / Disc");
  // The fake has no page under this ID, so the read fails and the entry keeps its title.
  missing.DiscID = "0000000f";
  BatchNamer namer(dir_);
  const SavedDisc unread = SaveDiscToFolder(source_, namer, ".XMCD", true, &missing);
  EXPECT_EQ(unread.outcome, SavedDisc::kUnreadable);
  EXPECT_EQ(missing.Title, "Missing / Disc");

  TFreeDBrecord text = Entry("Artist / Album");
  const SavedDisc other = SaveDiscToFolder(source_, namer, ".TXT", true, &text);
  EXPECT_EQ(other.outcome, SavedDisc::kNotWritten);
  EXPECT_EQ(text.Tracks.size(), 3u);  // read all the same
  // Covers both calls above: neither the unreadable record nor the .TXT request left a file
  // behind.
  EXPECT_TRUE(fs::is_empty(dir_));

  TFreeDBrecord entry = Entry("Artist / Album");
  // This folder is never made, so the record is read but its file cannot be created.
  BatchNamer gone(dir_ + "gone/");
  const SavedDisc failed = SaveDiscToFolder(source_, gone, ".CUE", true, &entry);
  EXPECT_EQ(failed.outcome, SavedDisc::kWriteFailed);
  // rfind with position 0 tests for a prefix: the error starts with the full path, and the
  // system's reason after it is left open.
  EXPECT_EQ(failed.error.rfind(dir_ + "gone/Artist - Album.cue: ", 0), 0u) << failed.error;
}

}  // namespace
}  // namespace melvaro
