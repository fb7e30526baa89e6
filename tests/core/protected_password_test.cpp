/*
 * Tests how a password is turned into text for the settings file and back, and how the key that
 * does this is made, reused, refused and kept private. The key lives in a file of its own, created
 * by the first protect call; reading a stored value must never create one. Failures come back as
 * an empty result with a message. Two further tests cover loading the sodium library at run time
 * and deriving the key folder from the environment.
 */
#include "core/protected_password.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/sodium_library.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

namespace fs = std::filesystem;

// The key folder is a setting of the whole process, so it is pointed at this test's own temporary
// folder before each test and reset afterwards. The folder is only named, not made: creating it is
// part of what is tested.
class ProtectedPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPasswordKeyFolder(key_folder_); }
  void TearDown() override { SetPasswordKeyFolder(""); }
  std::string KeyFile() const { return key_folder_ + "/password.key"; }
  // Returns only the permission bits, without the file type that st_mode also holds.
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  testing::TempFolder temp_{"key"};
  const std::string dir_ = temp_.Path();
  const std::string key_folder_ = dir_ + "/config/melvaro";
};

TEST_F(ProtectedPasswordTest, RoundTripNeverStoresThePasswordInTheClear) {
  // The second password has bytes that would break a settings line: a NUL, '=', ';' and a line
  // break. Its explicit length of 14 takes in the NUL in the middle and the closing one.
  for (std::string plain : {std::string("secret"), std::string("p\xe4ss w\0rd=;\r\n", 14), std::string(300, 'x')}) {
    std::string error;
    std::string stored = ProtectPassword(plain, &error);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(IsProtectedPassword(stored)) << stored;
    EXPECT_EQ(stored.find(plain), std::string::npos);
    // Stored in one settings line: no line break, no NUL.
    EXPECT_EQ(stored.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    EXPECT_EQ(UnprotectPassword(stored, &error), plain);
    EXPECT_EQ(error, "");
  }
}

TEST_F(ProtectedPasswordTest, KeyIsMadeOnFirstUseOwnerOnlyAndReused) {
  EXPECT_FALSE(fs::exists(KeyFile()));
  std::string first = ProtectPassword("secret");
  ASSERT_TRUE(fs::exists(KeyFile()));
  EXPECT_EQ(fs::file_size(KeyFile()), 32u);
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(key_folder_), 0700u);
  // No temporary file is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_folder_), fs::directory_iterator()), 1);
  // The same password gives a different text each time, so stored values cannot be compared to
  // find out whether two passwords are equal; both still open with the one key.
  std::string second = ProtectPassword("secret");
  EXPECT_NE(first, second);  // a fresh nonce each time
  EXPECT_EQ(UnprotectPassword(first), "secret");
  EXPECT_EQ(UnprotectPassword(second), "secret");
}

TEST_F(ProtectedPasswordTest, ValueWithoutThePrefixIsThePlainPassword) {
  EXPECT_EQ(UnprotectPassword("hunter2"), "hunter2");
  EXPECT_EQ(UnprotectPassword("SB1:abc"), "SB1:abc");  // the prefix is matched exactly
  EXPECT_EQ(UnprotectPassword(""), "");
  EXPECT_EQ(ProtectPassword(""), "");
  EXPECT_FALSE(fs::exists(KeyFile()));  // none of these needs the key
}

TEST_F(ProtectedPasswordTest, DamagedValueGivesTheEmptyPassword) {
  std::string stored = ProtectPassword("secret");
  std::string altered = stored;
  // Position 10 lies beyond the four characters of "sb1:", in the encoded part. Choosing B when an
  // A is there, and A otherwise, makes sure the character really changes.
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  // Besides the altered text: the prefix alone, characters that are not base64, a value far too
  // short, and one with its last eight characters cut off.
  const std::string cases[] = {altered, "sb1:", "sb1:!!!!", "sb1:AAAA", stored.substr(0, stored.size() - 8)};
  for (const std::string& value : cases) {
    std::string error;
    EXPECT_EQ(UnprotectPassword(value, &error), "") << value;
    EXPECT_NE(error, "") << value;
  }
}

