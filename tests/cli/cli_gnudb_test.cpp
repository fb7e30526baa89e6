// melvaro-cli against a fake gnudb web site on loopback: search, show, find-id, export, lengths
// and identify with --gnudb, the gnudb site as the source when the settings choose none, and the
// CDDB server's refusal of an unregistered program.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "support/fake_cddb_server.h"
#include "support/fake_gnudb_site.h"
#include "support/fake_site.h"
#include "support/fixture_records.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the program against a fake gnudb site that serves a paged search listing and record pages,
// and checks the output, the exit codes and the requests the site received. The fixture fills the
// site before each test, and its Run helper names that site with --gnudb. Tests of settings,
// environment and bad command lines call RunCli directly, since they choose the source themselves.
// The site's list of requests grows throughout a test, so some checks note its size before a run
// and compare afterwards. The last test talks to a fake CDDB server instead.
constexpr char kRammsteinToc[] = "1 11 238950 150 25075 46501 70596 88533 105910 125169 147365 162906 190441 215174";

class CliGnudbTest : public ::testing::Test {
 protected:
  CliGnudbTest() {
    FakeGnudbSite::Listing listing;
    // Five discs at two a page make three pages, numbered 0 to 2, the last with a single row.
    listing.per_page = 2;
    listing.first_page_links_on = false;
    // The discs differ in where "queen" stands: in the artist, in the title, in both, or in
    // neither, so that each choice of --fields keeps a different set. The &amp; must come out as a
    // plain & in the printed row.
    listing.discs = {{"rock", "940c700b", "Rammstein / Mutter"},
                     {"misc", "7908090a", "Queen &amp; Friends / Live", "34:19", "1999"},
                     {"rock", "a0000001", "Brian May / Back to the Light"},
                     {"soundtrack", "a0000002", "Various / Queen of the Damned", "55:00", "2002", false},
                     {"classical", "a0000003", "Queen Symphony / Queen"}};
    site_.SetListing("queen", listing);
    site_.SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    // The same record under a second category, so that looking up this ID finds two discs.
    site_.SetRecord("newage", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"), true);
    site_.SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"), true);
  }
  // `args` with --gnudb after the command's name; no FreeDB-kind site named in the environment.
  CliResult Run(std::vector<std::string> args, const std::string& input = "") {
    // Inserted after the command's name, so {"search", "queen"} becomes {"search", "--gnudb", URL,
    // "queen"}; args must therefore not be empty. The slash added to the address must not show up
    // doubled in the requested paths.
    args.insert(args.begin() + 1, {"--gnudb", site_.Base() + "/"});
    return RunCli(args, {{"MELVARO_SITE_BASE", std::nullopt}}, input);
  }
  FakeGnudbSite site_;
  TempFolder dir_;
};

TEST_F(CliGnudbTest, SearchPagesThroughTheSite) {
  // With tracks among the fields no row is dropped, not even those without the word in artist or
  // title: a listing shows no track names to check against.
  CliResult r = Run({"search", "--fields", "artist,album,tracks", "queen"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "rock\t940c700b\tRammstein / Mutter\nmisc\t7908090a\tQueen & Friends / Live\n"
            "rock\ta0000001\tBrian May / Back to the Light\nsoundtrack\ta0000002\tVarious / Queen of the Damned\n"
            "classical\ta0000003\tQueen Symphony / Queen\n");
  // The summary goes to the error stream, which keeps the output fit for piping; it ends in a
  // varying time, so only its start is compared.
  EXPECT_THAT(r.err, StartsWith("Found : 5 Discs in "));
  // Paging starts at 0 and ends with the short third page, without asking for a fourth.
  EXPECT_THAT(site_.Targets(), ElementsAre("/search/queen?page=0", "/search/queen?page=1", "/search/queen?page=2"));
  EXPECT_THAT(site_.UserAgents(), Each(std::string("Melvaro/1.2.0.0")));

  // The limit ends the paging; the field filter keeps the rows whose listed "artist / title"
  // holds the words in the checked parts.
  const size_t before = site_.Targets().size();
  CliResult limited = Run({"search", "--limit", "2", "--fields", "tracks", "queen"});
  EXPECT_EQ(limited.exit_code, 0) << limited.err;
  EXPECT_EQ(Lines(limited.out).size(), 2u);
  // Two rows fill the limit and also the first page, so exactly one more request is made.
  EXPECT_EQ(site_.Targets().size(), before + 1);
  CliResult both = Run({"search", "queen"});  // artist and album, the default
  EXPECT_EQ(both.out,
            "misc\t7908090a\tQueen & Friends / Live\nsoundtrack\ta0000002\tVarious / Queen of the Damned\n"
            "classical\ta0000003\tQueen Symphony / Queen\n");
  CliResult artist = Run({"search", "--fields", "artist", "queen"});
  // "Various / Queen of the Damned" drops out because the word stands after the slash, in the
  // title.
  EXPECT_EQ(artist.out, "misc\t7908090a\tQueen & Friends / Live\nclassical\ta0000003\tQueen Symphony / Queen\n");

  // Words that need encoding go out as one path segment.
  site_.SetListing("AC%2FDC+%26+Co", {});
  CliResult encoded = Run({"search", "AC/DC", "&", "Co"});
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(site_.Targets().back(), "/search/AC%2FDC+%26+Co?page=0");
  EXPECT_EQ(encoded.err.rfind("Found : 0 Discs in ", 0), 0u) << encoded.err;
}

TEST_F(CliGnudbTest, ShowFindIdExportLengthsAndIdentify) {
  CliResult show = Run({"show", "--format", "xmcd", "rock", "940c700b"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("DTITLE=Rammstein+Sixtynine / (black) Mutter\r\n"));
  // The ID exists under rock and newage, but show looks only in the category it was given.
  CliResult missing = Run({"show", "jazz", "940c700b"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "melvaro-cli: Unable to get Disc Info!\n");

  CliResult found = Run({"find-id", "940c700b"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out,
            "newage\t940c700b\tRammstein+Sixtynine / (black) Mutter\n"
            "rock\t940c700b\tRammstein+Sixtynine / (black) Mutter\n");
  EXPECT_EQ(found.err, "Found : 2 Discs\n");

  const std::string rows = "rock\t940c700b\nmisc\t7908090a\n";
  CliResult lengths = Run({"lengths"}, rows);
  EXPECT_EQ(lengths.exit_code, 0) << lengths.err;
  // The year of the second disc is empty although the search listing gives 1999: lengths takes its
  // values from the record page, not from the listing.
  EXPECT_EQ(lengths.out, "rock\t940c700b\t2002\t53:06\nmisc\t7908090a\t\t34:19\n");

  CliResult exported = Run({"export", "--format", "cue", "--dir", dir_.Path()}, rows);
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(Lines(exported.out).size(), 2u);
  for (const std::string& path : Lines(exported.out)) EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;

  const size_t before = site_.Targets().size();
  // The disc ID is computed from the TOC, whose offsets are in frames of 1/75 second. The disc
  // ends at 238950 / 75 = 3186 s and track 1 starts at 150 / 75 = 2 s, leaving 3184 s, or 0c70 in
  // hex. The 11 tracks give 0b. The digits of all start times in seconds add up to 148, or 94 in
  // hex, and together that is 940c700b.
  CliResult identified = Run({"identify", "--toc", kRammsteinToc});
  ASSERT_EQ(identified.exit_code, 0) << identified.err;
  EXPECT_EQ(identified.out,
            "newage\t940c700b\tRammstein+Sixtynine / (black) Mutter\n"
            "rock\t940c700b\tRammstein+Sixtynine / (black) Mutter\n");
  EXPECT_EQ(identified.err, "Disc ID : 940c700b\nFound : 2 Discs\n");
  // One request for each freedb category, since an ID alone does not tell which categories hold
  // the disc.
  EXPECT_EQ(site_.Targets().size(), before + 11);  // the eleven record pages, nothing else
}

TEST_F(CliGnudbTest, TheGnudbSiteIsTheSourceWhenTheSettingsChooseNone) {
  const std::string settings = dir_.Path("melvaro.ini");
  // The file gives the site's address but no Source key, so the gnudb site has to be chosen by
  // default.
  ASSERT_TRUE(WriteFileAtomic(settings, "[Online]\r\nGnudbUrl=" + site_.Base() + "\r\n"));
  CliResult r = RunCli({"search", "--settings", settings, "queen"}, {{"MELVARO_SITE_BASE", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The default fields, artist and album, keep three of the five listed discs.
  EXPECT_EQ(Lines(r.out).size(), 3u);

  // Source=web, or a FreeDB-kind site named in the environment, keeps that kind of site.
  FakeSite web;
  web.SetDiscs({{"rock", "12345678", "Web / Disc"}});
  // GnudbUrl stays in the file, so it is Source=web that turns the search to the other site.
  ASSERT_TRUE(WriteFileAtomic(settings, "[Online]\r\nSource=web\r\nGnudbUrl=" + site_.Base() + "\r\n"));
  CliResult old_site = RunCli({"search", "--settings", settings, "queen"}, {{"MELVARO_SITE_BASE", web.Base()}});
  EXPECT_EQ(old_site.out, "rock\t12345678\tWeb / Disc\n");
  ASSERT_TRUE(WriteFileAtomic(settings, "[Online]\r\nGnudbUrl=" + site_.Base() + "\r\n"));
  // Source is gone from the file again, so this time the environment variable alone must outweigh
  // the default.
  CliResult by_env = RunCli({"search", "--settings", settings, "queen"}, {{"MELVARO_SITE_BASE", web.Base()}});
  EXPECT_EQ(by_env.out, "rock\t12345678\tWeb / Disc\n");
  // Three requests are the three pages of that first search.
  EXPECT_EQ(site_.Targets().size(), 3u);  // only the first search asked the gnudb site
}

TEST_F(CliGnudbTest, UsageErrorsAndAnUnreachableSite) {
  // Four command lines to refuse: an address that is not a web one, --gnudb together with --db,
  // --gnudb together with --cddb, and --email with a gnudb site.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "--gnudb", "ftp://gnudb.org", "rock", "940c700b"},
        std::vector<std::string>{"show", "--gnudb", site_.Base(), "--db", dir_.Path(), "rock", "940c700b"},
        std::vector<std::string>{"find-id", "--gnudb", site_.Base(), "--cddb", site_.Base(), "940c700b"},
        std::vector<std::string>{"lengths", "--gnudb", site_.Base(), "--email", "jo@mail.example.org"}}) {
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, 2) << args[1] << " " << r.err;
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "--gnudb", closed, "queen"},
        std::vector<std::string>{"show", "--gnudb", closed, "rock", "940c700b"},
        std::vector<std::string>{"find-id", "--gnudb", closed, "940c700b"},
        std::vector<std::string>{"identify", "--gnudb", closed, "--toc", kRammsteinToc}}) {
    CliResult r = RunCli(args);
    // find-id must fail here too: a site that cannot be reached is not the same as one that has no
    // such disc.
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_THAT(r.err, HasSubstr("Error Connecting to 127.0.0.1:")) << args[0];
  }
}

TEST(CliCddbRefusalTest, AnUnregisteredProgramIsToldSo) {
  FakeCddbServer server;
  // The fake server answers this exact command with the refusal.
  server.SetReply("cddb read rock 940c700b", "500 Unknown developer email\r\n", 500);
  CliResult r = RunCli({"show", "--cddb", server.Url(), "--email", "jo@mail.example.org", "rock", "940c700b"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("The CDDB server refused this program (500 Unknown developer email)"));
  // The message has to offer a way on, by naming the option for the gnudb site.
  EXPECT_THAT(r.err, HasSubstr("--gnudb"));
  // The server did answer, so the refusal must not be passed off as a connection failure.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Error Connecting")));
}

}  // namespace
}  // namespace melvaro::testing
