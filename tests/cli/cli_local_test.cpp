// melvaro-cli on a local database: the sample database shipped with the project (300 generated
// discs in 11 categories), copied and indexed by the tool itself.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "support/fixture_records.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Copying a folder to a path that does not exist yet creates it, but its parent must be there; the
// callers pass a path inside a temporary folder. The README is removed so that the copy holds just
// the category folders.
void CopySample(const std::string& to) {
  fs::copy(MELVARO_SAMPLE_DB, to, fs::copy_options::recursive);
  fs::remove(to + "/README.md");
}

// The outcome of the read is not reported here, so callers learn of a bad read from the comparison
// they make on the returned bytes.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

// The sample database, indexed once for the whole suite.
class CliLocalTest : public ::testing::Test {
 protected:
  // The copy and the index build run once, before the first test of the suite. The tests share
  // this folder in whatever order they run, so a test of this fixture must not write to it; one
  // that changes the database makes a copy of its own, as the CliIndexTest and CliFifoTest tests
  // do.
  static void SetUpTestSuite() {
    folder_ = new TempFolder("cli-db");
    db_ = new std::string(folder_->Path("db"));
    CopySample(*db_);
    CliResult built = RunCli({"index", *db_});
    ASSERT_EQ(built.exit_code, 0) << built.err;
  }
  static void TearDownTestSuite() {
    // db_ holds its own copy of the path and not a reference into the folder object, so the order
    // of the two deletes does not matter.
    delete folder_;
    delete db_;
  }
  static CliResult Search(std::vector<std::string> args) {
    // Puts the command and the shared database before the caller's arguments, so a test passes
    // just its own options and words. The vector is taken by value, which leaves the caller's list
    // as it was.
    args.insert(args.begin(), {"search", "--db", *db_});
    return RunCli(args);
  }
  // GoogleTest makes a new fixture object for every test, so state that lives for the whole suite
  // has to be static. Pointers let SetUpTestSuite choose when the folder is made and
  // TearDownTestSuite when it goes.
  static TempFolder* folder_;
  static std::string* db_;
};
TempFolder* CliLocalTest::folder_ = nullptr;
std::string* CliLocalTest::db_ = nullptr;

TEST(CliIndexTest, BuildsOneIndexFilePerCategoryWithProgressAndTotals) {
  // This test rebuilds the index and adds a file to the database, so it works on a copy of its own
  // and not on the suite's shared one.
  TempFolder temp("cli-db");
  const std::string& folder = temp.Path();
  std::string db = folder + "/db";
  CopySample(db);
  CliResult r = RunCli({"index", db});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = Lines(r.out);
  // The totals go to standard output and the progress to standard error, so a script can read the
  // result without filtering out the progress lines.
  ASSERT_EQ(out.size(), 2u) << r.out;
  EXPECT_EQ(out[0], "Records Imported : 300");
  // The digits of the time vary from run to run, but the hours and minutes are fixed at zero: a
  // build that takes a minute or more fails here.
  EXPECT_THAT(out[1], MatchesRegex("Time Elapsed : 00:00:[0-9][0-9] \\([0-9.]+ seconds\\)"));
  // The vectors are compared element by element, so this checks the alphabetical order of the
  // listing as well as the eleven names.
  EXPECT_EQ(ListFilesByExt(db, ".mvr"),
            (std::vector<std::string>{"blues.mvr", "classical.mvr", "country.mvr", "data.mvr", "folk.mvr", "jazz.mvr",
                                      "misc.mvr", "newage.mvr", "reggae.mvr", "rock.mvr", "soundtrack.mvr"}));
  // Not a terminal: one plain progress line per data file, then the builder's outcome.
  std::vector<std::string> err = Lines(r.err);
  // 44 progress lines, one for each data file, plus the outcome line make 45; err[43] is therefore
  // the last progress line and err[44] the outcome.
  ASSERT_EQ(err.size(), 45u) << r.err;
  EXPECT_THAT(err[0], StartsWith("Files Processed : 1 of 44 | Bytes Processed : "));
  EXPECT_THAT(err[43], MatchesRegex("Files Processed : 44 of 44 \\| Bytes Processed : 393 KB of 393 KB "
                                    "\\| Records Imported : 300 \\| Time Remaining : 00:00:[0-9][0-9]"));
  EXPECT_EQ(err[44], "Freedb Index Creation Successfully!");
  // An index entry of the worked form: "#" + disc ID, artist, album.
  EXPECT_THAT(FileBytes(db + "/rock.mvr"), HasSubstr("\r\n#0200e401\r\nSean Rimsky Big Band\r\nDemos\r\n"));

  // Building again replaces the index without a question, with the same bytes.
  std::string rock = FileBytes(db + "/rock.mvr");
  // No category folder is called "stale", so the second build has nothing to write over this file
  // and must remove it. An index left behind like this would otherwise still lie among the files a
  // search reads.
  std::ofstream(db + "/stale.mvr") << "; left over\r\n";
  CliResult again = RunCli({"index", db});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(FileBytes(db + "/rock.mvr"), rock);
  EXPECT_FALSE(fs::exists(db + "/stale.mvr"));
}