TEST_F(ProtectedPasswordTest, ANewKeyCannotOpenOldValuesAndReadingMakesNoKey) {
  std::string stored = ProtectPassword("secret");
  fs::remove(KeyFile());
  std::string error;
  EXPECT_EQ(UnprotectPassword(stored, &error), "");
  EXPECT_NE(error, "");
  EXPECT_FALSE(fs::exists(KeyFile()));
  ASSERT_NE(ProtectPassword("other"), "");  // makes a new key
  // A key file exists again, but it holds a different key, so the old value still does not open.
  EXPECT_EQ(UnprotectPassword(stored, &error), "");
}

TEST_F(ProtectedPasswordTest, ForeignKeyFileIsRefusedAndNothingIsStored) {
  fs::create_directories(key_folder_);
  // Nine bytes instead of the 32 of a real key. The file is reported by name and no stored value
  // is returned.
  std::ofstream(KeyFile(), std::ios::binary) << "too short";
  std::string error;
  EXPECT_EQ(ProtectPassword("secret", &error), "");
  EXPECT_NE(error.find("password.key"), std::string::npos) << error;
}

TEST_F(ProtectedPasswordTest, KeyFileOpenToOthersIsMadePrivateAgain) {
  std::string stored = ProtectPassword("secret");
  // Sets mode 0644. The unprotect call below both opens the value and brings the file back to
  // 0600.
  fs::permissions(KeyFile(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(UnprotectPassword(stored), "secret");
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
}

TEST_F(ProtectedPasswordTest, KeyFolderUnusableGivesAnError) {
  // A plain file now occupies the name of the parent folder, so the key folder cannot be made
  // beneath it, whoever runs the test.
  std::ofstream(dir_ + "/config", std::ios::binary) << "a file where a folder should be";
  std::string error;
  EXPECT_EQ(ProtectPassword("secret", &error), "");
  EXPECT_NE(error, "");
}

TEST(SodiumLibraryTest, AMissingLibraryIsNamedInTheErrorAndTheInstalledOneHasEveryFunction) {
  SodiumLibrary library{};
  std::string error;
  // The message must name the library file asked for and also the package that provides it.
  EXPECT_FALSE(OpenSodiumLibrary("libsodium-not-installed.so.23", &library, &error));
  EXPECT_NE(error.find("libsodium-not-installed.so.23 could not be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find("libsodium23"), std::string::npos) << error;

  error.clear();
  EXPECT_TRUE(OpenSodiumLibrary(kSodiumLibraryName, &library, &error)) << error;
  EXPECT_NE(library.init, nullptr);
  EXPECT_NE(library.base642bin, nullptr);
}

TEST(PasswordKeyFolderTest, UsesTheUsersConfigurationFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the text that getenv returned;
  // the old pointers then only tell whether the variable was set.
  std::string saved_xdg = old_xdg ? old_xdg : "";
  std::string saved_home = old_home ? old_home : "";

  setenv("HOME", "/home/someone", 1);
  // The trailing slash must not be doubled in the result.
  setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  EXPECT_EQ(PasswordKeyFolder(), "/cfg/melvaro");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  EXPECT_EQ(PasswordKeyFolder(), "/home/someone/.config/melvaro");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PasswordKeyFolder(), "/home/someone/.config/melvaro");
  SetPasswordKeyFolder("/tmp/elsewhere");
  EXPECT_EQ(PasswordKeyFolder(), "/tmp/elsewhere");
  SetPasswordKeyFolder("");

  // XDG_CONFIG_HOME was unset above, so it needs work only if it existed before; HOME still has
  // the test's value and must be restored or removed.
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace melvaro
