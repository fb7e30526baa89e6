#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name, const std::string& content = "") {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  testing::TempFolder temp_{"files"};
  const std::string dir_ = temp_.Path();
};

TEST(AddSlashTest, AppendsTheSeparatorOnce) {
  EXPECT_EQ(AddSlash("/data"), "/data/");
  EXPECT_EQ(AddSlash("/data/"), "/data/");
  EXPECT_EQ(AddSlash(""), "");
}

TEST_F(FilesTest, ListFilesByExtMatchesExtensionWithOrWithoutDot) {
  Touch("rock.mvr");
  Touch("Blues.mvr");
  Touch("jazz.MVR");  // extensions match by the platform's rules: case counts here
  Touch("notes.txt");
  Touch(".hidden.mvr");
  fs::create_directory(dir_ + "/folder.mvr");
  EXPECT_THAT(ListFilesByExt(dir_, "mvr"), ElementsAre(".hidden.mvr", "Blues.mvr", "rock.mvr"));
  EXPECT_EQ(ListFilesByExt(dir_, ".mvr"), ListFilesByExt(dir_ + "/", "mvr"));
}

TEST_F(FilesTest, DotStarListsEveryFileSortedWithoutRegardToCase) {
  Touch("b0to0f");
  Touch("A0toaf");
  Touch("00to0f");
  Touch("kqmXYZ.txt");
  fs::create_directory(dir_ + "/sub");
  EXPECT_THAT(ListFilesByExt(dir_, ".*"), ElementsAre("00to0f", "A0toaf", "b0to0f", "kqmXYZ.txt"));
}

TEST_F(FilesTest, ListSubFoldersKeepsOnlyFolders) {
  fs::create_directory(dir_ + "/rock");
  fs::create_directory(dir_ + "/Blues");
  fs::create_directory(dir_ + "/jazz");
  Touch("rock.mvr");
  // Links count as what they lead to; a link that leads nowhere is neither.
  fs::create_directory_symlink(dir_ + "/rock", dir_ + "/rock-link");
  fs::create_symlink(dir_ + "/rock.mvr", dir_ + "/linked.mvr");
  fs::create_symlink(dir_ + "/missing", dir_ + "/dangling.mvr");
  EXPECT_THAT(ListSubFolders(dir_), ElementsAre("Blues", "jazz", "rock", "rock-link"));
  EXPECT_THAT(ListFilesByExt(dir_, ".mvr"), ElementsAre("linked.mvr", "rock.mvr"));
  EXPECT_THAT(ListSubFolders(dir_ + "/missing"), IsEmpty());
  EXPECT_THAT(ListFilesByExt(dir_ + "/missing", ".*"), IsEmpty());
}

// An empty folder and one that cannot be listed both list nothing; the error tells them apart.
// Root lists every folder, so the unreadable one is listed by a child process run as nobody.
TEST_F(FilesTest, AFolderThatCannotBeListedIsToldApartFromAnEmptyOne) {
  std::string error = "stale";
  EXPECT_THAT(ListFilesByExt(dir_, ".*", &error), IsEmpty());
  EXPECT_EQ(error, "");
  EXPECT_THAT(ListSubFolders(dir_ + "/missing", &error), IsEmpty());
  EXPECT_EQ(error, "Cannot read the folder " + dir_ + "/missing: No such file or directory");
  Touch("rock.mvr");
  EXPECT_THAT(ListFilesByExt(dir_, ".mvr", &error), ElementsAre("rock.mvr"));
  EXPECT_EQ(error, "");

  ASSERT_EQ(chmod(dir_.c_str(), 0311), 0);  // may be passed through, not listed
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = dir_;
  EXPECT_EXIT(
      {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        std::string reason;
        const bool none = ListFilesByExt(folder, ".mvr", &reason).empty() && ListSubFolders(folder).empty();
        std::_Exit(none && reason == "Cannot read the folder " + folder + ": Permission denied" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
}

TEST_F(FilesTest, FileSizeOfMissingSmallAndSparseFiles) {
  EXPECT_EQ(GetFileSize64(dir_ + "/missing"), -1);
  EXPECT_EQ(GetFileSize64(dir_), -1);
  Touch("small", "12345");
  EXPECT_EQ(GetFileSize64(dir_ + "/small"), 5);
  // A sparse file past 4 GB takes no disk space but must report its whole size.
  const int64_t big = (int64_t{5} << 30) + 7;
  int fd = open((dir_ + "/sparse").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, big), 0);
  close(fd);
  EXPECT_EQ(GetFileSize64(dir_ + "/sparse"), big);
}

TEST(TempFilesTest, TempFolderEndsWithSeparatorAndTempFilesAreNewAndUnique) {
  std::string folder = GetTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  std::string a = GetTempFile("kqmview");
  std::string b = GetTempFile("kqmview");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(folder + "kqm", 0), 0u) << a;
  // Three characters of the prefix, then mkstemp's six (which may by chance begin with a "v").
  EXPECT_EQ(a.size(), folder.size() + 3 + 6) << "only three characters of the prefix: " << a;
  EXPECT_EQ(GetFileSize64(a), 0);
  fs::remove(a);
  fs::remove(b);
}

TEST_F(FilesTest, WriteFileAtomicReplacesWholeFile) {
  std::string path = dir_ + "/out.xmcd";
  Touch("out.xmcd", "old content that is longer");
  ASSERT_TRUE(WriteFileAtomic(path, "new\r\n"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  EXPECT_EQ(bytes, "new\r\n");
  EXPECT_THAT(ListFilesByExt(dir_, ".*"), ElementsAre("out.xmcd"));  // no temporary left
}

TEST_F(FilesTest, ANewFileGetsTheModeOfAnyNewFileAndTheUmaskStays) {
  const mode_t before = umask(022);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    umask(mask);
    const std::string path = dir_ + "/new" + std::to_string(mask);
    ASSERT_TRUE(WriteFileAtomic(path, "x"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(umask(mask), mask);  // never changed, not even for a moment by this thread
  }
  umask(before);
}

TEST_F(FilesTest, WriteFileAtomicFailureLeavesOldFileAndNoTemporary) {
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir_ + "/missing/out.cue", "x", &error));
  EXPECT_NE(error.find("missing/out.cue"), std::string::npos) << error;
  // Renaming onto a non-empty folder fails after the bytes were written.
  fs::create_directories(dir_ + "/target/inner");
  EXPECT_FALSE(WriteFileAtomic(dir_ + "/target", "x", &error));
  EXPECT_TRUE(fs::is_directory(dir_ + "/target/inner"));
  EXPECT_THAT(ListFilesByExt(dir_, ".*"), IsEmpty());
}

TEST_F(FilesTest, ReadWholeFileReportsTheReason) {
  std::string bytes = "kept";
  std::string error;
  EXPECT_FALSE(ReadWholeFile(dir_ + "/missing", &bytes, &error));
  EXPECT_EQ(bytes, "kept");
  EXPECT_FALSE(error.empty());
  Touch("bin", std::string("a\0b", 3));
  ASSERT_TRUE(ReadWholeFile(dir_ + "/bin", &bytes));
  EXPECT_EQ(bytes, std::string("a\0b", 3));
}

}  // namespace
}  // namespace melvaro
