// melvaro-cli against a fake CDDB server on loopback: show, find-id, export, lengths and identify.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "core/text.h"
#include "support/fake_cddb_server.h"
#include "support/fixture_records.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kEmail[] = "jo@mail.example.org";
// The greeting that the expected request targets end with: the e-mail address is split at its @
// into user and host, two separate words joined by +, followed by the client's name and version.
constexpr char kHello[] = "&hello=jo+mail.example.org+Melvaro+1.2.0.0&proto=6";

// The table of contents of the Rammstein record (its offsets and its 3186 seconds), as libdiscid
// writes it.
constexpr char kRammsteinToc[] = "1 11 238950 150 25075 46501 70596 88533 105910 125169 147365 162906 190441 215174";

// Gives a test its own fake server, so the request log starts empty and a test can check exactly
// what was sent, or that nothing was.
class CliCddbTest : public ::testing::Test {
 protected:
  CliCddbTest() {
    // One record stands under two categories with the same disc ID, so a search by ID has two
    // hits. The jazz category is left without a record, for the cases where a disc is missing.
    server_.SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    server_.SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"));
    server_.SetRecord("newage", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
  }
  // `args` with --cddb and --email after the command's name.
  CliResult Run(std::vector<std::string> args, const std::string& input = "", EnvChanges env = {}) {
    // The options go in at position 1, so `args` must hold at least the command's name: show rock
    // 940c700b becomes show --cddb URL --email ADDRESS rock 940c700b. Tests that need other
    // options, or none of these, call RunCli directly.
    args.insert(args.begin() + 1, {"--cddb", server_.Url(), "--email", kEmail});
    return RunCli(args, env, input);
  }
  FakeCddbServer server_;
};

TEST_F(CliCddbTest, ShowReadsThroughCddbRead) {
  CliResult r = Run({"show", "--format", "xmcd", "rock", "940c700b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  // Puts a CR before each LF of the fixture, because the xmcd output is compared byte for byte and
  // its lines end in CR LF.
  for (char c : ReadFixtureRecord("joske_gnudb_940c700b_rammstein")) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(r.out, expected);
  // Must hold before the next line reads element 0. It also shows that one show costs a single
  // request, with no separate greeting beforehand.
  ASSERT_EQ(server_.Targets().size(), 1u);
  EXPECT_EQ(server_.Targets()[0], std::string("/~cddb/cddb.cgi?cmd=cddb+read+rock+940c700b") + kHello);

  CliResult summary = Run({"show", "rock", "940c700b"});
  EXPECT_THAT(summary.out, StartsWith("Disc :  Rammstein+Sixtynine / (black) Mutter\nCategory :  rock\n"));

  // A record that is absent and one that is damaged both exit with 1, but they read differently:
  // the first gives the general message, the second names the server and quotes its 403 reply.
  CliResult missing = Run({"show", "jazz", "940c700b"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "melvaro-cli: Unable to get Disc Info!\n");

  server_.SetCorrupt("folk", "940c700b");
  CliResult corrupt = Run({"show", "folk", "940c700b"});
  EXPECT_EQ(corrupt.exit_code, 1);
  EXPECT_EQ(corrupt.err, "melvaro-cli: CDDB server 127.0.0.1:" + std::to_string(server_.Port()) +
                             ": the database entry is corrupt (403 Database entry is corrupt.)\n");
}

TEST_F(CliCddbTest, WithoutAnAddressNothingIsSent) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "--cddb", "", "rock", "940c700b"},
        std::vector<std::string>{"find-id", "--cddb", "", "940c700b"},
        std::vector<std::string>{"identify", "--cddb", "", "--toc", kRammsteinToc}}) {
    std::vector<std::string> with_url = args;
    // Index 2 is the empty string after --cddb in all three argument lists. The server's URL is
    // filled in there, so a new case must keep --cddb as its first option.
    with_url[2] = server_.Url();
    // The entry without a value keeps a MELVARO_EMAIL set where the tests run from supplying the
    // address that this case needs to be absent.
    CliResult r = RunCli(with_url, {{"MELVARO_EMAIL", std::nullopt}});
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_THAT(r.err, HasSubstr("the CDDB server asks for your e-mail address: give it with --email, "
                                 "MELVARO_EMAIL or Email= under [Online] in the settings; nothing was sent\n"))
        << args[0];
  }
  CliResult bad = RunCli({"show", "--cddb", server_.Url(), "--email", "not an address", "rock", "940c700b"});
  EXPECT_EQ(bad.err, "melvaro-cli: 'not an address' is not an e-mail address; nothing was sent\n");
  // Covers all four runs above, the three without an address and the one with a malformed address.
  // The check after the next run also relies on the log being empty here.
  EXPECT_TRUE(server_.Targets().empty());

