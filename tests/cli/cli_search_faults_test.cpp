// melvaro-cli search on an index folder that plays up, with real files and real process limits:
// an index entry that is a FIFO, a folder that cannot be read, a process that can start no thread
// and one short of address space. The search must end with a message and an exit code, never a
// crash or an abort.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

// The sample database, copied and indexed, in a folder everyone may read (for runs as nobody).
class CliSearchFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    fs::copy(MELVARO_SAMPLE_DB, db_, fs::copy_options::recursive);
    CliResult built = RunCli({"index", db_});
    ASSERT_EQ(built.exit_code, 0) << built.err;
  }

  // A run as another user that could not even start the program: the build folder is closed to
  // that user, so nothing can be shown here.
  static bool Unreachable(const CliResult& r) { return r.exit_code == 125 || r.exit_code == 126 || r.exit_code == 127; }

  TempFolder folder_{"cli-faults"};
  std::string db_ = folder_.Path("db");
};

// A FIFO in place of an index file made a two-word search crash (it took the FIFO for the biggest
// file to sample); with real index files beside it, it was opened and read as one.
TEST_F(CliSearchFaultTest, AnIndexEntryThatIsNotAFileIsLeftOutWithANotice) {
  const CliResult whole = RunCli({"search", "--db", db_, "--no-limit", "love", "a"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(mkfifo((db_ + "/aaa.mvr").c_str(), 0644), 0);
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "index in memory" : "index on disk");
    const CliResult r = in_memory ? RunCli({"search", "--db", db_, "--no-limit", "--stdin"}, {}, "love a\n")
                                  : RunCli({"search", "--db", db_, "--no-limit", "love", "a"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (in_memory ? "# love a\n" : "") + whole.out);
    EXPECT_THAT(r.err, HasSubstr("melvaro-cli: The M.V.R. Index holds entries that are not files (aaa.mvr): they "
                                 "were not searched.\n"));
  }

  // Only the FIFO left: nothing to search, said so, and no crash.
  for (const char* name :
       {"blues", "classical", "country", "data", "folk", "jazz", "misc", "newage", "reggae", "rock", "soundtrack"}) {
    fs::remove(db_ + "/" + std::string(name) + ".mvr");
  }
  const CliResult alone = RunCli({"search", "--db", db_, "love", "song"});
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_THAT(alone.out, IsEmpty());
  EXPECT_THAT(alone.err, HasSubstr("(aaa.mvr): they were not searched."));
  EXPECT_THAT(alone.err, HasSubstr("Found : 0 on 0 Discs"));
}

// An index folder that cannot be read found nothing and said "Found : 0 on 0 Discs" with exit 0,
// as if it were empty. Root reads every folder, so the search runs as nobody then.
TEST_F(CliSearchFaultTest, AnIndexFolderThatCannotBeReadIsAFailureNotAnEmptyResult) {
  ChildLimits as_nobody;
  as_nobody.as_nobody = true;
  const CliResult readable = RunCli({"search", "--db", db_, "love"}, {}, "", as_nobody);
  if (Unreachable(readable)) GTEST_SKIP() << "the user nobody cannot start " << MELVARO_CLI_PATH;
  ASSERT_EQ(readable.exit_code, 0) << readable.err;
  ASSERT_THAT(readable.out, Not(IsEmpty()));

  ASSERT_EQ(chmod(db_.c_str(), 0311), 0);  // its files can be opened, the folder not listed
  for (const char* words : {"love", "love song"}) {
    SCOPED_TRACE(words);
    const CliResult r = RunCli({"search", "--db", db_, words}, {{"ASAN_OPTIONS", "detect_leaks=0"}}, "", as_nobody);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(r.err, "melvaro-cli: search: Cannot read the folder " + db_ + ": Permission denied\n");
  }
  ASSERT_EQ(chmod(db_.c_str(), 0755), 0);
}

// A search that could not start its second thread ended with "terminate called ..." and an abort.
// Without threads it now searches on one and finds the same. (LeakSanitizer needs a thread of its
// own at exit, so it is off for these runs.)
TEST_F(CliSearchFaultTest, AProcessThatCanStartNoThreadSearchesOnOne) {
  const CliResult normal = RunCli({"search", "--db", db_, "--no-limit", "love"});
  ASSERT_EQ(normal.exit_code, 0) << normal.err;
  ChildLimits no_threads;
  no_threads.as_nobody = true;
  no_threads.no_threads = true;
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--stdin"}}) {
    std::vector<std::string> args{"search", "--db", db_, "--no-limit"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (extra.empty()) args.push_back("love");
    const CliResult r = RunCli(args, {{"ASAN_OPTIONS", "detect_leaks=0"}}, "love\n", no_threads);
    if (Unreachable(r)) GTEST_SKIP() << "the user nobody cannot start " << MELVARO_CLI_PATH;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (extra.empty() ? "" : "# love\n") + normal.out);
    EXPECT_THAT(r.err, Not(HasSubstr("terminate")));
  }
}

// `ulimit -v`: whatever runs out first (the folder listing, memory, a thread), the search ends
// with exit 0 or a one-line message and exit 1, never an abort.
TEST_F(CliSearchFaultTest, ShortOfAddressSpaceTheSearchEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized program reserves more address space than any limit allows";
#endif
  for (const unsigned long kilobytes : {4000ul, 6000ul, 8000ul, 10000ul, 12000ul, 16000ul, 24000ul}) {
    SCOPED_TRACE(kilobytes);
    ChildLimits limits;
    limits.address_space = kilobytes * 1024;
    const CliResult r = RunCli({"search", "--db", db_, "--no-limit", "love", "song"}, {}, "", limits);
    if (r.exit_code == 127) continue;  // too little to load the program at all
    EXPECT_THAT(r.exit_code, AnyOf(0, 1)) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("terminate")));
    if (r.exit_code == 1) {
      EXPECT_THAT(r.err, MatchesRegex("melvaro-cli: search: [^\n]+\n")) << r.err;
    }
  }
}

}  // namespace
}  // namespace melvaro::testing
