// melvaro-cli against a fake FreeDB site on loopback, directly and through a real HTTP proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "cli_test_site.h"

namespace melvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr char kConnectionError[] =
    "melvaro-cli: Error Connecting to www.freedb.org ! Please check your Internet Connection ... "
    "... or maybe you need a proxy to access Internet ... or maybe www.freedb.org is down at the "
    "moment, so please try later\n";

// Columns are category, disc ID and title, split by tabs. Search prints the title with its &amp;
// as it stands, while find-id prints a plain & for the same disc.
constexpr char kPinkFloydRows[] =
    "rock\t940c700b\tRammstein+Sixtynine / (black) Mutter\n"
    "misc\t940c700c\tRammstein+Sixtynine / (black) Mutter / 2\n"
    "misc\t7908090a\tGladys Knight &amp; The Pips / All The Greatest Hits\n";

// Track times are minutes, seconds and frames, with 75 frames to a second. Track 11 runs from
// frame 215174 to the lead-out at 238950, which is 23776 frames or 317 seconds and 1 frame, hence
// 05:17:01.
constexpr char kRammsteinSummary[] =
    "Disc :  Rammstein+Sixtynine / (black) Mutter\n"
    "Category :  rock\n"
    "ID : 940c700b\n"
    "Year : 2002\n"
    "Length :  53:06\n"
    "Tracks : 11\n"
    "01. Mein Herz Brennt (Nun Liebe Kinder Mix)\t05:32:25\n"
    "02. Links 234 (Zwei Drei Vier Mix)\t04:45:51\n"
    "03. Sonne (Laut Bis Zehn Mix)\t05:21:20\n"
    "04. Ich Will (Ich Will Mix)\t03:59:12\n"
    "05. Feuer Frei (Bang Bang Mein Ungluck Mix)\t03:51:52\n"
    "06. Mutter (Violin Mix)\t04:16:59\n"
    "07. Spieluhr (Ein Kleiner Mensch  Mix)\t04:55:71\n"
    "08. Zwitter (Zwitter Zwitter Mix)\t03:27:16\n"
    "09. Rein Raus (Raus Motherfucker Rein Mix)\t06:07:10\n"
    "10. Adios (Er Hat Die Augen Aufgemacht Mix)\t05:29:58\n"
    "11. Nebel (Eng Umschlungen Mix)\t05:17:01\n";

// Puts a CR before each LF, so "a\n" becomes "a\r\n". The input must have bare LF endings, since
// an existing CR LF would end up with two CRs.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so the site's request list starts empty and a
// test can compare it as a whole.
class CliOnlineTest : public ::testing::Test {
 protected:
  // Points the program at the fake site through its environment. Tests that need an unreachable
  // site call RunCli with their own address instead of using this.
  EnvChanges Env() const { return {{"MELVARO_SITE_BASE", site_.Base()}}; }
  CliResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunCli(args, Env(), input);
  }
  // Paths with their query strings, in the order the site lists its requests. The list covers the
  // whole test so far, so a later check also sees what earlier runs sent.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : site_.Requests()) targets.push_back(request.target);
    return targets;
  }
  CliTestSite site_;
};

