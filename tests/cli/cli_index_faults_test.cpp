// melvaro-cli index stopped part-way on a real database: killed, interrupted, or refused by the
// file-size limit while it writes. The old index must stay byte for byte, and whatever a killed
// build leaves behind must go at the next build.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A record the first category's index gains in the second build.
constexpr char kNewRecord[] =
    "#FILENAME=c7a0b1c2\r\n# xmcd\r\n#\r\n# Disc length: 2400 seconds\r\nDISCID=c7a0b1c2\r\n"
    "DTITLE=Added Later / Second Build\r\nDYEAR=2001\r\nDGENRE=Blues\r\nTTITLE0=One\r\n";

std::map<std::string, std::string> IndexFiles(const std::string& db) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListFilesByExt(db, ".mvr")) {
    std::string bytes;
    ReadWholeFile(db + "/" + name, &bytes);
    files[name] = bytes;
  }
  return files;
}

// Files of the folder that an index build writes before it renames them into place.
std::vector<std::string> TempFiles(const std::string& db) {
  std::vector<std::string> names;
  for (const std::string& name : ListFilesByExt(db, ".*")) {
    if (name[0] == '.' && name.find(".mvr.") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The sample database three times over (133 data files in 33 categories), indexed once; then one
// record is added, so a finished rebuild would change blues.mvr.
class CliIndexFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(db_);
    for (const auto& entry : fs::directory_iterator(MELVARO_SAMPLE_DB)) {
      if (!entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      for (const std::string suffix : {"", "-b", "-c"}) {
        fs::copy(entry.path(), db_ + "/" + name + suffix, fs::copy_options::recursive);
      }
    }
    CliResult built = RunCli({"index", db_});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    old_index_ = IndexFiles(db_);
    ASSERT_EQ(old_index_.size(), 33u);
    std::ofstream(db_ + "/blues/c0toff", std::ios::binary | std::ios::app) << kNewRecord;
  }

  // Starts a rebuild and lets it run until it has written the index files of some categories
  // to the side (and is still far from its end).
  void StartRebuildAndWaitForWrites(CliProcess& rebuild) {
    ASSERT_TRUE(rebuild.WaitForOutput("Files Processed : 20 of")) << rebuild.Output();
    for (int i = 0; i < 1000 && TempFiles(db_).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_THAT(TempFiles(db_), Not(IsEmpty()));
  }

  TempFolder folder_{"cli-faults"};
  std::string db_ = folder_.Path("db");
  std::map<std::string, std::string> old_index_;
};

TEST_F(CliIndexFaultTest, KilledRebuildKeepsTheOldIndexAndTheNextBuildClearsWhatItLeft) {
  {
    CliProcess rebuild({"index", db_});
    StartRebuildAndWaitForWrites(rebuild);
    rebuild.Signal(SIGKILL);
    EXPECT_EQ(rebuild.Wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(IndexFiles(db_), old_index_);
  EXPECT_THAT(TempFiles(db_), Not(IsEmpty()));  // nothing could remove them

  CliResult next = RunCli({"index", db_});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_THAT(TempFiles(db_), IsEmpty());
  const std::map<std::string, std::string> new_index = IndexFiles(db_);
  EXPECT_THAT(new_index.at("blues.mvr"), HasSubstr("#c7a0b1c2\r\nAdded Later\r\nSecond Build\r\n"));
  EXPECT_EQ(new_index.at("jazz.mvr"), old_index_.at("jazz.mvr"));
}

TEST_F(CliIndexFaultTest, InterruptedRebuildSaysSoAndLeavesTheOldIndexAlone) {
  for (int signal : {SIGTERM, SIGINT}) {
    CliProcess rebuild({"index", db_});
    StartRebuildAndWaitForWrites(rebuild);
    rebuild.Signal(signal);
    EXPECT_EQ(rebuild.Wait(), 1) << signal;
    EXPECT_THAT(rebuild.Output(), HasSubstr("Freedb Index Creation Aborted! The M.V.R. Index files were left as "
                                            "they were."));
    EXPECT_EQ(IndexFiles(db_), old_index_) << signal;
    EXPECT_THAT(TempFiles(db_), IsEmpty()) << signal;
  }
  // The search answers from the old index, whole.
  CliResult search = RunCli({"search", "--db", db_, "--no-limit", "a"});
  EXPECT_EQ(search.exit_code, 0);
  EXPECT_THAT(search.out, Not(HasSubstr("c7a0b1c2")));
}

TEST_F(CliIndexFaultTest, RebuildStoppedByTheFileSizeLimitNamesTheReasonAndKeepsTheOldIndex) {
  // blues.mvr grows by the new record, past the limit; other categories may be written first.
  const long limit = static_cast<long>(old_index_.at("blues.mvr").size()) + 10;
  CliProcess rebuild({"index", db_}, limit);
  EXPECT_EQ(rebuild.Wait(), 1);
  EXPECT_THAT(rebuild.Output(), HasSubstr("The M.V.R. Index could not be written: " + db_ +
                                          "/blues.mvr: File too large The M.V.R. Index files were left as they were."));
  EXPECT_EQ(IndexFiles(db_), old_index_);
  EXPECT_THAT(TempFiles(db_), IsEmpty());
}

// A real full disk: the database on a small tmpfs, in a mount namespace of its own (a user
// namespace where the test does not run as root), with room for the data and the old index and
// little more. What happens in there is written to files beside it.
TEST_F(CliIndexFaultTest, RebuildOnAFullDiskNamesTheReasonAndKeepsTheOldIndex) {
  // A user namespace where it can be made, else (as root) a mount namespace alone.
  std::string namespace_flags;
  for (const char* flags : {"-rm", "-m"}) {
    if (std::system(("unshare " + std::string(flags) + " true >/dev/null 2>&1").c_str()) == 0) {
      namespace_flags = flags;
      break;
    }
  }
  if (namespace_flags.empty()) GTEST_SKIP() << "no mount namespace can be made here";
  const std::string mount_point = folder_.Path("small-disk");
  const std::string out = folder_.Path("seen");
  fs::create_directories(mount_point);
  fs::create_directories(out);
  const std::string script = R"(
    set -e
    mnt=$1 db=$2 cli=$3 out=$4
    mount -t tmpfs -o size=64m tmpfs "$mnt"
    cp -a "$db" "$mnt/db"
    (cd "$mnt/db" && md5sum *.mvr) >"$out/before"
    used=$(df -B1 --output=used "$mnt" | tail -1)
    mount -o remount,size=$((used + 16384)) "$mnt"
    set +e
    "$cli" index "$mnt/db" >"$out/output" 2>&1
    echo $? >"$out/code"
    (cd "$mnt/db" && md5sum *.mvr) >"$out/after"
    ls -a "$mnt/db" >"$out/names"
  )";
  const std::string command = "unshare " + namespace_flags + " bash -c '" + script + "' script " + mount_point + " " +
                              db_ + " " + MELVARO_CLI_PATH + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto read = [&](const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(out + "/" + name, &bytes)) << name;
    return bytes;
  };
  EXPECT_EQ(read("code"), "1\n");
  EXPECT_THAT(read("output"), HasSubstr("No space left on device"));
  EXPECT_THAT(read("output"), HasSubstr("The M.V.R. Index files were left as they were."));
  EXPECT_EQ(read("after"), read("before"));
  EXPECT_THAT(read("before"), HasSubstr("blues.mvr"));
  EXPECT_THAT(read("names"), Not(HasSubstr(".mvr.")));
}

}  // namespace
}  // namespace melvaro::testing
