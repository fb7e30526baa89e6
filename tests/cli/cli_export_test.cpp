// melvaro-cli export and lengths, locally on the sample database and online against the fake
// site, fed with what search prints; and show against a site that answers 404.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "cli_test_site.h"
#include "core/files.h"
#include "core/text.h"
#include "support/cue_check.h"
#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Takes the rows printed by one search of an indexed copy of the sample database, feeds them to
// export and lengths as standard input, and compares the results with what show prints for the
// same discs. The suite setup builds the copy, its index and the rows once and the fixture's tests
// share them, while each test writes to an output folder of its own. Rows are split at tabs into
// category, disc ID and title, the form both commands read. The tests outside the fixture name a
// loopback server in MELVARO_SITE_BASE instead of passing --db.
std::string MakeTempFolder() {
  std::string templ = (fs::temp_directory_path() / "melvaro-cli-export-XXXXXX").string();
  // mkdtemp writes the final name over the six X's in place, so templ itself holds the folder's
  // name afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return templ;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that has a
  // result; after a failed read the caller still gets a string to compare.
  EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
  return bytes;
}

// The fields of a tab-separated row.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Empty fields are kept, so a lengths row without a year, "misc<TAB>7908090a<TAB><TAB>34:19",
  // still gives four fields.
  for (size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(row.substr(start, tab - start));
  }
  // Whatever follows the last tab is a field too, so even an empty row yields one.
  fields.push_back(row.substr(start));
  return fields;
}

// The sample database, indexed once; each test exports into a folder of its own.
class CliExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::string(MakeTempFolder());
    db_ = new std::string(*folder_ + "/db");
    // The index is built in a copy, which leaves the sample database itself as it was.
    fs::copy(MELVARO_SAMPLE_DB, *db_, fs::copy_options::recursive);
    CliResult built = RunCli({"index", *db_});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    CliResult found = RunCli({"search", "--db", *db_, "--no-limit", "e"});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    rows_ = new std::vector<std::string>(Lines(found.out));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete db_;
    // rows_ is still null if indexing or searching failed in the setup, and deleting null does
    // nothing.
    delete rows_;
  }
  void SetUp() override {
    out_ = MakeTempFolder();
    // The largest request is Input(0, 20), and Input quietly returns less when rows run out, so a
    // shortage is reported here and not as a wrong count later.
    ASSERT_GE(rows_->size(), 20u);
  }
  void TearDown() override { fs::remove_all(out_); }

  // Joins up to `count` rows starting at `from`, each ended by a newline again, into text for
  // standard input. Input(0, 15) gives rows 0 to 14.
  static std::string Input(size_t from, size_t count) {
    std::string input;
    for (size_t i = from; i < from + count && i < rows_->size(); ++i) input += (*rows_)[i] + "\n";
    return input;
  }

  // Static because googletest creates a new fixture object for each test, while the database and
  // the rows must outlive them all.
  static std::string* folder_;
  static std::string* db_;
  static std::vector<std::string>* rows_;
  std::string out_;
};
std::string* CliExportTest::folder_ = nullptr;
std::string* CliExportTest::db_ = nullptr;
std::vector<std::string>* CliExportTest::rows_ = nullptr;

TEST_F(CliExportTest, SearchPipedIntoExportWritesEachDiscAsShowPrintsIt) {
  // Both formats go to the same folder; the differing extensions keep the second round from
  // meeting the names of the first.
  for (const std::string format : {"cue", "xmcd"}) {
    const std::string input = Input(0, 15);
    CliResult r = RunCli({"export", "--db", *db_, "--format", format, "--dir", out_}, {}, input);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> paths = Lines(r.out);
    ASSERT_THAT(paths, SizeIs(15));
    for (size_t i = 0; i < paths.size(); ++i) {
      // The i-th printed path is taken to belong to the i-th input row, so this also checks that
      // export keeps the input's order.
      const std::vector<std::string> row = Fields((*rows_)[i]);
      EXPECT_EQ(fs::path(paths[i]).parent_path(), fs::path(out_));
      EXPECT_EQ(fs::path(paths[i]).extension(), "." + format);
      CliResult shown = RunCli({"show", "--db", *db_, "--format", format, row[0], row[1]});
      EXPECT_EQ(FileBytes(paths[i]), shown.out) << paths[i];
      if (format == "cue") {
        const CueToolsRun run = ReadWithCueTools(paths[i]);
        if (run.ran) {
          // Breakpoints lie between tracks, so a disc of 11 tracks has 10 of them and the first
          // printed line must be 11.
          EXPECT_EQ(run.printed.front(), std::to_string(run.breakpoints.size() + 1)) << paths[i];
        }
      }
    }
  }
  // 15 discs in 2 formats make 30 files: no two discs shared a name and no other file was left
  // behind.
  EXPECT_THAT(ListFilesByExt(out_, ".*"), SizeIs(30));
}

