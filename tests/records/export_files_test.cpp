#include "records/export_files.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/files.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ExportFilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name, const std::string& content = "") {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(dir_ + "/" + name, &bytes)) << name;
    return bytes;
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempFolder temp_{"export"};
  const std::string dir_ = temp_.Path();
};

TEST_F(ExportFilesTest, WritesCrLfAfterEveryLine) {
  std::string error;
  ASSERT_TRUE(WriteLinesFile(dir_ + "/a.xmcd", {"# xmcd", "", "DTITLE=A / B\xe9"}, &error)) << error;
  EXPECT_EQ(Read("a.xmcd"), "# xmcd\r\n\r\nDTITLE=A / B\xe9\r\n");

  ASSERT_TRUE(WriteLinesFile(dir_ + "/empty.xmcd", {}, &error)) << error;
  EXPECT_EQ(Read("empty.xmcd"), "");
}

TEST_F(ExportFilesTest, ReplacesAnExistingFileWhole) {
  Touch("disc.cue", "a much longer old content that must not survive in any part\r\n");
  std::string error;
  ASSERT_TRUE(WriteLinesFile(dir_ + "/disc.cue", {"TITLE \"x\""}, &error)) << error;
  EXPECT_EQ(Read("disc.cue"), "TITLE \"x\"\r\n");
  EXPECT_THAT(Entries(), ElementsAre("disc.cue"));
}

// A write that fails half-way (here the process's file size limit stands in for a full disk)
// must leave the old file as it was and no partial file behind.
TEST_F(ExportFilesTest, FailedWriteLeavesTheOldFileUntouched) {
  const std::string old_content = "DTITLE=Old / Disc\r\n";
  Touch("disc.xmcd", old_content);
  const std::vector<std::string> lines(200, std::string(60, 'x'));

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = WriteLinesFile(dir_ + "/disc.xmcd", lines, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(written);
  EXPECT_THAT(error, HasSubstr(dir_ + "/disc.xmcd"));
  EXPECT_THAT(error, HasSubstr("too large"));  // the system's reason
  EXPECT_EQ(Read("disc.xmcd"), old_content);
  EXPECT_THAT(Entries(), ElementsAre("disc.xmcd"));
}

TEST_F(ExportFilesTest, UnwritableTargetsReportTheFileAndReason) {
  fs::create_directory(dir_ + "/taken.cue");
  std::string error;
  EXPECT_FALSE(WriteLinesFile(dir_ + "/taken.cue", {"x"}, &error));
  EXPECT_THAT(error, HasSubstr(dir_ + "/taken.cue"));
  EXPECT_THAT(Entries(), ElementsAre("taken.cue"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/taken.cue"));

  error.clear();
  EXPECT_FALSE(WriteLinesFile(dir_ + "/missing/disc.cue", {"x"}, &error));
  EXPECT_THAT(error, HasSubstr(dir_ + "/missing/disc.cue"));
  EXPECT_THAT(error, HasSubstr("No such file"));
}

TEST(ExportTypeOfNameTest, ExtensionInAnyCase) {
  const struct {
    const char* name;
    ExportType type;
  } cases[] = {
      {"disc.xmcd", ExportType::kXmcd},     {"/a/b/disc.XmCd", ExportType::kXmcd},
      {"disc.Cue", ExportType::kCue},       {"disc.CUE", ExportType::kCue},
      {"disc.txt", ExportType::kOther},     {"disc", ExportType::kOther},
      {"disc.cue.txt", ExportType::kOther}, {"/a/dir.cue/disc", ExportType::kOther},
      {"disc.cue ", ExportType::kOther},    {"", ExportType::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportTypeOfName(c.name), c.type) << c.name;
}

TEST(ProposedSaveNameTest, SlashesDashesBadCharactersAndLength) {
  EXPECT_EQ(ProposedSaveName("Artist / Best: Of?"), "Artist - Best_ Of_");
  EXPECT_EQ(ProposedSaveName("a\\b*c\"d<e>f|g/h"), "a_b_c_d_e_f_g-h");
  EXPECT_EQ(ProposedSaveName("Bj\xc3\xb6rk / Post"), "Bj\xc3\xb6rk - Post");

  const std::string long_title(300, 'a');
  EXPECT_EQ(ProposedSaveName(long_title), std::string(259, 'a'));
  EXPECT_EQ(ProposedSaveName(std::string(260, 'b')), std::string(259, 'b'));
  EXPECT_EQ(ProposedSaveName(std::string(259, 'c')), std::string(259, 'c'));
}

TEST_F(ExportFilesTest, BatchNamesNeverTakeAnExistingName) {
  Touch("Artist - Album.xmcd");
  const std::string first = BatchSaveName(dir_, "Artist / Album", ".XMCD");
  EXPECT_EQ(first, "Artist - Album_1.xmcd");
  Touch(first);
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".XMCD"), "Artist - Album_2.xmcd");

  // Another type does not count; the extension comes out in lower case.
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".CUE"), "Artist - Album.cue");
}

TEST_F(ExportFilesTest, BatchNamesIgnoreLetterCase) {
  Touch("ARTIST - ALBUM.XMCD");
  Touch("artist - album_1.Xmcd");
  fs::create_directory(dir_ + "/Artist - Album_2.xmcd");
  EXPECT_EQ(BatchSaveName(dir_, "Artist / Album", ".XMCD"), "Artist - Album_3.xmcd");
  EXPECT_EQ(BatchSaveName(dir_, "Who? / What*", ".CUE"), "Who_ - What_.cue");
}

TEST(BatchSaveNameTest, LongTitlesAreNotCutAndAMissingFolderHoldsNothing) {
  const std::string title(300, 'x');
  EXPECT_EQ(BatchSaveName("/nonexistent-melvaro-folder", title, ".CUE"), title + ".cue");
}

}  // namespace
}  // namespace melvaro