TEST(CliIndexTest, OnATerminalProgressIsOneLineRewrittenInPlace) {
  TempFolder temp("cli-db");
  const std::string& folder = temp.Path();
  CopySample(folder + "/db");
  CliResult r = RunCliOnTerminal({"index", folder + "/db"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "Records Imported : 300");
  // Each update goes back to the line's start and clears what the previous one left: one before
  // and one after each of the 44 data files. Only the end of the progress and the outcome end a
  // line.
  std::vector<std::string> lines = Lines(r.err);
  // Lines splits at LF and the updates are parted by CR alone, so the whole progress counts as one
  // line and the outcome as the second.
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_THAT(lines[0], StartsWith("\rFiles Processed : 0 of 44 | "));
  EXPECT_THAT(lines[0], HasSubstr("\rFiles Processed : 44 of 44 | Bytes Processed : 393 KB of 393 KB | "
                                  "Records Imported : 300 | Time Remaining : "));
  size_t clears = 0;
  // Counts the escape sequence that clears from the cursor to the end of the line. The search
  // resumes one byte after the last hit, which is enough because the sequence cannot overlap
  // itself. Two updates for each of 44 files give 88.
  for (size_t at = lines[0].find("\033[K"); at != std::string::npos; at = lines[0].find("\033[K", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 88u);
  // The terminal turns the LF that ends the progress into CR LF. Splitting at LF leaves that CR at
  // the end of lines[0], so it adds one to the 88 that start the updates.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\r'), 88 + 1);  // + the CR of CR LF
  EXPECT_EQ(lines[1], "Freedb Index Creation Successfully!\r");
}

TEST(CliIndexTest, RefusedFoldersPrintTheBuildersMessage) {
  TempFolder temp("cli-db");
  const std::string& folder = temp.Path();
  CliResult missing = RunCli({"index", folder + "/nowhere"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "melvaro-cli: Please Select a valid Path!\n");
  EXPECT_EQ(missing.out, "");

  // The folder has a category with a record header in it, but the file is not named by a range of
  // IDs as the sample's files are, such as 00to3f. The build must refuse it and leave no rock.mvr
  // behind.
  fs::create_directories(folder + "/bad/rock");
  std::ofstream(folder + "/bad/rock/records.txt") << "#FILENAME=0200e401\r\n";
  CliResult bad = RunCli({"index", folder + "/bad"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "melvaro-cli: This is not a valid Freedb Win Format Database!\n");
  EXPECT_FALSE(fs::exists(folder + "/bad/rock.mvr"));
}

TEST_F(CliLocalTest, SearchPrintsOneRowPerDiscInIndexOrderAndTheSummary) {
  CliResult r = Search({"walls"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A row is category, tab, disc ID, tab, then artist and album joined by " / ". The order is that
  // of the index: misc before rock, and within rock 730f8608 before 7707e909. Comparing the whole
  // output also proves that no other row slips in.
  EXPECT_EQ(r.out,
            "misc\t9009c00b\tWalls / Ellan / Slow Griist Love: Siga Theme: Walls of the Running: Drabo "
            "Lullaby Wedun Talbrisi: Garden\n"
            "rock\t730f8608\tNeon / Singer Eyes Walls\n"
            "rock\t7707e909\tThomas Crimumann / Marglasor Walls Feet of the Dorwadal\n");
  EXPECT_THAT(r.err, MatchesRegex("Found : 3 on 300 Discs in [0-9.]+ seconds\n"));
  // Words match in any letter case, in any order, as parts of longer words.
  EXPECT_EQ(Search({"WALLS"}).out, r.out);
  // Both words must match, but neither their order nor their ends count: "rimsk" is a part of
  // "Rimsky", which stands before "Band" in the artist's name.
  EXPECT_EQ(Search({"Band", "rimsk"}).out, "rock\t0200e401\tSean Rimsky Big Band / Demos\n");
}

TEST_F(CliLocalTest, LocalWorkNeverLoadsTheLibrariesOfOtherWork) {
  // The dynamic loader names every library it loads; libcurl and libarchive (with their chains of
  // libraries), libsodium and libdiscid must not be among them.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"search", "--db", *db_, "harbour"},
                                        {"show", "--db", *db_, "rock", "0200e401"}}) {
    // With LD_DEBUG=libs the glibc loader writes its library searches to standard error, which is
    // why the checks below read err and not out.
    CliResult result = RunCli(args, {{"LD_DEBUG", "libs"}});
    // Shows that the trace was really written. Without this check the four that follow would also
    // pass on an empty trace and prove nothing.
    EXPECT_THAT(result.err, HasSubstr("libc.so.6")) << args[0];
    EXPECT_THAT(result.err, Not(HasSubstr("libcurl"))) << args[0];
    EXPECT_THAT(result.err, Not(HasSubstr("libarchive"))) << args[0];
    EXPECT_THAT(result.err, Not(HasSubstr("libsodium"))) << args[0];
    EXPECT_THAT(result.err, Not(HasSubstr("libdiscid"))) << args[0];
  }
}

TEST_F(CliLocalTest, FieldsChooseArtistOrAlbum) {
  // One row of the three: the misc disc has "Walls" as its artist, while the two rock discs have
  // the word in the album.
  EXPECT_EQ(Search({"--fields", "artist", "walls"}).out,
            "misc\t9009c00b\tWalls / Ellan / Slow Griist Love: Siga Theme: Walls of the Running: Drabo "
            "Lullaby Wedun Talbrisi: Garden\n");
  CliResult album = Search({"--fields=album", "walls"});
  EXPECT_EQ(Lines(album.out).size(), 3u);  // the first disc's album names walls too
  // Naming both fields, in either order, is the same as naming none.
  EXPECT_EQ(Search({"--fields", "album,artist", "walls"}).out, Search({"walls"}).out);
  // All words must be found within the chosen fields. "demos" is in the album of that disc but
  // "sean" is in its artist, so the album alone does not satisfy both.
  EXPECT_EQ(Search({"--fields", "album", "sean", "demos"}).out, "");
}

TEST_F(CliLocalTest, LimitCutsTheListAndNoLimitListsAll) {
  CliResult all = Search({"--no-limit", "dream"});
  ASSERT_EQ(all.exit_code, 0);
  std::vector<std::string> rows = Lines(all.out);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(Search({"dream"}).out, all.out);  // default limit 1000
  // A limit keeps the first rows in the usual order, and the summary then counts the rows listed,
  // 2, and not the 7 that would match.
  CliResult two = Search({"--limit", "2", "dream"});
  EXPECT_THAT(Lines(two.out), ElementsAre(rows[0], rows[1]));
  EXPECT_THAT(two.err, StartsWith("Found : 2 on "));
  // Zero is a limit like any other and lists nothing; it does not mean "no limit". It is still a
  // success.
  CliResult none = Search({"--limit=0", "dream"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
  // The edge case: a limit equal to the number of matches must not drop the last row.
  EXPECT_EQ(Search({"--limit", "7", "dream"}).out, all.out);
}

TEST_F(CliLocalTest, NoMatchIsSuccessWithAnEmptyList) {
  CliResult r = Search({"zzzqqqxxx"});
  // Finding nothing is not an error, so scripts must look at the output and not at the exit code
  // to tell whether there was a match.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, MatchesRegex("Found : 0 on 300 Discs in [0-9.]+ seconds\n"));
}

TEST_F(CliLocalTest, StdinRunsEveryQueryWithTheSameRowsAsSeparateRuns) {
  // The input mixes the awkward line forms: a CR LF end, a line of spaces, an empty line and a
  // last line with no line end. The CR must not become part of the query "dream", and the last
  // query must still run.
  CliResult batch = RunCli({"search", "--db", *db_, "--stdin"}, {}, "walls\ndream\r\n   \n\nzzzqqqxxx\nsean rimsky");
  ASSERT_EQ(batch.exit_code, 0) << batch.err;
  std::string expected;
  for (const char* query : {"walls", "dream", "zzzqqqxxx", "sean rimsky"}) {
    // Each query gets a "# " heading with its own text, even when no rows follow, so the reader
    // can tell which rows belong to which query.
    expected += std::string("# ") + query + "\n" + Search({query}).out;
  }
  EXPECT_EQ(batch.out, expected);
  std::vector<std::string> err = Lines(batch.err);
  // Four summaries for six input lines: the two blank ones are passed over without a heading or a
  // summary.
  ASSERT_EQ(err.size(), 4u) << batch.err;
  EXPECT_THAT(err[1], StartsWith("Found : 7 on 300 Discs in "));
}

TEST_F(CliLocalTest, AccentsAreForgivenUnlessExactAccentsIsAsked) {
  // A UTF-8 record ("J\xc3\xbcrgen Vinshistrom") and a Latin-1 one ("Los Fi\xe8vres") of the sample.
  const CliResult jurgen = Search({"jurgen", "vinshistrom"});
  ASSERT_EQ(jurgen.exit_code, 0) << jurgen.err;
  EXPECT_THAT(jurgen.out, HasSubstr("\tJ\xc3\xbcrgen Vinshistrom / Love Dikarpla\n"));
  // The bytes c3 9c are the capital of the c3 bc in the record, so accent and letter case are both
  // set aside in one comparison.
  EXPECT_EQ(Search({"J\xc3\x9cRGEN", "VINSHISTROM"}).out, jurgen.out);  // typed with the accent
  const CliResult fievres = Search({"los", "FIEVRES"});
  // The name is stored with the single byte e8, which is no valid UTF-8 here. It matches the plain
  // "e" of the query, yet the row prints the stored byte unchanged.
  EXPECT_THAT(fievres.out, HasSubstr("\tLos Fi\xe8vres / Mortastha - Single\n"));
  // Exact accents: today's matching, case aside only.
  EXPECT_EQ(Search({"--exact-accents", "j\xc3\xbcrgen", "vinshistrom"}).out, jurgen.out);
  EXPECT_EQ(Search({"--exact-accents", "jurgen", "vinshistrom"}).out, "");
  EXPECT_EQ(Search({"--exact-accents", "los", "fievres"}).out, "");
  // --stdin alike, the switch holding for every query.
  CliResult batch = RunCli({"search", "--db", *db_, "--stdin"}, {}, "jurgen vinshistrom\nlos fievres\n");
  ASSERT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_EQ(batch.out, "# jurgen vinshistrom\n" + jurgen.out + "# los fievres\n" + fievres.out);
  CliResult exact =
      RunCli({"search", "--db", *db_, "--exact-accents", "--stdin"}, {}, "jurgen vinshistrom\nlos fi\xe8vres\n");
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  // The first query now finds nothing and leaves its heading alone. The second carries the same e8
  // byte as the record and matches, and its heading repeats that byte as it was given.
  EXPECT_EQ(exact.out, "# jurgen vinshistrom\n# los fi\xe8vres\n" + fievres.out);
}

TEST_F(CliLocalTest, ShowSummaryXmcdAndCue) {
  CliResult summary = RunCli({"show", "--db", *db_, "rock", "0200e401"});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  // The numbers can be checked against the disc ID: its middle digits 00e4 are 228 seconds, or
  // 03:48, and its last two, 01, the number of tracks. The length shown is two seconds more, for
  // the lead-in before track 1. A record with no year keeps its label with an empty value.
  EXPECT_EQ(summary.out,
            "Disc :  Sean Rimsky Big Band / Demos\nCategory :  rock\nID : 0200e401\nYear : \n"
            "Length :  03:50\nTracks : 1\n01. Everybody - Kindunbel\t03:48:00\n");
  EXPECT_EQ(summary.err, "");

  // The record's own lines, from the line after "#FILENAME=" to the next record.
  std::string data = FileBytes(*db_ + "/rock/00to3f");
  // 20 is the length of the marker searched for: 10 characters of "#FILENAME=", 8 of the ID and 2
  // of CR LF. The start is thus the first byte after that line.
  size_t start = data.find("#FILENAME=0200e401\r\n") + 20;
  // If no other record followed, find would return npos and the huge length would be cut to the
  // end of the data, so the last record of a file works as well.
  std::string record = data.substr(start, data.find("#FILENAME=", start) - start);
  CliResult xmcd = RunCli({"show", "--db", *db_, "--format", "xmcd", "rock", "0200e401"});
  ASSERT_EQ(xmcd.exit_code, 0);
  EXPECT_EQ(xmcd.out, record);

  CliResult cue = RunCli({"show", "--db", *db_, "--format=cue", "rock", "0200e401"});
  EXPECT_EQ(cue.out,
            "PERFORMER \"Sean Rimsky Big Band\"\r\nTITLE \"Demos\"\r\nREM ID: 0200e401\r\n"
            "REM Generated with Melvaro 1.2.0.0\r\n  TRACK 01 AUDIO\r\n    TITLE \"Everybody - Kindunbel\"\r\n"
            "    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n");

  CliResult many = RunCli({"show", "--db", *db_, "misc", "9009c00b"});
  std::vector<std::string> lines = Lines(many.out);
  // Six heading lines and eleven tracks make 17, so lines[16] is the eleventh track.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0],
            "Disc :  Walls/Ellan / Slow Griist Love: Siga Theme: Walls of the Running: Drabo Lullaby Wedun "
            "Talbrisi: Garden");  // the record's own title, not the index's split form
  EXPECT_EQ(lines[3], "Year : 1997");
  EXPECT_EQ(lines[4], "Length :  41:38");
  EXPECT_EQ(lines[5], "Tracks : 11");
  EXPECT_EQ(lines[16], "11. The Frequency (Original Mix)\t04:43:40");
}

TEST_F(CliLocalTest, ShowTakesTheIdInEitherCaseAndReportsWhatIsMissing) {
  CliResult upper = RunCli({"show", "--db", *db_, "rock", "0200E401"});
  EXPECT_EQ(upper.exit_code, 0);
  // The lookup ignores letter case, but the ID is printed as it was typed.
  EXPECT_THAT(upper.out, HasSubstr("\nID : 0200E401\n"));

  // The ID exists, but in rock: show looks in the named category alone and does not fall back to
  // the others. An unknown category gets the same message.
  CliResult elsewhere = RunCli({"show", "--db", *db_, "jazz", "0200e401"});
  EXPECT_EQ(elsewhere.exit_code, 1);
  EXPECT_EQ(elsewhere.err, "melvaro-cli: Unable to get Disc Info!\n");
  EXPECT_EQ(elsewhere.out, "");

  CliResult no_category = RunCli({"show", "--db", *db_, "polka", "0200e401"});
  EXPECT_EQ(no_category.exit_code, 1);
  EXPECT_EQ(no_category.err, "melvaro-cli: Unable to get Disc Info!\n");

  // Seven digits, nine digits, a letter that is not hexadecimal, and eight characters with a space
  // among them. These are faults of the command line and give 2, while a well-formed ID that is
  // not found gives 1.
  for (const char* id : {"0200e40", "0200e4011", "0200e40g", "0200 401"}) {
    CliResult bad = RunCli({"show", "--db", *db_, "rock", id});
    EXPECT_EQ(bad.exit_code, 2) << id;
    EXPECT_EQ(bad.err, "melvaro-cli: Disc ID is not valid!\n") << id;
  }
}

TEST_F(CliLocalTest, FindIdScansEveryCategoryInOrderOrJustOne) {
  CliResult all = RunCli({"find-id", "--db", *db_, "5a061807"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  // The same ID can belong to different discs in different categories, so the scan must not stop
  // at the first hit.
  EXPECT_EQ(all.out,
            "misc\t5a061807\tHot Touch / Away Paradise Street\n"
            "soundtrack\t5a061807\tVarious Artists / A Kings Geza Soundtrack\n");
  EXPECT_EQ(all.err, "Found : 2 Discs\n");

  CliResult upper = RunCli({"find-id", "--db", *db_, "860F3909"});
  EXPECT_EQ(upper.out,
            "jazz\t860F3909\tDark Makin Devil / Anme Day Day\n"
            "soundtrack\t860F3909\tvarious / night (original motion picture soundtrack)\n");

  CliResult one = RunCli({"find-id", "--db", *db_, "--category", "soundtrack", "5a061807"});
  EXPECT_EQ(one.out, "soundtrack\t5a061807\tVarious Artists / A Kings Geza Soundtrack\n");
  EXPECT_EQ(one.err, "Found : 1 Discs\n");

  CliResult none = RunCli({"find-id", "--db", *db_, "--category", "rock", "5a061807"});
  // Unlike show, find-id treats a valid ID that is not there as an empty result and succeeds.
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Found : 0 Discs\n");

  CliResult bad = RunCli({"find-id", "--db", *db_, "5a06180"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "melvaro-cli: Disc ID is not valid!\n");
}

TEST(CliDatabaseCheckTest, MissingFolderAndMissingIndexAreReportedForEveryCommand) {
  TempFolder temp("cli-db");
  const std::string& folder = temp.Path();
  CopySample(folder + "/unindexed");
  // "DB" is a placeholder at position 2, which the loop replaces with the real folder. A command
  // added here must keep its database in that place.
  const std::vector<std::vector<std::string>> commands = {
      {"search", "--db", "DB", "love"},
      {"show", "--db", "DB", "rock", "0200e401"},
      {"find-id", "--db", "DB", "0200e401"},
  };
  // A copy of each command, because args[2] is written twice: first with a folder that does not
  // exist, then with one that was never indexed.
  for (auto args : commands) {
    args[2] = folder + "/nowhere";
    CliResult missing = RunCli(args);
    EXPECT_EQ(missing.exit_code, 1) << args[0];
    EXPECT_EQ(missing.err, "melvaro-cli: Local Freedb Path Not Valid!\n") << args[0];
    args[2] = folder + "/unindexed";
    CliResult unindexed = RunCli(args);
    EXPECT_EQ(unindexed.exit_code, 1) << args[0];
    EXPECT_EQ(unindexed.err, "melvaro-cli: M.V.R. Index not found! Please Create It!\n") << args[0];
    EXPECT_EQ(unindexed.out, "");
  }
}

TEST(CliCueTest, PrintsTheCueSheetOfASavedXmcdFile) {
  CliResult r = RunCli({"cue", FixtureRecordPath("alrs_7908090a")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // INDEX times are minutes, seconds and frames of 1/75 second, counted from the start of track 1.
  // Track 2 at 02:49:35 thus begins 169 * 75 + 35 = 12710 frames later. The two-second PREGAP is
  // written for the first track alone.
  EXPECT_EQ(r.out,
            "PERFORMER \"Gladys Knight & The Pips\"\r\n"
            "TITLE \"All The Greatest Hits\"\r\n"
            "REM ID: 7908090a\r\n"
            "REM Generated with Melvaro 1.2.0.0\r\n"
            "  TRACK 01 AUDIO\r\n    TITLE \"I Heard It Through The Grapevine\"\r\n"
            "    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    TITLE \"The End Of Our Road\"\r\n    INDEX 01 02:49:35\r\n"
            "  TRACK 03 AUDIO\r\n    TITLE \"The Nitty Gritty\"\r\n    INDEX 01 05:10:60\r\n"
            "  TRACK 04 AUDIO\r\n    TITLE \"Friendship Train\"\r\n    INDEX 01 08:12:17\r\n"
            "  TRACK 05 AUDIO\r\n    TITLE \"You Need Love Like I Do (Don't You?)\"\r\n    INDEX 01 12:01:25\r\n"
            "  TRACK 06 AUDIO\r\n    TITLE \"Neither One Of Us (Wants To Be The First To Say Goodbye)\"\r\n"
            "    INDEX 01 15:43:17\r\n"
            "  TRACK 07 AUDIO\r\n    TITLE \"Daddy Could Swear, I Declare\"\r\n    INDEX 01 20:06:37\r\n"
            "  TRACK 08 AUDIO\r\n    TITLE \"Make Me The Woman That You Go Home To\"\r\n    INDEX 01 23:51:32\r\n"
            "  TRACK 09 AUDIO\r\n    TITLE \"I Don't Want To Do Wrong\"\r\n    INDEX 01 27:41:17\r\n"
            "  TRACK 10 AUDIO\r\n    TITLE \"If I Were Your Woman\"\r\n    INDEX 01 31:02:70\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliCueTest, LineEndsDiscIdLineAndBadFiles) {
  TempFolder temp("cli-db");
  const std::string& folder = temp.Path();
  std::string original;
  ReadWholeFile(FixtureRecordPath("alrs_7908090a"), &original);
  std::string cr_only = original;
  // Leaves no LF in the copy, so it can give the same sheet only if a lone CR is taken as the end
  // of a line.
  for (char& c : cr_only) c = c == '\n' ? '\r' : c;
  WriteFileAtomic(folder + "/cr.xmcd", cr_only);
  std::string expected = RunCli({"cue", FixtureRecordPath("alrs_7908090a")}).out;
  EXPECT_EQ(RunCli({"cue", folder + "/cr.xmcd"}).out, expected);

  // The REM line takes the first line that begins with "DISCID=", the text after it as it is.
  WriteFileAtomic(folder + "/ids.xmcd",
                  "# DISCID=11111111\nxDISCID=22222222\nDISCID=7A0B5C0D \nDISCID=33333333\nDTITLE=A / B\n");
  // The first two lines hold "DISCID=" but do not begin with it, and the fourth comes too late, so
  // the third wins. The space at its end is kept.
  EXPECT_THAT(RunCli({"cue", folder + "/ids.xmcd"}).out, HasSubstr("\r\nREM ID: 7A0B5C0D \r\n"));
  WriteFileAtomic(folder + "/noid.xmcd", "DTITLE=A / B\n");
  // A record without an ID or tracks still gives a sheet: the REM ID line stays, with nothing
  // after the colon, and no TRACK lines follow.
  EXPECT_EQ(RunCli({"cue", folder + "/noid.xmcd"}).out,
            "PERFORMER \"A\"\r\nTITLE \"B\"\r\nREM ID: \r\nREM Generated with Melvaro 1.2.0.0\r\n");

  // The "x" makes the frame offset unreadable. The file is then refused as a whole, and nothing
  // may have reached standard output by that time.
  WriteFileAtomic(folder + "/bad.xmcd", "# Track frame offsets:\n#\t15x0\nDTITLE=A / B\nTTITLE0=One\n");
  CliResult bad = RunCli({"cue", folder + "/bad.xmcd"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, StartsWith("melvaro-cli: "));
  EXPECT_EQ(bad.out, "");

  CliResult missing = RunCli({"cue", folder + "/none.xmcd"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, StartsWith("melvaro-cli: " + folder + "/none.xmcd: "));
  CliResult a_folder = RunCli({"cue", folder});
  EXPECT_EQ(a_folder.exit_code, 1);

  // Neither waits for a writer nor reads gigabytes.
  ASSERT_EQ(mkfifo((folder + "/fifo.xmcd").c_str(), 0600), 0);
  CliResult fifo = RunCli({"cue", folder + "/fifo.xmcd"});
  EXPECT_EQ(fifo.exit_code, 1);
  EXPECT_EQ(fifo.err, "melvaro-cli: " + folder + "/fifo.xmcd: not a plain file\n");
  // One byte over the limit: 64 * 1048576 + 1 = 67108865. The file gave a sheet a moment ago, so
  // its size is the reason for the refusal.
  fs::resize_file(folder + "/ids.xmcd", (int64_t{64} << 20) + 1);  // sparse
  CliResult huge = RunCli({"cue", folder + "/ids.xmcd"});
  EXPECT_EQ(huge.exit_code, 1);
  EXPECT_EQ(huge.err,
            "melvaro-cli: " + folder + "/ids.xmcd: larger than 64 MiB, too large for a disc record or a CUE sheet\n");
}

TEST(CliFifoTest, FifosAmongTheFilesAreSkippedNotWaitedFor) {
  TempFolder temp("cli-fifo");
  const std::string db = temp.Path("db");
  CopySample(db);
  // The index is built while the data files are still whole. The commands below therefore pass the
  // check for an index and get as far as the FIFOs.
  ASSERT_EQ(RunCli({"index", db}).exit_code, 0);
  const std::string rock = FileBytes(db + "/rock.mvr");
  // A FIFO in place of the data file that holds 4304aa05, and one among the index files.
  fs::remove(db + "/misc/40to7f");
  ASSERT_EQ(mkfifo((db + "/misc/40to7f").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((db + "/zzz.mvr").c_str(), 0600), 0);

  CliResult show = RunCli({"show", "--db", db, "misc", "4304aa05"});
  EXPECT_EQ(show.exit_code, 1);
  EXPECT_EQ(show.err, "melvaro-cli: Unable to get Disc Info!\n");
  CliResult find = RunCli({"find-id", "--db", db, "4304aa05"});
  // The category whose data file cannot be read simply yields no disc; the scan goes on and
  // succeeds.
  EXPECT_EQ(find.exit_code, 0);
  EXPECT_EQ(find.err, "Found : 0 Discs\n");
  CliResult search = RunCli({"search", "--db", db, "--no-limit", "a"});
  EXPECT_EQ(search.exit_code, 0);
  EXPECT_THAT(search.out, HasSubstr("rock\t"));

  CliResult index = RunCli({"index", db});
  EXPECT_EQ(index.exit_code, 0) << index.err;
  // One unreadable data file is counted and reported but does not fail the build, and the other
  // categories come out with the same bytes as before.
  EXPECT_THAT(index.err, HasSubstr("Data files skipped: 1 could not be read, 0 ended inside a record"));
  EXPECT_EQ(FileBytes(db + "/rock.mvr"), rock);
  EXPECT_FALSE(fs::exists(db + "/zzz.mvr"));  // no category of that name: removed with the rebuild
}

TEST(CliUsageTest, BadCommandLinesGiveOneLineAndExitCode2) {
  const struct {
    std::vector<std::string> args;
    // A part of the expected line, not the whole of it, so most cases leave out the prefix that
    // the loop checks for all of them.
    const char* message;
  } cases[] = {
      {{}, "melvaro-cli: missing command (see melvaro-cli --help)"},
      {{"serch", "love"}, "melvaro-cli: unknown command 'serch' (see melvaro-cli --help)"},
      {{"search", "--db", "x", "--colour", "love"}, "unknown option '--colour'"},
      {{"search", "--db"}, "option '--db' needs a value"},
      {{"search", "--db", "x"}, "missing WORDS"},
      {{"search", "--db", "x", "  "}, "missing WORDS"},
      {{"search", "--db", "x", "--fields", "tracks", "love"},
       "a local search matches only the fields artist and album"},
      {{"search", "--fields", "artist,genre", "love"}, "unknown field 'genre'"},
      {{"search", "--db", "x", "--limit", "ten", "love"}, "--limit needs a whole number"},
      {{"search", "--db", "x", "--limit", "-1", "love"}, "--limit needs a whole number"},
      {{"search", "--db", "x", "--limit", "5", "--no-limit", "love"}, "exclude each other"},
      {{"search", "--db", "x", "--proxy", "p:8080", "love"}, "not to --db"},
      {{"search", "--proxy", "proxy.lan", "love"}, "--proxy needs HOST:PORT"},
      {{"search", "--proxy", "proxy.lan:http", "love"}, "--proxy needs HOST:PORT"},
      {{"search", "--proxy", "proxy.lan:70000", "love"}, "--proxy needs HOST:PORT"},
      {{"search", "--proxy-user", "me", "love"}, "--proxy-user needs --proxy"},
      {{"search", "--stdin", "love"}, "give none on the command line"},
      {{"search", "--stdin", "--stdin"}, "option '--stdin' given twice"},
      {{"search", "--no-limit=1", "love"}, "option '--no-limit' takes no value"},
      {{"show", "rock"}, "missing DISCID"},
      {{"show"}, "missing CATEGORY"},
      {{"show", "rock", "0200e401", "extra"}, "unexpected argument 'extra'"},
      {{"show", "--format", "html", "rock", "0200e401"}, "unknown format 'html'"},
      {{"show", "../rock", "0200e401"}, "category '../rock' is not valid"},
      {{"find-id"}, "missing DISCID"},
      {{"find-id", "--category", "a/b", "0200e401"}, "category 'a/b' is not valid"},
      {{"index"}, "missing DBDIR"},
      {{"index", "a", "b"}, "unexpected argument 'b'"},
      {{"cue"}, "missing XMCDFILE"},
  };
  // The folder "x" in these cases is never made. The exit code 2 and the messages show that the
  // command line is judged before the database is looked at.
  for (const auto& c : cases) {
    CliResult r = RunCli(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit_code, 2) << shown;
    EXPECT_EQ(Lines(r.err).size(), 1u) << shown << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << shown;
    EXPECT_THAT(r.err, StartsWith("melvaro-cli: ")) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // A site with the FreeDB site's pages lists what its one page holds: no limit to give.
  CliResult limit = RunCli({"search", "--limit", "5", "love"}, {{"MELVARO_SITE_BASE", "http://127.0.0.1:9"}});
  EXPECT_EQ(limit.exit_code, 2);
  EXPECT_EQ(
      limit.err,
      "melvaro-cli: search: --limit and --no-limit apply to --db, gnudb and musicbrainz only (see melvaro-cli search --help)\n");
}

TEST(CliUsageTest, HelpForEveryCommand) {
  CliResult top = RunCli({"--help"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_THAT(top.out, StartsWith("Usage: melvaro-cli COMMAND"));
  for (const char* command : {"index", "search", "show", "find-id", "cue"}) {
    CliResult r = RunCli({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_THAT(r.out, StartsWith(std::string("Usage: melvaro-cli ") + command)) << command;
    // The spaces on both sides make this match the command's own entry in the list and not a
    // longer word that contains its name.
    EXPECT_THAT(top.out, HasSubstr(std::string("  ") + command + " ")) << command;
    EXPECT_EQ(r.err, "") << command;
  }
  EXPECT_EQ(RunCli({"--version"}).out, "Melvaro 1.2.0.0\n");
}

TEST(CliTerminalTest, ControlCharactersReachATerminalAsQuestionMarksAndAPipeAsTheyAre) {
  TempFolder temp("cli-tty-db");
  const std::string db = temp.Path("db");
  fs::create_directories(db + "/rock");
  // The title carries a sequence that sets a terminal's window title (ESC ] 0 ; up to BEL) and the
  // control character U+009B, in UTF-8 the bytes c2 9b. The literal is split after \x9b because a
  // hex escape takes in all hex digits that follow, and the "2" of "2J" would become part of it.
  std::ofstream(db + "/rock/00toff", std::ios::binary)
      << "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=Evil \x1b]0;owned\x07 Band / Title \xc2\x9b"
         "2J\xc3\xa9\r\nDYEAR=2000\r\nDGENRE=Rock\r\n";
  ASSERT_EQ(RunCli({"index", db}).exit_code, 0);

  CliResult piped = RunCli({"search", "--db", db, "evil"});
  EXPECT_EQ(piped.out,
            "rock\t0a0b0c0d\tEvil \x1b]0;owned\x07 Band / Title \xc2\x9b"
            "2J\xc3\xa9\n");

  // With the second argument set, the rows are captured from the terminal too and are found in
  // err, along with the summary.
  CliResult shown = RunCliOnTerminal({"search", "--db", db, "evil"}, true);
  EXPECT_EQ(shown.exit_code, 0);
  // One "?" stands for one character, not one byte: the two bytes c2 9b give a single mark, while
  // the accented letter passes through.
  EXPECT_THAT(shown.err, StartsWith("rock\t0a0b0c0d\tEvil ?]0;owned? Band / Title ?2J\xc3\xa9\r\n"));
  EXPECT_EQ(shown.err.find('\x1b'), std::string::npos);

  // A record shown as XMCD keeps its CR LF line ends on a terminal.
  CliResult xmcd = RunCliOnTerminal({"show", "--db", db, "--format", "xmcd", "rock", "0a0b0c0d"}, true);
  // The record's own CR LF comes out as CR CR LF because the terminal adds a CR before each LF.
  // The CR is thus a control character that must not become "?" at the end of a line.
  EXPECT_THAT(xmcd.err, StartsWith("DISCID=0a0b0c0d\r\r\nDTITLE=Evil ?]0;owned? Band / Title ?2J\xc3\xa9\r\r\n"));

  // Bytes that are no UTF-8 and controls that turn the text around show as "?" too, whatever the
  // locale; a locale's own single-byte text is not at stake here.
  std::ofstream(db + "/rock/00toff", std::ios::binary)
      << "#FILENAME=0a0b0c0d\r\nDISCID=0a0b0c0d\r\nDTITLE=Turned \xe2\x80\xae"
         "dnab \xe2\x81\xa6x\xe2\x80\x8f Band / "
         "Bad \xff\xc3 Bytes \xc3\xa9\r\nDYEAR=2000\r\nDGENRE=Rock\r\n";
  // Search rows come from the index and not from the data file, so the new title needs a new build
  // to be seen.
  ASSERT_EQ(RunCli({"index", db}).exit_code, 0);
  for (const char* locale : {"C.UTF-8", "C"}) {
    // Set in the environment of the test itself, which the tool started below inherits; the scope
    // of the loop body keeps one locale from reaching the next round.
    ScopedEnv lc_all("LC_ALL", locale);
    CliResult turned = RunCliOnTerminal({"search", "--db", db, "turned"}, true);
    EXPECT_EQ(turned.exit_code, 0) << locale;
    EXPECT_THAT(turned.err, StartsWith("rock\t0a0b0c0d\tTurned ?dnab ?x? Band / Bad ?? Bytes \xc3\xa9\r\n")) << locale;
  }
}

}  // namespace
}  // namespace melvaro::testing
