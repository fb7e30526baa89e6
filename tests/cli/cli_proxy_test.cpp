// melvaro-cli through a real HTTP proxy (tinyproxy with Basic authentication) in front of the
// fake FreeDB site; the password comes from MELVARO_PROXY_PASSWORD only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "cli_test_site.h"
#include "support/tinyproxy_process.h"

namespace melvaro::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

class CliProxyTest : public ::testing::Test {
 protected:
  CliResult Run(std::vector<std::string> args, const std::optional<std::string>& password) {
    args.insert(args.begin() + 1, {"--proxy", "127.0.0.1:" + std::to_string(proxy_.Port()), "--proxy-user", "alice"});
    return RunCli(args, {{"MELVARO_SITE_BASE", site_.Base()}, {"MELVARO_PROXY_PASSWORD", password}});
  }
  CliTestSite site_;
  TinyproxyProcess proxy_{"alice", "s3cret"};
};

TEST_F(CliProxyTest, SearchShowAndFindIdGoThroughTheProxy) {
  CliResult direct = RunCli({"search", "pink", "floyd"}, {{"MELVARO_SITE_BASE", site_.Base()}});
  CliResult search = Run({"search", "pink", "floyd"}, "s3cret");
  ASSERT_EQ(search.exit_code, 0) << search.err << proxy_.Log();
  EXPECT_EQ(search.out, direct.out);
  EXPECT_EQ(search.out.empty(), false);
  EXPECT_THAT(search.err, MatchesRegex("Found : 3 Discs in [0-9.]+ seconds\n"));

  CliResult show = Run({"show", "rock", "940c700b"}, "s3cret");
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_THAT(show.out, StartsWith("Disc :  Rammstein+Sixtynine / (black) Mutter\n"));

  CliResult find = Run({"find-id", "--category", "misc", "7908090a"}, "s3cret");
  EXPECT_EQ(find.out, "misc\t7908090a\tGladys Knight & The Pips / All The Greatest Hits\n");

  // The site saw every request (forwarded by the proxy): 1 direct, then 3 through it.
  EXPECT_EQ(site_.Requests().size(), 4u);
}

// tinyproxy refuses credentials with "401 Unauthorized" rather than 407, which cannot be told
// from the site's own answer: the connection message is all that can be said.
TEST_F(CliProxyTest, WrongOrMissingPasswordIsAConnectionFailure) {
  for (const std::optional<std::string>& password :
       {std::optional<std::string>("wrong"), std::optional<std::string>()}) {
    CliResult r = Run({"search", "pink", "floyd"}, password);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("melvaro-cli: Error Connecting to www.freedb.org !"));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(site_.Requests().size(), 0u);
}

}  // namespace
}  // namespace melvaro::testing