  // The address from the environment.
  CliResult env = RunCli({"show", "--cddb", server_.Url(), "rock", "940c700b"}, {{"MELVARO_EMAIL", kEmail}});
  EXPECT_EQ(env.exit_code, 0) << env.err;
  EXPECT_THAT(server_.Targets(), ElementsAre(std::string("/~cddb/cddb.cgi?cmd=cddb+read+rock+940c700b") + kHello));
}

// Mistakes in the command line exit with 2, whereas a well-formed command that fails exits with 1.
// Only part of the message is compared, so the text around it may change.
TEST_F(CliCddbTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"show", "--email", kEmail, "rock", "940c700b"}, "--email needs --cddb"},
      {{"show", "--db", "/tmp", "--cddb", "http://x/", "rock", "940c700b"}, "apply to servers, not to --db"},
      {{"show", "--cddb", "gnudb.gnudb.org", "rock", "940c700b"}, "--cddb needs an http:// or https:// address"},
      {{"identify", "--toc", "1 1 1000 150", "--device", "/dev/cdrom"}, "give one of --device, --toc and --cue"},
      {{"identify", "--cue", "x.cue"}, "--cue and --length go together"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

TEST_F(CliCddbTest, ASettingsFileThatIsNoneIsAnErrorNamingItNeverAFallBack) {
  TempFolder temp{"cli-bad-settings"};
  // The NUL is added as a char of its own; inside the literal it would end the C string there and
  // the rest would be lost.
  temp.Write("nul.ini", std::string("[Online]\r\nSource=CDDB\r\n") + '\0' + "CddbUrl=" + server_.Url() + "\r\n");
  temp.Write("locked.ini", "[Online]\r\nSource=CDDB\r\nCddbUrl=" + server_.Url() + "\r\n");
  fs::permissions(temp.Path("locked.ini"), fs::perms::none);
  temp.MakeFolder("folder.ini");
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero below never
  // ends, so these two cases would hang a program that read them like ordinary files.
  ASSERT_EQ(::mkfifo(temp.Path("fifo.ini").c_str(), 0600), 0);
  // Other users need search permission on the folder to reach the file. Without it the locked case
  // would also report "Permission denied", but because of the folder and not the file's own mode.
  ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);  // for the run as nobody
  struct Case {
    std::string path;
    std::string why;
    bool as_nobody = false;  // root reads any file: the locked one is tried as the user nobody
  };
  std::vector<Case> cases = {{temp.Path("missing.ini"), "No such file or directory"},
                             {temp.Path("folder.ini"), "is not a plain file"},
                             {temp.Path("fifo.ini"), "is not a plain file"},
                             {"/dev/zero", "is not a plain file"},
                             {temp.Path("nul.ini"), "holds a NUL byte"},
                             {temp.Path("locked.ini"), "Permission denied", true}};
  bool nobody_unreachable = false;
  for (const Case& c : cases) {
    ChildLimits limits;
    limits.as_nobody = c.as_nobody;
    // Both commands must refuse the file, even the search that names its database with --db and so
    // does not need the settings to choose a source.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "--settings", c.path, "rock", "940c700b"},
          std::vector<std::string>{"search", "--settings", c.path, "--db", temp.Path(), "love"}}) {
      CliResult r = RunCli(args, {{"MELVARO_EMAIL", kEmail}}, "", limits);
      // The results expected of the program in these tests are 0, 1 and 2, so a code from 125 up
      // means the child never got to run it. Only the run as nobody may be passed over for this;
      // elsewhere such a code fails the check below.
      if (c.as_nobody && r.exit_code >= 125) {  // the build folder is closed to nobody
        nobody_unreachable = true;
        continue;
      }
      EXPECT_EQ(r.exit_code, 2) << c.path << " " << args[0];
      EXPECT_THAT(r.err, HasSubstr(c.path)) << args[0];
      EXPECT_THAT(r.err, HasSubstr(c.why)) << args[0];
    }
  }
  EXPECT_TRUE(server_.Targets().empty());
  // The skip waits until the end so that the other files have been checked by then.
  if (nobody_unreachable) GTEST_SKIP() << "the user nobody cannot start " << MELVARO_CLI_PATH;
}