TEST_F(CliExportTest, NamesFollowTheBatchRuleAndNothingIsOverwritten) {
  const std::vector<std::string> row = Fields((*rows_)[0]);
  std::string base = row[2];
  // Builds the expected name in two steps, slashes to dashes and then other unsuitable characters
  // to underscores, the rule by which "A/B: C?" becomes "A-B_ C_" below.
  for (char& c : base) {
    if (c == '/') c = '-';
  }
  base = ReplaceBadFileChars(base, "_");
  // The extension is in upper case on purpose: export must treat the name as taken even where the
  // file system tells .CUE from .cue, and so move on to _1.
  ASSERT_TRUE(WriteFileAtomic(out_ + "/" + base + ".CUE", "mine"));
  // The same disc with its title, then with another title, then without one (the record's).
  const std::string input = (*rows_)[0] + "\n" + row[0] + "\t" + row[1] + "\tA/B: C?\n" + row[0] + "\t" + row[1] + "\n";
  CliResult r = RunCli({"export", "--db", *db_, "--format", "cue", "--dir", out_ + "/"}, {}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> paths = Lines(r.out);
  ASSERT_THAT(paths, SizeIs(3));
  EXPECT_EQ(fs::path(paths[0]).filename(), base + "_1.cue");
  EXPECT_EQ(fs::path(paths[1]).filename(), "A-B_ C_.cue");
  // The record's own title gives the same base name as the first row, and with the plain name and
  // _1 both taken the next free number is 2.
  EXPECT_EQ(fs::path(paths[2]).filename(), base + "_2.cue");
  EXPECT_EQ(FileBytes(out_ + "/" + base + ".CUE"), "mine");
  for (const std::string& path : paths) ReadWithCueTools(path);
}

TEST_F(CliExportTest, AFailingDiscAndMalformedLinesAreReportedAndTheRunGoesOn) {
  const std::vector<std::string> first = Fields((*rows_)[0]);
  const std::string input = "# a query line of search --stdin\n" + (*rows_)[0] + "\n" +
                            "rock\t0badbad0\tNot / There\n" + "rock 0badbad0\n" + "\n" + "../x\t0badbad0\n" +
                            "rock\t0badbad\n" + (*rows_)[1] + "\r\n";
  CliResult r = RunCli({"export", "--db", *db_, "--format", "xmcd", "--dir", out_}, {}, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(Lines(r.out), SizeIs(2));
  EXPECT_EQ(r.err,
            "melvaro-cli: rock 0badbad0: Unable to get Disc Info!\n"
            "melvaro-cli: line 4: expected CATEGORY<TAB>DISCID[<TAB>TITLE]\n"
            "melvaro-cli: line 6: category '../x' is not valid\n"
            "melvaro-cli: line 7: disc ID '0badbad' is not valid\n");
  // A disc that could not be read must not leave an empty file under its title.
  EXPECT_FALSE(FileExists(out_ + "/Not - There.xmcd"));

  CliResult lengths = RunCli({"lengths", "--db", *db_}, {}, input);
  EXPECT_EQ(lengths.exit_code, 1);
  // Both commands must report the same bad input in the same words.
  EXPECT_EQ(lengths.err, r.err);
  EXPECT_THAT(Lines(lengths.out), SizeIs(2));
}

TEST_F(CliExportTest, LengthsPrintYearAndLengthAsTheSummaryShowsThem) {
  CliResult r = RunCli({"lengths", "--db", *db_}, {}, Input(0, 20));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_THAT(lines, SizeIs(20));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> row = Fields((*rows_)[i]);
    const std::vector<std::string> got = Fields(lines[i]);
    ASSERT_THAT(got, SizeIs(4)) << lines[i];
    EXPECT_EQ(got[0], row[0]);
    EXPECT_EQ(got[1], row[1]);
    const std::vector<std::string> summary = Lines(RunCli({"show", "--db", *db_, row[0], row[1]}).out);
    // The year and the length are the fourth and fifth lines of the summary that show prints when
    // no format is given.
    EXPECT_EQ("Year : " + got[2], summary[3]);
    EXPECT_EQ("Length :  " + got[3], summary[4]);
  }
}

TEST_F(CliExportTest, UsageErrors) {
  // Exit code 2 stands for a command line that cannot be carried out, as opposed to 1 for discs
  // that failed. In turn: no folder, no format, an unknown format, a folder that does not exist, a
  // stray argument, and a proxy together with a local database.
  EXPECT_EQ(RunCli({"export", "--db", *db_, "--format", "cue"}).exit_code, 2);
  EXPECT_EQ(RunCli({"export", "--db", *db_, "--dir", out_}).exit_code, 2);
  EXPECT_EQ(RunCli({"export", "--db", *db_, "--format", "txt", "--dir", out_}).exit_code, 2);
  CliResult missing = RunCli({"export", "--db", *db_, "--format", "cue", "--dir", out_ + "/none"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_THAT(missing.err, HasSubstr("is not a folder"));
  EXPECT_EQ(RunCli({"lengths", "--db", *db_, "extra"}).exit_code, 2);
  EXPECT_EQ(RunCli({"lengths", "--db", *db_, "--proxy", "h:1"}).exit_code, 2);
}

TEST(CliExportOnlineTest, ExportAndLengthsOnline) {
  CliTestSite site;
  const EnvChanges env = {{"MELVARO_SITE_BASE", site.Base()}};
  const std::string out = MakeTempFolder();
  // One row with a title, one without, and one whose record the site does not have. The first
  // title differs from the record's own, so the file name shows that the row's title is preferred.
  const std::string input = "rock\t940c700b\tRammstein / Mutter\nmisc\t7908090a\njazz\t0000000a\tNo / Page\n";
  CliResult r = RunCli({"export", "--format", "xmcd", "--dir", out}, env, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            out + "/Rammstein - Mutter.xmcd\n" + out + "/Gladys Knight & The Pips - All The Greatest Hits.xmcd\n");
  EXPECT_EQ(r.err, "melvaro-cli: jazz 0000000a: Unable to get Disc Info!\n");
  std::string crlf;
  // The fixture has bare newlines and the exported file must have CRLF, with the record otherwise
  // unchanged.
  for (char c : ReadFixtureRecord("joske_gnudb_940c700b_rammstein"))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(FileBytes(out + "/Rammstein - Mutter.xmcd"), crlf);

  CliResult cue = RunCli({"export", "--format", "cue", "--dir", out}, env, "rock\t940c700b\n");
  ASSERT_EQ(cue.exit_code, 0) << cue.err;
  const CueToolsRun run = ReadWithCueTools(Lines(cue.out).at(0));
  if (run.ran) {
    EXPECT_EQ(run.printed.at(0), "11");
  }

  CliResult lengths = RunCli({"lengths"}, env, "rock\t940c700b\tx\n");
  EXPECT_EQ(lengths.exit_code, 0) << lengths.err;
  EXPECT_EQ(lengths.out, "rock\t940c700b\t2002\t53:06\n");

  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  // Two discs, so that the second error line proves the run goes on after a failed connection.
  CliResult down = RunCli({"lengths"}, {{"MELVARO_SITE_BASE", closed}}, "rock\t940c700b\nrock\t940c700c\n");
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_EQ(down.out, "");
  EXPECT_THAT(Lines(down.err), SizeIs(2));
  EXPECT_THAT(down.err, HasSubstr("melvaro-cli: rock 940c700c: Error Connecting to "));
  fs::remove_all(out);
}

TEST(CliShowNotFoundTest, ASiteAnswering404DoesNotHaveTheRecord) {
  LoopbackServer server;
  // The handler is registered before the server starts and answers each record path with 404.
  server.http().Get(R"(/freedb/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("Not Found", "text/html");
  });
  server.Start();
  const EnvChanges env = {{"MELVARO_SITE_BASE", server.Base()}};
  CliResult show = RunCli({"show", "rock", "940c700b"}, env);
  EXPECT_EQ(show.exit_code, 1);
  EXPECT_EQ(show.err, "melvaro-cli: Unable to get Disc Info!\n");
  CliResult export_run = RunCli({"lengths"}, env, "rock\t940c700b\n");
  EXPECT_EQ(export_run.exit_code, 1);
  // Unlike show, which is given a single disc, lengths names the disc that failed.
  EXPECT_EQ(export_run.err, "melvaro-cli: rock 940c700b: Unable to get Disc Info!\n");
  // Not found in any category is no connection failure.
  CliResult find = RunCli({"find-id", "940c700b"}, env);
  // The same 404 that makes show fail counts here as a search with no hits, hence exit code 0.
  EXPECT_EQ(find.exit_code, 0);
  EXPECT_EQ(find.err, "Found : 0 Discs\n");
}

}  // namespace
}  // namespace melvaro::testing
