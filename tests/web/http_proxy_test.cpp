// Fetches through a proxy that asks for credentials: a scripted one that shows each request's
// bytes, and a real one (tinyproxy) in front of the fake FreeDB site.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "freedb_test_site.h"
#include "raw_http_server.h"
#include "support/tinyproxy_process.h"
#include "web/http_client.h"

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using testing::FreedbTestSite;
using testing::HeaderValue;
using testing::ParseRequestHead;
using testing::RawHttpServer;
using testing::ReadFixtureRecord;
using testing::TinyproxyProcess;

// Content-Length: 0 with Connection: close ends the exchange here, so the retry with credentials
// comes on a new connection and takes the next scripted reply.
const RawHttpServer::Reply kChallenge{
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n"};

TProxyRecord ProxyAt(int port, const std::string& user_name, const std::string& password) {
  return {"127.0.0.1", std::to_string(port), user_name, password, true};
}

// Two fetches use up four replies, a challenge and a page each. The second fetch is challenged
// again although client and settings are the same, which shows that credentials are not sent ahead
// from an earlier success.
TEST(ProxyAuthenticationTest, CredentialsOnlyAfterAChallengeAtEveryFetch) {
  RawHttpServer proxy({kChallenge, RawHttpServer::Ok("first"), kChallenge, RawHttpServer::Ok("second")});
  HttpClient client;
  const TProxyRecord settings = ProxyAt(proxy.Port(), "alice", "s3cret");
  std::string page;
  ASSERT_TRUE(HttpGetPage("http://www.freedb.org/freedb/rock/12345678", client, settings, &page));
  EXPECT_EQ(page, "first");
  ASSERT_TRUE(HttpGetPage("http://www.freedb.org/freedb/jazz/12345678", client, settings, &page));
  EXPECT_EQ(page, "second");

  std::vector<std::string> requests = proxy.Requests();
  // This has to be an ASSERT: targets below has four entries, and a fifth request would index past
  // its end.
  ASSERT_EQ(requests.size(), 4u);
  const char* targets[] = {"rock", "rock", "jazz", "jazz"};
  // Requests 0 and 2 are the first tries and 1 and 3 the answers to the challenge, hence the test
  // on i % 2.
  for (size_t i = 0; i < requests.size(); ++i) {
    auto head = ParseRequestHead(requests[i]);
    EXPECT_EQ(head.request_line, "GET http://www.freedb.org/freedb/" + std::string(targets[i]) + "/12345678 HTTP/1.1");
    EXPECT_EQ(HeaderValue(head, "Host"), "www.freedb.org");
    EXPECT_EQ(HeaderValue(head, "Authorization"), "<none>");
    EXPECT_EQ(HeaderValue(head, "Proxy-Connection"), "<none>");
    EXPECT_EQ(HeaderValue(head, "Connection"), "<none>");
    // "alice:s3cret" in Base64, only in the answer to the challenge.
    EXPECT_EQ(HeaderValue(head, "Proxy-Authorization"), i % 2 == 0 ? "<none>" : "Basic YWxpY2U6czNjcmV0") << i;
  }
}

// The server repeats its last reply for further requests, so a second try would be answered too;
// the count of one shows that none was made.
TEST(ProxyAuthenticationTest, ChallengeWithoutCredentialsFails) {
  RawHttpServer proxy({kChallenge});
  HttpClient client;
  std::string page = "kept";
  EXPECT_FALSE(HttpGetPage("http://www.freedb.org/", client, ProxyAt(proxy.Port(), "", ""), &page));
  EXPECT_EQ(page, "kept");
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

// A new fixture is built for each test, so Targets() holds the requests of that test alone.
class TinyproxyTest : public ::testing::Test {
 protected:
  FreedbTestSite site_;
  TinyproxyProcess proxy_{"alice", "s3cret"};
  HttpClient client_;
};

TEST_F(TinyproxyTest, RightCredentialsReachTheSite) {
  std::string page;
  ASSERT_TRUE(
      HttpGetPage(site_.Base() + "/freedb/rock/940c700b", client_, ProxyAt(proxy_.Port(), "alice", "s3cret"), &page))
      << proxy_.Log();
  EXPECT_EQ(page, ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
  // The page is the body of the answer to /moved itself: the target list shows no further request
  // at the site.
  ASSERT_TRUE(HttpGetPage(site_.Base() + "/moved", client_, ProxyAt(proxy_.Port(), "alice", "s3cret"), &page));
  EXPECT_EQ(page, "moved to elsewhere");
  EXPECT_THAT(site_.Targets(), ElementsAre("/freedb/rock/940c700b", "/moved"));
}

// Besides the failed fetches, the empty target list matters: it shows that the proxy turned the
// requests away before they reached the site. The page keeps its old text through all three.
TEST_F(TinyproxyTest, WrongOrMissingCredentialsFail) {
  std::string page = "kept";
  EXPECT_FALSE(
      HttpGetPage(site_.Base() + "/freedb/rock/940c700b", client_, ProxyAt(proxy_.Port(), "alice", "wrong"), &page));
  EXPECT_FALSE(
      HttpGetPage(site_.Base() + "/freedb/rock/940c700b", client_, ProxyAt(proxy_.Port(), "mallory", "s3cret"), &page));
  EXPECT_FALSE(HttpGetPage(site_.Base() + "/freedb/rock/940c700b", client_, ProxyAt(proxy_.Port(), "", ""), &page));
  EXPECT_EQ(page, "kept");
  EXPECT_TRUE(site_.Targets().empty());
}

// Here the target list shows that the request did pass the proxy, so the failure is the site's own
// answer.
TEST_F(TinyproxyTest, SiteErrorsComeThrough) {
  std::string page = "kept";
  EXPECT_FALSE(HttpGetPage(site_.Base() + "/missing", client_, ProxyAt(proxy_.Port(), "alice", "s3cret"), &page));
  EXPECT_EQ(page, "kept");
  EXPECT_THAT(site_.Targets(), ElementsAre("/missing"));
}

}  // namespace
}  // namespace melvaro
