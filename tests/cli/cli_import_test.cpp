// melvaro-cli import: the sample database turned into a Unix-layout dump and imported back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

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

// The hidden folders imports build their databases in, beside `folder`.
std::vector<std::string> StagingFolders(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".db.import-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

TEST_F(CliImportTest, StoppedPartWayLeavesNoDatabaseAndNothingThatOutlivesTheNextImport) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that ends early must fail the test, not end it
  const std::string tar = temp_.Path("dump.tar");
  WriteDumpArchive(tar, UnixDumpOf(ReadWinRecords(temp_.Path("sample"))), DumpCompression::kNone);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(tar, &bytes));
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGINT ? "Ctrl+C" : signal == SIGTERM ? "SIGTERM" : "killed");
    // The dump comes through a FIFO fed by the test, so the import is surely part-way when stopped.
    const std::string feed = temp_.Path("feed");
    ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
    CliProcess import({"import", feed, temp_.Path("db")});
    std::atomic<int> fd = ::open(feed.c_str(), O_WRONLY);  // once the import reads it
    ASSERT_GE(fd.load(), 0);
    const size_t half = bytes.size() / 2;
    ASSERT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
    EXPECT_EQ(StagingFolders(temp_.Path()).size(), 1u);
    import.Signal(signal);
    // The feeder stays open and silent: a stopped import must not wait for the rest of the dump.
    // Should it hang, the feeder is closed after a long while and the test fails.
    std::atomic<bool> ended{false};
    std::atomic<bool> waited_for_feed{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended) {
        waited_for_feed = true;
        if (const int open_fd = fd.exchange(-1); open_fd >= 0) ::close(open_fd);
      }
    });
    const int code = import.Wait();
    ended = true;
    watchdog.join();
    if (const int open_fd = fd.exchange(-1); open_fd >= 0) ::close(open_fd);
    EXPECT_FALSE(waited_for_feed) << "the import read the pipe to its end before stopping";
    fs::remove(feed);
    EXPECT_FALSE(fs::exists(temp_.Path("db")));
    if (signal != SIGKILL) {
      EXPECT_EQ(code, 1);
      EXPECT_THAT(import.Output(), HasSubstr("Import aborted; " + temp_.Path("db") + " is as it was."));
      EXPECT_TRUE(StagingFolders(temp_.Path()).empty());
    } else {
      EXPECT_EQ(code, 128 + SIGKILL);
      // What the killed import built is removed by the next one at once: nothing holds it.
      EXPECT_EQ(StagingFolders(temp_.Path()).size(), 1u);
      CliResult again = RunCli({"import", "--no-index", tar, temp_.Path("db")});
      ASSERT_EQ(again.exit_code, 0) << again.err;
      EXPECT_TRUE(StagingFolders(temp_.Path()).empty());
    }
  }
}

TEST_F(CliImportTest, ImportAndExportOverTheFileSizeLimitFailWithAMessageAndLeaveNothing) {
  {
    CliProcess import({"import", temp_.Path("dump.tar.bz2"), temp_.Path("db")}, 1000);
    EXPECT_EQ(import.Wait(), 1);
    EXPECT_THAT(import.Output(), HasSubstr("File too large"));
    EXPECT_FALSE(fs::exists(temp_.Path("db")));
    EXPECT_TRUE(StagingFolders(temp_.Path()).empty());
  }
  ASSERT_EQ(RunCli({"import", temp_.Path("dump.tar.bz2"), temp_.Path("db")}).exit_code, 0);
  fs::create_directory(temp_.Path("out"));
  std::ofstream(temp_.Path("rows")) << "rock\t0200e401\n";
  CliProcess exported({"export", "--db", temp_.Path("db"), "--format", "xmcd", "--dir", temp_.Path("out")}, 100,
                      temp_.Path("rows"));
  EXPECT_EQ(exported.Wait(), 1);
  EXPECT_THAT(exported.Output(), HasSubstr("File too large"));
  EXPECT_TRUE(fs::is_empty(temp_.Path("out")));
}

