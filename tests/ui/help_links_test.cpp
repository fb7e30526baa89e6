/*
 * Checks the home page, mail and version-file addresses, the search for a readme beside the
 * program, and the verdict on a version text compared with the running version. The functions are
 * called directly and their results compared as exact strings. Tests that need files make their
 * own temporary folder, so none depends on another.
 */
#include "ui/help_links.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/program_info.h"
#include "core/program_places.h"
#include "support/temp_folder.h"

namespace melvaro {
namespace {

TEST(HelpLinksTest, AddressesAndTexts) {
  // The addresses are expected in terms of the program's constants, but the version and the link
  // text are spelled out, so a change of either must be made here too.
  const std::string home = kHomePage;
  const std::string mail = kMakerEmail;
  EXPECT_EQ(HomePageAddress(), home);
  EXPECT_EQ(HomePageLinkAddress(), home + "/");
  EXPECT_EQ(HomePageLinkText(), "melvaro.example.org");
  EXPECT_EQ(MailLinkAddress(), "mailto:" + mail);
  EXPECT_EQ(ReportBugsMailLink(), "mailto:" + mail + "?subject=Melvaro 1.2.0.0 : Report Bugs");
  EXPECT_EQ(NewIdeasMailLink(), "mailto:" + mail + "?subject=Melvaro 1.2.0.0 : New Ideas");
  EXPECT_EQ(AboutVersionText(), "Version 1.2.0.0");
  EXPECT_EQ(DefaultVersionFileUrl(), home + "/updates/mvr.txt");
}

TEST(HelpLinksTest, ReadmeBesideTheProgram) {
  testing::TempFolder dir;
  const std::string folder = dir.Path();
  const std::string program = folder + "/melvaro";
  EXPECT_EQ(FindReadmeFile(program, {}), "");
  std::filesystem::create_directory(folder + "/readme.txt");  // a folder of that name is no readme
  EXPECT_EQ(FindReadmeFile(program, {}), "");
  std::filesystem::remove(folder + "/readme.txt");
  ASSERT_TRUE(WriteFileAtomic(folder + "/readme.txt", "read me"));
  EXPECT_EQ(FindReadmeFile(program, {}), folder + "/readme.txt");
}

// The file is rewritten between the checks and a new IniFile opened after each write, so no check
// sees earlier contents.
TEST(HelpLinksTest, VersionFileAddressFromTheSettingsOrTheHomePage) {
  testing::TempFolder dir;
  const std::string path = dir.Path("melvaro.ini");
  EXPECT_EQ(VersionFileUrl(IniFile(path)), DefaultVersionFileUrl());  // no settings file
  ASSERT_TRUE(WriteFileAtomic(path, "[update]\r\nurl=\r\n"));
  EXPECT_EQ(VersionFileUrl(IniFile(path)), DefaultVersionFileUrl());  // empty: not set
  ASSERT_TRUE(WriteFileAtomic(path, "[Update]\r\nUrl=http://mirror.example.net/melvaro/latest.txt\r\n"));
  EXPECT_EQ(VersionFileUrl(IniFile(path)), "http://mirror.example.net/melvaro/latest.txt");
}

TEST(UpdateCheckTest, VersionsCompareByTheirDigitsRunTogether) {
  const struct {
    const char* page;
    UpdateCheckResult::Verdict verdict;
    const char* message;
  } cases[] = {
      {"1.2.0.0", UpdateCheckResult::kLatest, "This is the last version!"},
      {"1.2.0.1", UpdateCheckResult::kNewer, "New version 1.2.0.1 has been released!"},
      {"1.10.0.0", UpdateCheckResult::kNewer, "New version 1.10.0.0 has been released!"},
      {"2.0", UpdateCheckResult::kLatest, "This is the last version!"},
      {"1.3", UpdateCheckResult::kLatest, "This is the last version!"},
      {"1.1.9.9", UpdateCheckResult::kLatest, "This is the last version!"},
      {"1.2.0.1\r\n", UpdateCheckResult::kNotANumber, "'1201\r\n' is not a valid integer value"},
      {"", UpdateCheckResult::kNotANumber, "'' is not a valid integer value"},
      {"v1.3", UpdateCheckResult::kNotANumber, "'v13' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    const UpdateCheckResult result = CheckVersionText(c.page, "1.2.0.0");
    EXPECT_EQ(result.verdict, c.verdict) << c.page;
    EXPECT_EQ(result.message, c.message) << c.page;
  }
}

TEST(UpdateCheckTest, AWholePageInPlaceOfTheNumberIsCutShortInTheMessage) {
  // The page has no dots, so the message can be compared with the page's own first 80 characters:
  // the 12 of the opening tags and 68 of the x's.
  const std::string page = "<html><body>" + std::string(5000, 'x') + "</body></html>";
  const UpdateCheckResult result = CheckVersionText(page, "1.2.0.0");
  EXPECT_EQ(result.verdict, UpdateCheckResult::kNotANumber);
  EXPECT_EQ(result.message, "'" + page.substr(0, 80) + "...' is not a valid integer value");
}

}  // namespace
}  // namespace melvaro
