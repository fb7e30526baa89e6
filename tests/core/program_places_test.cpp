/*
 * Tests where the program keeps its settings file, where it looks for its guide, and how it finds
 * and describes its own location. The fixture builds small folder trees with chosen permission
 * bits inside a temporary folder, and the results are compared as exact paths. Choosing a location
 * and writing to it are separate steps: the choice must leave the disk untouched, and the folder
 * appears only when an IniFile in create mode makes its first write.
 */
#include "core/program_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/ini_file.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

class ProgramPlacesTest : public ::testing::Test {
 protected:
  // Makes the folder `name` (and a file "melvaro" in it, standing for the program) with `mode`.
  std::string ProgramFolder(const std::string& name, mode_t mode) {
    // The mode is set last because the program file must be created first: in a folder already at
    // 0555 an ordinary user could not add it.
    const std::string folder = dir_ + "/" + name;
    fs::create_directories(folder);
    std::ofstream(folder + "/melvaro") << "program";
    chmod(folder.c_str(), mode);
    return folder;
  }
  // Makes the missing parent folders too, so a test can name a deep path directly.
  void Put(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "guide";
  }
  testing::TempFolder temp_{"places"};
  const std::string dir_ = temp_.Path();
};

// The superuser passes every permission check of the system; these cases must hold for it too.
TEST_F(ProgramPlacesTest, FolderWritableByPermissionBitsForEveryUserRootIncluded) {
  std::ofstream(dir_ + "/plain-file") << "x";
  // For modes 0555 and 0000 the answer must be no even when the tests run as root, so it has to
  // come from the permission bits and not from asking the system whether this user may write.
  const struct {
    const char* name;
    bool make;
    mode_t mode;
    bool writable;
  } cases[] = {
      {"open", true, 0755, true},       {"owner-only", true, 0700, true}, {"read-only", true, 0555, false},
      {"no-access", true, 0000, false}, {"missing", false, 0, false},
  };
  for (const auto& c : cases) {
    const std::string folder = dir_ + "/" + c.name;
    if (c.make) {
      fs::create_directory(folder);
      // The mode is set with chmod because the mode of a newly made folder is reduced by the
      // process's umask.
      chmod(folder.c_str(), c.mode);
    }
    EXPECT_EQ(FolderWritable(folder), c.writable) << c.name << " (uid " << geteuid() << ")";
  }
  EXPECT_FALSE(FolderWritable(dir_ + "/plain-file"));
  EXPECT_FALSE(FolderWritable(""));
}

TEST_F(ProgramPlacesTest, SettingsBesideAWritableProgramElseInTheUserFolder) {
  const std::string user = dir_ + "/config/melvaro";
  const std::string writable = ProgramFolder("portable", 0755);
  const std::string read_only = ProgramFolder("system-bin", 0555);
  // Writable on purpose: the rows using it show that being the install folder is enough to send
  // the settings to the user folder.
  const std::string installed = ProgramFolder("installed-bin", 0755);
  const struct {
    std::string program;
    std::string user_folder;
    std::string path;
    bool beside;
  } cases[] = {
      {writable + "/melvaro", user, writable + "/melvaro.ini", true},
      {read_only + "/melvaro", user, user + "/melvaro.ini", false},
      // The install folder itself is never written, even when this user could.
      {installed + "/melvaro", user, user + "/melvaro.ini", false},
      {installed + "/./melvaro", user, user + "/melvaro.ini", false},
      // The folder name of the user folder is the program's, whatever the program file is called.
      {read_only + "/melvaro.bin", user + "/", user + "/melvaro.ini", false},
      // Nowhere else to go.
      {read_only + "/melvaro", "", read_only + "/melvaro.ini", true},
  };
  for (const auto& c : cases) {
    // Each row goes through the same install folder. The "/./" row shows that it is recognised in
    // another spelling, and the row with a trailing slash on the user folder shows that no double
    // slash reaches the result.
    const SettingsLocation got = ChooseSettingsFile(c.program, installed, c.user_folder);
    EXPECT_EQ(got.Path, c.path) << c.program;
    EXPECT_EQ(got.BesideProgram, c.beside) << c.program;
  }
  // Choosing makes nothing.
  EXPECT_FALSE(fs::exists(dir_ + "/config"));
  EXPECT_FALSE(fs::exists(writable + "/melvaro.ini"));
}