// Every file under `folder`, name -> bytes.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// An update that could not start its writer thread failed with the system's reason but left its
// staging folder behind; now nothing is left and the database is as it was. (LeakSanitizer needs a
// thread of its own at exit, so it is off for this run.)
TEST_F(CliImportTest, AProcessThatCanStartNoThreadFailsTheUpdateAndLeavesNothing) {
  ASSERT_EQ(RunCli({"import", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("db")}).exit_code, 0);
  // Open to the user nobody, who runs the import.
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0777), 0);
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_all | fs::perms::others_all);
  }
  const std::map<std::string, std::string> before = FilesUnder(temp_.Path("db"));
  ChildLimits no_threads;
  no_threads.as_nobody = true;
  no_threads.no_threads = true;
  const CliResult r = RunCli({"import", "--update", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("db")},
                             {{"ASAN_OPTIONS", "detect_leaks=0"}}, "", no_threads);
  if (r.exit_code == 125 || r.exit_code == 126 || r.exit_code == 127) {
    GTEST_SKIP() << "the user nobody cannot start " << MELVARO_CLI_PATH;
  }
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("melvaro-cli: "));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("terminate")));
  EXPECT_TRUE(FilesUnder(temp_.Path("db")) == before);
  EXPECT_TRUE(StagingFolders(temp_.Path()).empty());
}

// `ulimit -v`: whatever runs out first while an update reads the database and the dump (memory,
// the writer thread), the import ends with exit 0 or a message and exit 1, never an abort, and a
// failed update leaves the database as it was.
TEST_F(CliImportTest, ShortOfAddressSpaceAnUpdateEndsWithAMessageAndChangesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized program reserves more address space than any limit allows";
#endif
  ASSERT_EQ(RunCli({"import", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("db")}).exit_code, 0);
  const std::map<std::string, std::string> before = FilesUnder(temp_.Path("db"));
  for (const unsigned long kilobytes : {8000ul, 16000ul, 32000ul, 48000ul, 64000ul, 96000ul, 128000ul}) {
    SCOPED_TRACE(kilobytes);
    ChildLimits limits;
    limits.address_space = kilobytes * 1024;
    const CliResult r =
        RunCli({"import", "--update", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("db")}, {}, "", limits);
    if (r.exit_code == 127) continue;  // too little to load the program at all
    EXPECT_THAT(r.exit_code, ::testing::AnyOf(0, 1)) << r.err;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("terminate")));
    if (r.exit_code == 1) {
      EXPECT_THAT(r.err, HasSubstr("melvaro-cli: ")) << r.err;
      EXPECT_TRUE(FilesUnder(temp_.Path("db")) == before);
    }
    EXPECT_TRUE(StagingFolders(temp_.Path()).empty());
  }
}

TEST_F(CliImportTest, ADatabaseThereIsReplacedOnlyWithReplace) {
  ASSERT_EQ(RunCli({"import", "--no-index", temp_.Path("dump.tar.bz2"), temp_.Path("db")}).exit_code, 0);
  ASSERT_EQ(RunCli({"index", temp_.Path("db")}).exit_code, 0);
  // Every file of the database with its bytes.
  auto contents = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(temp_.Path("db"))) {
      std::string bytes;
      if (entry.is_regular_file() && ReadWholeFile(entry.path().string(), &bytes)) files[entry.path().string()] = bytes;
    }
    return files;
  };
  const auto before = contents();
  ASSERT_FALSE(before.empty());
  const std::vector<DumpEntry> small = {{"rock/0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Small / Update\n"}};
  WriteDumpArchive(temp_.Path("small.tar"), small, DumpCompression::kNone);

  CliResult refused = RunCli({"import", temp_.Path("small.tar"), temp_.Path("db")});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_THAT(refused.err, HasSubstr(temp_.Path("db") + " already holds a Freedb database (187 files)"));
  EXPECT_THAT(refused.err, HasSubstr("--replace"));
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(RunCli({"import", "--update", "--replace", temp_.Path("small.tar"), temp_.Path("db")}).exit_code, 2);
  EXPECT_EQ(contents(), before);

  // --update keeps the records; --replace replaces them.
  ASSERT_EQ(RunCli({"import", "--update", temp_.Path("small.tar"), temp_.Path("db")}).exit_code, 0);
  EXPECT_EQ(RunCli({"show", "--db", temp_.Path("db"), "rock", "0200e401"}).exit_code, 0);
  EXPECT_EQ(RunCli({"show", "--db", temp_.Path("db"), "rock", "0a0b0c0d"}).exit_code, 0);
  CliResult replaced = RunCli({"import", "--replace", temp_.Path("small.tar"), temp_.Path("db")});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_THAT(replaced.out, HasSubstr("Records Imported : 1"));
  EXPECT_EQ(RunCli({"show", "--db", temp_.Path("db"), "rock", "0a0b0c0d"}).exit_code, 0);
  EXPECT_EQ(RunCli({"show", "--db", temp_.Path("db"), "rock", "0200e401"}).exit_code, 1);
}

}  // namespace
}  // namespace melvaro::testing
