// melvaro-cli against a fake MusicBrainz web service on loopback: search, show, export and
// identify with --musicbrainz, the fallback of identify --all-sources, and the CUE sheets made of
// its records.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "core/files.h"
#include "records/disc_drive.h"
#include "support/cue_check.h"
#include "support/fake_musicbrainz.h"
#include "support/fake_site.h"
#include "support/musicbrainz_releases.h"
#include "support/temp_folder.h"

namespace melvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The parts are first track, last track, lead-out frame and then the start frame of each track.
// The lead-out at 238950 is 3186 seconds at 75 frames a second, the 53:06 of this disc.
constexpr char kMutterTocText[] = "1 11 238950 150 25075 46501 70596 88533 105910 125169 147365 162906 190441 215174";

class CliMusicBrainzTest : public ::testing::Test {
 protected:
  // The first query is the fielded form. The second is the query the program builds from the bare
  // word "live", so its text must match to the letter for the search test to get its two releases.
  // No disc ID is registered here, which the first step of the identify test relies on.
  CliMusicBrainzTest() {
    fake_.AddRelease(MutterRelease(Id(1), MusicBrainzDiscId(MutterToc())));
    fake_.AddRelease(TwoDiscSet(Id(2)));
    fake_.SetSearch("release", "artist:rammstein", {Id(1)});
    fake_.SetSearch("release", "(artist:live OR release:live)", {Id(1), Id(2)});
  }
  // `args` with --musicbrainz after the command's name.
  CliResult Run(std::vector<std::string> args, const std::string& input = "") {
    // The option goes in at index 1, so `args` must hold at least the command's name. {"search",
    // "live"} becomes search --musicbrainz <base> live.
    args.insert(args.begin() + 1, {"--musicbrainz", fake_.Base()});
    // Removing MELVARO_SITE_BASE keeps a value from the developer's own shell out of the run. The
    // address in MELVARO_EMAIL is what the User-Agent check looks for.
    return RunCli(args, {{"MELVARO_SITE_BASE", std::nullopt}, {"MELVARO_EMAIL", "you@example.org"}}, input);
  }
  FakeMusicBrainz fake_;
  TempFolder dir_;
};