TEST_F(CliCddbTest, WithoutCddbOrDbTheSettingsChooseTheSource) {
  TempFolder temp{"cli-cddb-settings"};
  const std::string settings = temp.Path("melvaro.ini");
  temp.Write("melvaro.ini", "[Online]\r\nSource=CDDB\r\nCddbUrl=" + server_.Url() + "\r\nEmail=" + kEmail + "\r\n");
  const std::string read = std::string("/~cddb/cddb.cgi?cmd=cddb+read+rock+940c700b") + kHello;
  CliResult r = RunCli({"show", "--settings", settings, "--format", "xmcd", "rock", "940c700b"},
                       {{"MELVARO_EMAIL", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(server_.Targets(), ElementsAre(read));

  // The address given for this run goes before the stored one.
  CliResult other = RunCli({"show", "--settings", settings, "rock", "940c700b"}, {{"MELVARO_EMAIL", "al@b.example"}});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(server_.Targets().back(),
            "/~cddb/cddb.cgi?cmd=cddb+read+rock+940c700b&hello=al+b.example+Melvaro+1.2.0.0&proto=6");

  // A CDDB server, from the settings or from --cddb, cannot search by words: nothing is fetched.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"search", "--settings", settings, "love"},
                                               std::vector<std::string>{"search", "--cddb", server_.Url(), "love"}}) {
    CliResult search = RunCli(args);
    EXPECT_EQ(search.exit_code, 1);
    EXPECT_THAT(search.err, HasSubstr("The CDDB server cannot search by words"));
  }
  // Still the two requests of the show runs above, so neither search reached the server.
  EXPECT_EQ(server_.Targets().size(), 2u);

  // With the web site chosen an address has no use.
  temp.Write("melvaro.ini", std::string("[Online]\r\nSource=web\r\nEmail=") + kEmail + "\r\n");
  CliResult web = RunCli({"show", "--settings", settings, "--email", kEmail, "rock", "940c700b"});
  EXPECT_EQ(web.exit_code, 2);
  EXPECT_THAT(web.err, HasSubstr("--email needs --cddb"));
}

TEST_F(CliCddbTest, FindIdScansTheCategoriesTheServerLists) {
  server_.SetCategories({"rock", "newage", "holiday", "misc"});
  CliResult r = Run({"find-id", "940c700b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "newage\t940c700b\tRammstein+Sixtynine / (black) Mutter\n"
            "rock\t940c700b\tRammstein+Sixtynine / (black) Mutter\n");
  EXPECT_EQ(r.err, "Found : 2 Discs\n");
  // The reads do not follow the server's order: the standard categories misc, newage and rock come
  // alphabetically, then holiday, which is not a standard one. Categories without the disc, here
  // misc and holiday, give no row and no error.
  EXPECT_THAT(server_.Commands(), ElementsAre("cddb lscat", "cddb read misc 940c700b", "cddb read newage 940c700b",
                                              "cddb read rock 940c700b", "cddb read holiday 940c700b"));

  // Without the list of categories there is nothing to scan, so a refusal ends the command with 1
  // instead of reporting zero discs.
  server_.SetReply("cddb lscat", "500 Unrecognized command.\r\n");
  CliResult refused = Run({"find-id", "940c700b"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "melvaro-cli: CDDB server 127.0.0.1:" + std::to_string(server_.Port()) +
                             ": the server refused the command (500 Unrecognized command.)\n");
}

TEST_F(CliCddbTest, ExportAndLengths) {
  TempFolder out("cddb-export");
  // The jazz row has no record. It must not stop the other two rows, but it turns the exit code of
  // the whole run to 1.
  const std::string rows = "rock\t940c700b\nmisc\t7908090a\tGladys\njazz\t7908090a\n";
  CliResult exported = Run({"export", "--format", "xmcd", "--dir", out.Path()}, rows);
  EXPECT_EQ(exported.exit_code, 1);
  const std::vector<std::string> paths = Lines(exported.out);
  ASSERT_EQ(paths.size(), 2u) << exported.out;
  // The slash between artist and title becomes a dash in the file name, where it would otherwise
  // separate folders.
  EXPECT_NE(paths[0].find("Rammstein+Sixtynine - (black) Mutter"), std::string::npos) << paths[0];
  EXPECT_NE(paths[1].find("Gladys"), std::string::npos) << paths[1];
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(paths[1], &saved));
  // Compared line by line, so that a difference in line endings alone does not count.
  EXPECT_EQ(SplitTextLines(saved), SplitTextLines(ReadFixtureRecord("alrs_7908090a")));
  EXPECT_EQ(exported.err, "melvaro-cli: jazz 7908090a: Unable to get Disc Info!\n");

  CliResult lengths = Run({"lengths"}, rows);
  EXPECT_EQ(lengths.exit_code, 1);
  // The times are whole disc lengths: 3186 seconds are 53 * 60 + 6, so 53:06. The second disc has
  // an empty third field, but its tab stays so the columns keep their places. The jazz row leaves
  // no line.
  EXPECT_EQ(lengths.out, "rock\t940c700b\t2002\t53:06\nmisc\t7908090a\t\t34:19\n");
}

TEST_F(CliCddbTest, IdentifyQueriesTheServer) {
  CliResult none = Run({"identify", "--toc", kRammsteinToc});
  // Finding no match is a valid answer, so the exit code is 0. The counts go to stderr, which
  // leaves stdout with nothing but result rows.
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Disc ID : 940c700b\nFound : 0 Discs\n");
  // The query carries the disc ID, the track count, the offsets and the length in seconds: 238950
  // frames / 75 = 3186. The ID follows from the same numbers: 0c70 is 3184, the length less the 2
  // seconds before frame 150; 0b is 11 tracks; 94 is 148, the digit sum of the tracks' start
  // seconds modulo 255.
  EXPECT_THAT(server_.Commands().back(),
              "cddb query 940c700b 11 150 25075 46501 70596 88533 105910 125169 147365 162906 190441 215174 3186");

  server_.SetQueryMatches("940c700b", {{"rock", "940c700b", "Rammstein / Mutter"}, {"newage", "940c700b", "R / M"}},
                          true);
  CliResult exact = Run({"identify", "--toc", kRammsteinToc});
  // The rows keep the server's order, rock before newage, unlike find-id, which puts them in its
  // own.
  EXPECT_EQ(exact.out, "rock\t940c700b\tRammstein / Mutter\nnewage\t940c700b\tR / M\n");
  EXPECT_EQ(exact.err, "Disc ID : 940c700b\nFound : 2 Discs\n");

  // The last argument marks the matches as inexact. The row looks like an exact one, so only the
  // extra line on stderr tells them apart.
  server_.SetQueryMatches("940c700b", {{"misc", "940c700c", "Near"}}, false);
  CliResult inexact = Run({"identify", "--toc", kRammsteinToc});
  EXPECT_EQ(inexact.out, "misc\t940c700c\tNear\n");
  EXPECT_EQ(inexact.err, "Disc ID : 940c700b\nNo exact match; the nearest discs follow\nFound : 1 Discs\n");

  // First track 1, last track 2, lead-out 1000, and then a single offset where two are needed.
  CliResult bad = Run({"identify", "--toc", "1 2 1000 150"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "melvaro-cli: bad table of contents: tracks 1 to 2 need 2 offsets, got 1\n");

  CliResult no_drive = Run({"identify", "--device", "/nonexistent/cdrom"});
  EXPECT_EQ(no_drive.exit_code, 1);
  EXPECT_EQ(no_drive.err, "melvaro-cli: No CD drive at /nonexistent/cdrom.\n");
}

TEST(CliIdentifyTest, LocallyByDiscIdSearch) {
  TempFolder folder("identify");
  const std::string db = folder.Path("db");
  // Works on a copy, so indexing leaves the shared sample database as it was.
  std::filesystem::copy(MELVARO_SAMPLE_DB, db, std::filesystem::copy_options::recursive);
  ASSERT_EQ(RunCli({"index", db}).exit_code, 0);
  // The sample's rock/0200e401: one track at 150, 230 seconds.
  CliResult r = RunCli({"identify", "--toc", "1 1 17250 150", "--db", db});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "rock\t0200e401\tSean Rimsky Big Band / Demos\n");
  EXPECT_EQ(r.err, "Disc ID : 0200e401\nFound : 1 Discs\n");

  // The same disc from a CUE sheet of its one track and the length of its audio.
  folder.Write("disc.cue", "FILE \"disc.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  // The sheet counts from the start of the audio, without the 150 frames that precede it on a
  // disc: 03:48 is 228 seconds, and 2 more make the 230 of the table of contents above, so the ID
  // and the row are the same.
  CliResult cue = RunCli({"identify", "--cue", folder.Path("disc.cue"), "--length", "03:48", "--db", db});
  EXPECT_EQ(cue.out, r.out);
  CliResult bad = RunCli({"identify", "--cue", folder.Path("disc.cue"), "--length", "nonsense", "--db", db});
  // A malformed length exits with 1, unlike a missing --length, which is a usage error and exits
  // with 2.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, HasSubstr("the total length 'nonsense' is not mm:ss, mm:ss:ff or seconds"));
}

}  // namespace
}  // namespace melvaro::testing
