// Writing a settings file the user set up by hand: a symbolic link, its own permissions, a folder
// that takes no new file. Real files, and a real unprivileged process where a right is missing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/ini_file.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

class SettingsFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "melvaro-write-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    chmod(dir_.c_str(), 0755);  // the unprivileged writer must reach the folders below
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    }
    fs::remove_all(dir_);
  }
  std::string Text(const std::string& path) const {
    std::string bytes;
    ReadWholeFile(path, &bytes);
    return bytes;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string dir_;
};

// Runs `write` without the rights of the superuser (in a child process as "nobody" when the tests
// run as root, where a folder's missing write right would not count) and returns its result.
bool AsUnprivilegedUser(const std::function<bool()>& write) {
  if (geteuid() != 0) return write();
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(dropped && write() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsFileWriteTest, ALinkedSettingsFileStaysALinkAndItsTargetIsWritten) {
  fs::create_directories(dir_ + "/real");
  const std::string target = dir_ + "/real/melvaro.ini";
  ASSERT_TRUE(WriteFileAtomic(target, "[Style]\r\nWidth=800\r\n"));
  // One absolute link, then a relative link to that link.
  fs::create_symlink(target, dir_ + "/absolute.ini");
  fs::create_symlink("absolute.ini", dir_ + "/melvaro.ini");

  IniFile ini(dir_ + "/melvaro.ini");
  std::string error;
  ASSERT_TRUE(ini.WriteInteger("Style", "Height", 500, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ + "/melvaro.ini"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/absolute.ini"));
  EXPECT_EQ(Text(target), "[Style]\r\nWidth=800\r\nHeight=500\r\n");
  // No temporary file is left beside the link or the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/real"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileWriteTest, TheFileKeepsItsPermissions) {
  const std::string path = dir_ + "/melvaro.ini";
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    ASSERT_TRUE(WriteFileAtomic(path, "[Style]\r\n"));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(IniFile(path).WriteFlag("Style", "Maximized", true));
    EXPECT_EQ(Mode(path), mode) << std::oct << mode;
    EXPECT_EQ(Text(path), "[Style]\r\nMaximized=1\r\n");
  }
}

TEST_F(SettingsFileWriteTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  const std::string folder = dir_ + "/locked";
  const std::string path = folder + "/melvaro.ini";
  fs::create_directories(folder);
  ASSERT_TRUE(WriteFileAtomic(path, "[Style]\r\nWidth=780\r\nHeight=480\r\n; a long comment line\r\n"));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

  EXPECT_TRUE(AsUnprivilegedUser([&] { return IniFile(path).WriteInteger("Style", "Width", 1024); }));
  // Shorter than before: the old tail is gone.
  EXPECT_EQ(Text(path), "[Style]\r\nWidth=1024\r\nHeight=480\r\n; a long comment line\r\n");
  ASSERT_TRUE(AsUnprivilegedUser([&] { return IniFile(path).WriteString("Style", "Height", ""); }));
  EXPECT_EQ(Text(path), "[Style]\r\nWidth=1024\r\nHeight=\r\n; a long comment line\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A file that may not be written either: the write fails and the file is as it was.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(AsUnprivilegedUser([&] { return IniFile(path).WriteInteger("Style", "Width", 1); }));
  EXPECT_EQ(Text(path), "[Style]\r\nWidth=1024\r\nHeight=\r\n; a long comment line\r\n");
}

TEST_F(SettingsFileWriteTest, OtherFilesStayAllOrNothingInALockedFolder) {
  const std::string folder = dir_ + "/locked";
  const std::string path = folder + "/disc.xmcd";
  fs::create_directories(folder);
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_FALSE(AsUnprivilegedUser([&] { return WriteFileAtomic(path, "new"); }));
  EXPECT_EQ(Text(path), "old");
}

}  // namespace
}  // namespace melvaro