TEST_F(CliMusicBrainzTest, SearchShowAndExportAsCueSheets) {
  CliResult found = Run({"search", "live"});
  ASSERT_EQ(found.exit_code, 0) << found.err;
  // A key is the release ID, a colon and the medium's number, so two releases give three rows: one
  // for the single disc and two for the set.
  EXPECT_EQ(found.out, "musicbrainz\t" + Id(1) + ":1\tRammstein / (black) Mutter\n" + "musicbrainz\t" + Id(2) +
                           ":1\tAnna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 1)\n" + "musicbrainz\t" +
                           Id(2) + ":2\tAnna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 2)\n");
  EXPECT_THAT(found.err, StartsWith("Found : 3 Discs in "));
  EXPECT_THAT(fake_.UserAgents(), ElementsAre("Melvaro/1.2.0.0 ( you@example.org )"));

  CliResult xmcd = Run({"show", "--format", "xmcd", "musicbrainz", Id(1) + ":1"});
  ASSERT_EQ(xmcd.exit_code, 0) << xmcd.err;
  EXPECT_THAT(xmcd.out, HasSubstr("DISCID=940c700b\r\nDTITLE=Rammstein / (black) Mutter\r\nDYEAR=2002\r\n"));

  // Every disc but the one with a track of no length becomes a sheet cuetools reads.
  const std::string out_dir = dir_.Path("cues");
  std::filesystem::create_directory(out_dir);
  // The rows printed by search go in unchanged as the input of export, so this also holds the two
  // commands to one row format.
  CliResult exported = Run({"export", "--format", "cue", "--dir", out_dir}, found.out);
  // One refused disc makes the exit code 1, yet the other sheets are still written: three rows in,
  // two paths out.
  EXPECT_EQ(exported.exit_code, 1);
  EXPECT_THAT(exported.err, HasSubstr("No CUE sheet can be made of this disc"));
  EXPECT_THAT(exported.err, HasSubstr("track 3"));
  const std::vector<std::string> written = Lines(exported.out);
  ASSERT_EQ(written.size(), 2u) << exported.out;
  // The set's two media came from one read of the release.
  EXPECT_EQ(fake_.Targets().size(), 1u + 1 + 2);
  for (const std::string& path : written) {
    const CueToolsRun run = ReadWithCueTools(path);
    if (!run.ran) GTEST_SKIP() << "cuetools is not installed";
  }
  // Asked for alone, the same disc fails with nothing on standard output, so no partial sheet can
  // be taken for a whole one.
  CliResult refused = Run({"show", "--format", "cue", "musicbrainz", Id(2) + ":2"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("No CUE sheet can be made of this disc"));
}

TEST_F(CliMusicBrainzTest, IdentifyThereAndAsTheFallbackOfAllSources) {
  // This run has to come before SetDiscId: the service does not know the disc yet, and an answer
  // without a match counts as success with no rows.
  CliResult none = Run({"identify", "--toc", kMutterTocText});
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("Found : 0 Discs"));

  fake_.SetDiscId(MusicBrainzDiscId(MutterToc()), {Id(1)});
  // The same TOC now matches by disc ID, which the row marks with [exact].
  CliResult exact = Run({"identify", "--toc", kMutterTocText});
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  EXPECT_EQ(exact.out, "musicbrainz\t" + Id(1) + ":1\tRammstein / (black) Mutter [exact]\n");

  // A gnudb site that does not answer: --all-sources asks the MusicBrainz of the settings.
  const std::string settings = dir_.Path("melvaro.ini");
  ASSERT_TRUE(WriteFileAtomic(settings, "[Online]\r\nMusicBrainzUrl=" + fake_.Base() + "\r\n"));
  const std::string gnudb = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  // RunCli is called directly because Run would add --musicbrainz, and here the address has to
  // come from the settings file.
  CliResult fallback =
      RunCli({"identify", "--settings", settings, "--gnudb", gnudb, "--all-sources", "--toc", kMutterTocText},
             {{"MELVARO_SITE_BASE", std::nullopt}});
  ASSERT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_EQ(fallback.out, exact.out);
  EXPECT_THAT(fallback.err, HasSubstr("asking MusicBrainz (" + fake_.Base() + ")"));
  // The same call without --all-sources ends in failure, which shows that the flag, and not the
  // settings entry, turns the fallback on.
  CliResult alone = RunCli({"identify", "--settings", settings, "--gnudb", gnudb, "--toc", kMutterTocText},
                           {{"MELVARO_SITE_BASE", std::nullopt}});
  EXPECT_EQ(alone.exit_code, 1);
  EXPECT_EQ(alone.out, "");

  // The service busy for ever: said so, never "nothing found".
  fake_.Answer503(-1);
  CliResult busy = Run({"identify", "--toc", kMutterTocText});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_THAT(busy.err, HasSubstr("is busy"));
  EXPECT_THAT(busy.err, ::testing::Not(HasSubstr("Found : 0")));
}

// Each case places --musicbrainz itself, so these calls bypass Run. Exit code 2 marks a wrong
// command line, as opposed to the 1 of a request that failed.
TEST_F(CliMusicBrainzTest, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    // Part of the text expected on standard error; it also labels the case when a check fails.
    const char* message;
  } cases[] = {
      {{"search", "--musicbrainz", "musicbrainz.org", "x"}, "--musicbrainz needs an http:// or https:// address"},
      {{"search", "--musicbrainz", "http://x/", "--gnudb", "http://y/", "x"},
       "give one of --gnudb, --cddb and --musicbrainz"},
      {{"search", "--db", "/tmp", "--musicbrainz", "http://x/", "x"}, "apply to servers, not to --db"},
      {{"show", "--musicbrainz", "http://x/", "musicbrainz", "not-a-key"}, "Disc ID is not valid!"},
      {{"find-id", "--musicbrainz", "http://x/", "940c700b"}, "use identify"},
  };
  for (const auto& c : cases) {
    CliResult r = RunCli(c.args, {{"MELVARO_SITE_BASE", std::nullopt}});
    // EXPECT rather than ASSERT lets the remaining cases run after one has failed.
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace melvaro::testing