TEST_F(ProgramPlacesTest, TheChosenUserFileAndItsFolderAreMadeByTheFirstWrite) {
  const std::string read_only = ProgramFolder("bin", 0555);
  // Neither home nor anything below it exists yet, so the first write has several levels of folder
  // to make.
  const SettingsLocation chosen = ChooseSettingsFile(read_only + "/melvaro", "", dir_ + "/home/.config/melvaro");
  ASSERT_FALSE(chosen.BesideProgram);

  IniFile ini(chosen.Path, IniFile::MissingFolder::kCreate);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadInteger("Style", "Width", 780), 780);
  EXPECT_FALSE(fs::exists(dir_ + "/home"));  // reading makes nothing
  std::string error;
  ASSERT_TRUE(ini.WriteInteger("Style", "Width", 640, &error)) << error;
  EXPECT_EQ(IniFile(chosen.Path).ReadInteger("Style", "Width", 0), 640);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/home/.config/melvaro").c_str(), &st), 0);
  // The folder holds personal settings, so only its owner gets access: no bits for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> beside_program;
  // Lists the program's folder to show that no settings or temporary file was left there.
  for (const auto& entry : fs::directory_iterator(read_only)) beside_program.push_back(entry.path().filename());
  EXPECT_EQ(beside_program, std::vector<std::string>{"melvaro"});
}

TEST_F(ProgramPlacesTest, ReadmeBesideTheProgramFirstThenTheDocumentationFolders) {
  const std::string bin = dir_ + "/usr/bin";
  const std::string doc = dir_ + "/usr/share/doc/melvaro";
  const std::string other = dir_ + "/opt/doc";
  // The program file itself is never made; the search needs only its path.
  fs::create_directories(bin);
  const std::string program = bin + "/melvaro";

  EXPECT_EQ(FindReadmeFile(program, {doc, other}), "");
  Put(other + "/readme.txt");
  // The empty entry does not end the search, and neither does the folder without a guide; from
  // here on each Put adds a guide in a place that ranks higher than the one before.
  EXPECT_EQ(FindReadmeFile(program, {"", doc, other}), other + "/readme.txt");
  Put(doc + "/readme.txt");
  EXPECT_EQ(FindReadmeFile(program, {doc, other}), doc + "/readme.txt");
  Put(bin + "/readme.txt");
  EXPECT_EQ(FindReadmeFile(program, {doc, other}), bin + "/readme.txt");
  // A folder named like the file does not count.
  fs::remove(bin + "/readme.txt");
  // With a folder in the guide's place, the search must go on to the next candidate instead of
  // returning it.
  fs::create_directory(bin + "/readme.txt");
  EXPECT_EQ(FindReadmeFile(program, {doc, other}), doc + "/readme.txt");
}

TEST_F(ProgramPlacesTest, InstalledLayoutFindsItsGuideRelativeToTheProgram) {
  // An installed tree staged anywhere (DESTDIR, a moved prefix) finds its own guide.
  const std::string bin = dir_ + "/stage/usr/bin";
  fs::create_directories(bin);
  Put(dir_ + "/stage/usr/share/doc/melvaro/readme.txt");
  // No folder list is passed, so the default places apply. From stage/usr/bin the guide is one
  // level up, under share/doc/melvaro, and the path comes back without any ".." in it.
  EXPECT_EQ(FindReadmeFile(bin + "/melvaro"), dir_ + "/stage/usr/share/doc/melvaro/readme.txt");
}

TEST(ProgramPlacesTextTest, NamesTheSettingsFileAndTheGuide) {
  // Only the start of the bracketed remark is compared, so the rest of its wording can change
  // without breaking the test.
  const std::string beside = ProgramPlacesText({"/opt/m/melvaro.ini", true}, "/opt/m/readme.txt");
  EXPECT_NE(beside.find("Settings file: /opt/m/melvaro.ini\n  (beside the program"), std::string::npos) << beside;
  EXPECT_NE(beside.find("User guide:    /opt/m/readme.txt\n"), std::string::npos) << beside;
  const std::string user = ProgramPlacesText({"/home/u/.config/melvaro/melvaro.ini", false}, "");
  EXPECT_NE(user.find("/home/u/.config/melvaro/melvaro.ini\n  (in your configuration folder"), std::string::npos)
      << user;
  EXPECT_NE(user.find("User guide:    (not found)"), std::string::npos) << user;
}

TEST(ProgramFilePathTest, IsThisTestProgram) {
  const std::string path = ProgramFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(FileExists(path));
  // This is the file name of the test binary, so renaming the build target means changing it here
  // too.
  EXPECT_EQ(fs::path(path).filename(), "core_tests");
}

}  // namespace
}  // namespace melvaro
