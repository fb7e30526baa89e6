// melvaro-cli import: the sample database turned into a Unix-layout dump and imported back.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "support/temp_folder.h"
#include "support/unix_dump.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class CliImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(MELVARO_SAMPLE_DB, temp_.Path("sample"), fs::copy_options::recursive);
    fs::remove(temp_.Path("sample/README.md"));
    WriteDumpArchive(temp_.Path("dump.tar.bz2"), UnixDumpOf(ReadWinRecords(temp_.Path("sample"))),
                     DumpCompression::kBzip2);
  }

  TempFolder temp_{"cli-import"};
};

TEST_F(CliImportTest, ImportsTheDumpAndBuildsTheIndexUnlessTold) {
  CliResult r = RunCli({"import", temp_.Path("dump.tar.bz2"), temp_.Path("db")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = Lines(r.out);
  ASSERT_GE(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "Records Imported : 300");
  EXPECT_EQ(out[1], "Records Replaced : 0");
  EXPECT_EQ(out[2], "Entries Skipped : 0");
  EXPECT_THAT(out[3], MatchesRegex("Time Elapsed : 00:00:[0-9][0-9] \\([0-9.]+ seconds\\)"));
  EXPECT_EQ(out[4], "Records Imported : 300");  // the index build's total
  EXPECT_THAT(r.err, HasSubstr("Records Imported : 300 | Records Speed : "));
  EXPECT_THAT(r.err, HasSubstr("Data Files Written : 176 of 176"));
  EXPECT_EQ(ListFilesByExt(temp_.Path("db"), ".mvr").size(), 11u);
  EXPECT_EQ(ListFilesByExt(temp_.Path("db/rock"), ".*").size(), 16u);

  // The imported database answers searches as the original does.
  CliResult found = RunCli({"search", "--db", temp_.Path("db"), "Sean", "Rimsky"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  EXPECT_THAT(found.out, HasSubstr("rock\t0200e401\tSean Rimsky Big Band / Demos\n"));

  CliResult bare = RunCli({"import", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("bare")});
  ASSERT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_TRUE(ListFilesByExt(temp_.Path("bare"), ".mvr").empty());
}

TEST_F(CliImportTest, FailuresAndBadCommandLines) {
  std::string cut = temp_.Path("cut.tar.bz2");
  fs::copy_file(temp_.Path("dump.tar.bz2"), cut);
  fs::resize_file(cut, fs::file_size(cut) - 100);
  CliResult r = RunCli({"import", cut, temp_.Path("db")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("is damaged or incomplete"));
  EXPECT_FALSE(fs::exists(temp_.Path("db")));

  CliResult update = RunCli({"import", "--update", temp_.Path("dump.tar.bz2"), temp_.Path("none")});
  EXPECT_EQ(update.exit_code, 1);
  EXPECT_THAT(update.err, HasSubstr("This is not a valid Freedb Win Format Database!"));

  EXPECT_EQ(RunCli({"import", temp_.Path("dump.tar.bz2")}).exit_code, 2);
  EXPECT_EQ(RunCli({"import", "--fast", temp_.Path("dump.tar.bz2"), temp_.Path("db")}).exit_code, 2);
}

}  // namespace
}  // namespace melvaro::testing