// Separate arguments are joined into one query with plus signs. With no --fields, artist and title
// are searched.
TEST_F(CliOnlineTest, SearchFetchesTheSearchUrlAndListsThePageOrder) {
  CliResult r = Run({"search", "pink", "floyd"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kPinkFloydRows);
  EXPECT_THAT(r.err, MatchesRegex("Found : 3 Discs in [0-9.]+ seconds\n"));
  EXPECT_THAT(Targets(), ElementsAre("/freedb_search.php?words=pink+floyd&allfields=NO&fields=artist"
                                     "&fields=title&allcats=YES&grouping=none"));
}

// Names are translated (album to title, tracks to track), and the parameters follow a fixed order,
// not the typed one: rest,album,artist,tracks is sent as artist, title, track, rest. The output of
// the runs does not matter here.
TEST_F(CliOnlineTest, FieldsPickTheSearchParameters) {
  Run({"search", "--fields", "tracks,rest", "x"});
  Run({"search", "--fields", "rest,album,artist,tracks", "y"});
  EXPECT_THAT(Targets(), ElementsAre("/freedb_search.php?words=x&allfields=NO&fields=track&fields=rest"
                                     "&allcats=YES&grouping=none",
                                     "/freedb_search.php?words=y&allfields=NO&fields=artist&fields=title"
                                     "&fields=track&fields=rest&allcats=YES&grouping=none"));
}

// An empty result is an answer, not a failure: exit code 0, no rows, and the count on standard
// error.
TEST_F(CliOnlineTest, NoResultsIsSuccess) {
  CliResult r = Run({"search", "nothing"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, MatchesRegex("Found : 0 Discs in [0-9.]+ seconds\n"));
}

// Each input line is one query. Its rows follow a "# " line with the query, which is printed even
// when there are no rows, so the output can be matched back to the input.
TEST_F(CliOnlineTest, StdinGivesTheSameRowsAndKeepsTheSitesCookies) {
  CliResult separate_pink = Run({"search", "pink", "floyd"});
  CliResult separate_gladys = Run({"search", "gladys"});
  // The two separate runs have left their requests in the list, so `before` is 2 and the batch
  // occupies indices 2 to 4.
  size_t before = site_.Requests().size();
  CliResult batch = Run({"search", "--stdin"}, "pink floyd\ngladys\nnothing\n");
  ASSERT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_EQ(batch.out, "# pink floyd\n" + separate_pink.out + "# gladys\n" + separate_gladys.out + "# nothing\n");
  // One "Found" line for each of the three queries.
  EXPECT_EQ(Lines(batch.err).size(), 3u);
  std::vector<FakeSite::Request> requests = site_.Requests();
  ASSERT_EQ(requests.size(), before + 3);
  // Each separate run starts without cookies; one run sends back what the site set.
  EXPECT_EQ(requests[0].cookie, "");
  EXPECT_EQ(requests[1].cookie, "");
  EXPECT_EQ(requests[before].cookie, "");
  EXPECT_EQ(requests[before + 1].cookie, "visit=1");
  EXPECT_EQ(requests[before + 2].cookie, "visit=1");
}

TEST_F(CliOnlineTest, ShowReadsTheRecordPage) {
  CliResult summary = Run({"show", "rock", "940c700b"});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  EXPECT_EQ(summary.out, kRammsteinSummary);
  EXPECT_THAT(Targets(), ElementsAre("/freedb/rock/940c700b"));

  CliResult xmcd = Run({"show", "--format", "xmcd", "rock", "940c700b"});
  // The fixture has LF endings and the program writes xmcd with CR LF, so the fixture is converted
  // before the comparison.
  EXPECT_EQ(xmcd.out, WithCrLf(ReadFixtureRecord("joske_gnudb_940c700b_rammstein")));

  CliResult cue = Run({"show", "--format", "cue", "rock", "940c700b"});
  std::vector<std::string> lines = Lines(cue.out);
  // 4 + 33 + 1 makes 38 lines. ASSERT stops the test on a wrong count, because the indexing below
  // would otherwise read outside the vector.
  ASSERT_EQ(lines.size(), 4u + 11 * 3 + 1);
  // Lines splits at LF and drops it, so the CR of each CR LF ending stays in the expected text.
  EXPECT_EQ(lines[0], "PERFORMER \"Rammstein+Sixtynine\"\r");
  EXPECT_EQ(lines[1], "TITLE \"(black) Mutter\"\r");
  EXPECT_EQ(lines[2], "REM ID: 940c700b\r");
  EXPECT_EQ(lines[lines.size() - 3], "  TRACK 11 AUDIO\r");
  // Sheet times leave out the two-second lead-in of 150 frames: 215024 frames are 2866 seconds and
  // 74 frames.
  EXPECT_EQ(lines[lines.size() - 1], "    INDEX 01 47:46:74\r");  // 215174 - 150 frames
}

// The case of the ID is kept in the address, where a site may tell upper from lower case. Whether
// a record comes back is not checked.
TEST_F(CliOnlineTest, ShowAsksForTheIdAsTyped) {
  Run({"show", "rock", "940C700B"});
  EXPECT_THAT(Targets(), ElementsAre("/freedb/rock/940C700B"));
}

// Three failures share exit code 1 and differ in their message, so a user can tell an absent
// record from one that cannot be read and from a site that is down.
TEST_F(CliOnlineTest, ShowReportsAMissingRecordABadRecordAndAnUnreachableSite) {
  CliResult missing = Run({"show", "jazz", "940c700b"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "melvaro-cli: Unable to get Disc Info!\n");

  CliResult broken = Run({"show", "jazz", "0badbad0"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_THAT(broken.err, StartsWith("melvaro-cli: "));
  EXPECT_THAT(broken.err, HasSubstr("x200"));
  EXPECT_EQ(broken.out, "");

  // Nothing listens on this port, so the connection is refused at once and the test needs no
  // timeout.
  std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  CliResult down = RunCli({"show", "rock", "940c700b"}, {{"MELVARO_SITE_BASE", closed}});
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_EQ(down.err, kConnectionError);
  CliResult search_down = RunCli({"search", "pink"}, {{"MELVARO_SITE_BASE", closed}});
  EXPECT_EQ(search_down.exit_code, 1);
  EXPECT_EQ(search_down.err, kConnectionError);
  EXPECT_EQ(search_down.out, "");
}

// The scan goes on after a hit: the disc is found under misc and under rock, and the rows come out
// in the order the categories were asked.
TEST_F(CliOnlineTest, FindIdScansTheCategoriesInOrder) {
  CliResult all = Run({"find-id", "7908090a"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out,
            "misc\t7908090a\tGladys Knight & The Pips / All The Greatest Hits\n"
            "rock\t7908090a\tGladys Knight & The Pips / All The Greatest Hits\n");
  EXPECT_EQ(all.err, "Found : 2 Discs\n");
  // Taken before the next runs add to the list. One request for each of the 11 categories is
  // expected, blues first and soundtrack last.
  std::vector<std::string> targets = Targets();
  ASSERT_EQ(targets.size(), 11u);
  EXPECT_EQ(targets.front(), "/freedb/blues/7908090a");
  EXPECT_EQ(targets.back(), "/freedb/soundtrack/7908090a");

  // Finding nothing in the named category is a success with a count of 0, unlike show, which fails
  // for a missing record.
  CliResult one = Run({"find-id", "--category", "jazz", "7908090a"});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, "Found : 0 Discs\n");

  // An unreachable site must end in an error, since "Found : 0 Discs" would claim that the
  // categories had been looked through.
  CliResult down = RunCli({"find-id", "7908090a"},
                          {{"MELVARO_SITE_BASE", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort())}});
  EXPECT_EQ(down.exit_code, 1);
  EXPECT_EQ(down.err, kConnectionError);
}

// The site does answer, so this is no connection failure. An answer without a record counts as a
// miss for find-id, and show reports it like a missing record.
TEST_F(CliOnlineTest, PagesThatAreNoRecordFindNothing) {
  // A site that answers every record address of the disc with an HTML page.
  for (const char* category :
       {"blues", "classical", "country", "data", "folk", "jazz", "misc", "newage", "reggae", "rock", "soundtrack"}) {
    site_.SetRecord(category, "0abcdef0", "<html><body>Moved <a href=\"/\">here</a></body></html>\n");
  }
  CliResult find = Run({"find-id", "0abcdef0"});
  EXPECT_EQ(find.exit_code, 0);
  EXPECT_EQ(find.out, "");
  EXPECT_EQ(find.err, "Found : 0 Discs\n");
  CliResult show = Run({"show", "rock", "0abcdef0"});
  EXPECT_EQ(show.exit_code, 1);
  EXPECT_EQ(show.err, "melvaro-cli: Unable to get Disc Info!\n");
}

// A CR LF inside the address would end the HTTP request line early and turn the rest into a
// header. The empty target list shows that the refusal comes before anything is sent.
TEST_F(CliOnlineTest, WordsWithALineBreakAreNotSentAndTheMessageSaysWhy) {
  CliResult r = Run({"search", "pink\r\nX-Injected: 1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "melvaro-cli: The request was not sent: the address would hold a line break.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Targets().empty());
}

}  // namespace
}  // namespace melvaro::testing
