#include "web/http_client.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "freedb_test_site.h"
#include "raw_http_server.h"

namespace melvaro {
namespace {

using ::testing::ElementsAre;
using testing::FreedbTestSite;
using testing::HeaderValue;
using testing::ParseRequestHead;
using testing::RawHttpServer;
using testing::RequestHead;
using ::testing::UnorderedElementsAre;

const TProxyRecord kDirect{};

std::vector<std::string> HeaderNames(const RequestHead& head) {
  std::vector<std::string> names;
  for (const std::string& line : head.headers) names.push_back(line.substr(0, line.find(':')));
  return names;
}

std::string HostOf(const RawHttpServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

// How an address is named to users: host and port, never the credentials it may carry.
TEST(UrlServerTest, HostAndPortWithoutCredentials) {
  struct Case {
    const char* url;
    const char* server;
    const char* host;
  };
  for (const Case& c : std::vector<Case>{
           {"http://www.freedb.org", "www.freedb.org", "www.freedb.org"},
           {"https://gnudb.org/search/x?page=2", "gnudb.org", "gnudb.org"},
           {"http://user:secret@cddb.example.org:8880/~cddb/cddb.cgi", "cddb.example.org:8880", "cddb.example.org"},
           {"http://127.0.0.1:4321?q=1#top", "127.0.0.1:4321", "127.0.0.1"},
           {"http://[::1]:8080/x", "[::1]:8080", "[::1]"},
           {"site.example.org/path", "site.example.org", "site.example.org"},
           {"", "", ""},
       }) {
    EXPECT_EQ(UrlServer(c.url), c.server) << c.url;
    EXPECT_EQ(UrlHostName(c.url), c.host) << c.url;
  }
}

TEST(HttpGetPageTest, DirectRequestOnTheWire) {
  RawHttpServer server({RawHttpServer::Ok("the page\r\nline 2\n\xe9")});
  HttpClient client;
  std::string page = "old";
  ASSERT_TRUE(HttpGetPage(server.Base() + "/freedb_search.php?words=rock+&+roll&allfields=NO", client, kDirect, &page));
  EXPECT_EQ(page, "the page\r\nline 2\n\xe9");

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string raw = server.Requests()[0];
  RequestHead head = ParseRequestHead(raw);
  EXPECT_EQ(head.request_line, "GET /freedb_search.php?words=rock+&+roll&allfields=NO HTTP/1.1");
  // Host comes first from the client library; the order of different names means nothing.
  EXPECT_THAT(HeaderNames(head), ElementsAre("Host", "Content-Type", "Accept", "User-Agent"));
  EXPECT_EQ(HeaderValue(head, "Host"), HostOf(server));
  EXPECT_EQ(HeaderValue(head, "Content-Type"), "text/html");
  EXPECT_EQ(HeaderValue(head, "Accept"), "text/html, */*");
  EXPECT_EQ(HeaderValue(head, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_NE(raw.find("\r\nContent-Type: text/html\r\n"), std::string::npos);  // ": " and CR LF
}

TEST(HttpGetPageTest, TargetGoesOutAsComposed) {
  const struct {
    std::string path;
    std::string target;
  } cases[] = {
      {"/freedb_search.php?words=caf\xe9 d\xc3\xa9j\xe0+vu&x=%zz\t=",
       "/freedb_search.php?words=caf\xe9 d\xc3\xa9j\xe0+vu&x=%zz\t="},
      {"\\freedb\\rock\\12345678", "/freedb/rock/12345678"},
      {"/freedb_search.php?words=a#b&allfields=NO&fields=artist", "/freedb_search.php?words=a"},
      {"/a?b\\c#d\\e", "/a?b/c"},
      {"/freedb/rock/1#\r\nX-Injected: 1", "/freedb/rock/1"},  // the fragment is never sent
      {"?x=1", "/?x=1"},
      {"", "/"},
  };
  RawHttpServer server({RawHttpServer::Ok("ok")});
  HttpClient client;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string page;
    ASSERT_TRUE(HttpGetPage(server.Base() + cases[i].path, client, kDirect, &page)) << i;
    ASSERT_EQ(server.Requests().size(), i + 1);
    EXPECT_EQ(ParseRequestHead(server.Requests()[i]).request_line, "GET " + cases[i].target + " HTTP/1.1") << i;
  }
}

TEST(HttpGetPageTest, TargetWithLineBreakOrNulIsRefused) {
  RawHttpServer server({RawHttpServer::Ok("ok")});
  HttpClient client;
  const std::string cases[] = {
      "/freedb/rock\r\nX-Injected: 1/12345678",
      "/freedb/rock/12345678\nGET /other HTTP/1.1",
      "/freedb/rock/1234\r5678",
      std::string("/freedb/rock/1234\0 5678", 23),
      "/freedb/rock/12345678 HTTP/1.1\r\nHost: elsewhere\r\n\r\n",
  };
  for (const std::string& path : cases) {
    std::string page = "kept";
    EXPECT_FALSE(HttpGetPage(server.Base() + path, client, kDirect, &page));
    EXPECT_EQ(page, "kept");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpGetPageTest, UnusableAddressesFailWithoutSending) {
  RawHttpServer server({RawHttpServer::Ok("ok")});
  HttpClient client;
  const std::string base = HostOf(server);
  for (const std::string& url : std::vector<std::string>{"ftp://" + base + "/x", base + "/x", "http:///x",
                                                         "file:///etc/passwd", "http://user:pw@" + base + "/x"}) {
    std::string page;
    EXPECT_FALSE(HttpGetPage(url, client, kDirect, &page)) << url;
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpGetPageTest, ProxyPortConversion) {
  RawHttpServer site({RawHttpServer::Ok("site")});
  HttpClient client;
  const std::string url = site.Base() + "/freedb/rock/12345678";
  // A port that does not convert, or names no TCP port: nothing is sent anywhere.
  for (const char* port : {"abc", "", "80x", "8080 ", "1e3", "70000", "0", "-1", " "}) {
    TProxyRecord proxy{"127.0.0.1", port, "", "", true};
    std::string page = "kept";
    EXPECT_FALSE(HttpGetPage(url, client, proxy, &page)) << port;
    EXPECT_EQ(page, "kept");
  }
  // An empty server is a direct connection, but the port is still converted.
  std::string page;
  EXPECT_FALSE(HttpGetPage(url, client, TProxyRecord{"", "abc", "", "", true}, &page));
  EXPECT_EQ(site.Connections(), 0);
  ASSERT_TRUE(HttpGetPage(url, client, TProxyRecord{"", " +3128", "", "", true}, &page));
  EXPECT_EQ(page, "site");
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(ParseRequestHead(site.Requests()[0]).request_line, "GET /freedb/rock/12345678 HTTP/1.1");
}

TEST(HttpGetPageTest, ThroughProxyThenDirectAgain) {
  RawHttpServer proxy_server({RawHttpServer::Ok("from the proxy")});
  RawHttpServer site({RawHttpServer::Ok("from the site")});
  HttpClient client;
  TProxyRecord proxy{"127.0.0.1", " +" + std::to_string(proxy_server.Port()), "alice", "s3cret", true};
  const std::string site_address = site.Base() + "\\freedb\\rock\\12345678?a=b c#frag";
  std::string page;
  ASSERT_TRUE(HttpGetPage(site_address, client, proxy, &page));
  EXPECT_EQ(page, "from the proxy");
  ASSERT_EQ(proxy_server.Requests().size(), 1u);
  RequestHead head = ParseRequestHead(proxy_server.Requests()[0]);
  EXPECT_EQ(head.request_line, "GET " + site.Base() + "/freedb/rock/12345678?a=b c HTTP/1.1");
  // Credentials are not sent before the proxy asks for them.
  EXPECT_THAT(HeaderNames(head), ElementsAre("Host", "Content-Type", "Accept", "User-Agent"));
  EXPECT_EQ(HeaderValue(head, "Host"), HostOf(site));

  proxy.UseProxy = false;
  ASSERT_TRUE(HttpGetPage(site_address, client, proxy, &page));
  EXPECT_EQ(page, "from the site");
  EXPECT_EQ(proxy_server.Requests().size(), 1u);
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(ParseRequestHead(site.Requests()[0]).request_line, "GET /freedb/rock/12345678?a=b c HTTP/1.1");
}

TEST(HttpGetPageTest, CookiesKeptForTheRunAndTheirHost) {
  FreedbTestSite site;
  HttpClient client;
  std::string page;
  ASSERT_TRUE(HttpGetPage(site.Base() + "/cookie", client, kDirect, &page));
  EXPECT_EQ(page, "<none>");
  ASSERT_TRUE(HttpGetPage(site.Base() + "/setcookie", client, kDirect, &page));
  ASSERT_TRUE(HttpGetPage(site.Base() + "/cookie", client, kDirect, &page));
  EXPECT_EQ(page, "session=abc123");
  // Another host name for the same server did not set it.
  ASSERT_TRUE(HttpGetPage("http://localhost:" + std::to_string(site.Port()) + "/cookie", client, kDirect, &page));
  EXPECT_EQ(page, "<none>");
  // Cookies live in memory only: a new client starts without them.
  HttpClient next_run;
  ASSERT_TRUE(HttpGetPage(site.Base() + "/cookie", next_run, kDirect, &page));
  EXPECT_EQ(page, "<none>");
}

TEST(HttpGetPageTest, CookieHeaderOnTheWire) {
  RawHttpServer server({{"HTTP/1.1 200 OK\r\nSet-Cookie: lang=en\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
                        RawHttpServer::Ok("ok")});
  HttpClient client;
  std::string page;
  ASSERT_TRUE(HttpGetPage(server.Base() + "/a", client, kDirect, &page));
  ASSERT_TRUE(HttpGetPage(server.Base() + "/b", client, kDirect, &page));
  ASSERT_EQ(server.Requests().size(), 2u);
  RequestHead head = ParseRequestHead(server.Requests()[1]);
  EXPECT_THAT(HeaderNames(head), UnorderedElementsAre("Host", "Content-Type", "Accept", "User-Agent", "Cookie"));
  EXPECT_EQ(HeaderValue(head, "Cookie"), "lang=en");
}

TEST(HttpGetPageTest, StatusAndBrokenTransfers) {
  FreedbTestSite site;
  HttpClient client;
  std::string page = "kept";
  EXPECT_FALSE(HttpGetPage(site.Base() + "/missing", client, kDirect, &page));
  EXPECT_EQ(page, "kept");
  EXPECT_FALSE(HttpGetPage(site.Base() + "/broken", client, kDirect, &page));
  EXPECT_EQ(page, "kept");
  // A redirect is not followed: its body is the page.
  ASSERT_TRUE(HttpGetPage(site.Base() + "/moved", client, kDirect, &page));
  EXPECT_EQ(page, "moved to elsewhere");
  EXPECT_THAT(site.Targets(), ElementsAre("/missing", "/broken", "/moved"));
}

TEST(HttpGetPageTest, ResetMidBodyAndRefusedConnection) {
  RawHttpServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\npart of the body", true},
                        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"}});
  HttpClient client;
  std::string page = "kept";
  EXPECT_FALSE(HttpGetPage(server.Base() + "/a", client, kDirect, &page));
  EXPECT_FALSE(HttpGetPage(server.Base() + "/b", client, kDirect, &page));
  EXPECT_EQ(page, "kept");
  EXPECT_EQ(server.Requests().size(), 2u);

  int closed_port;
  {
    RawHttpServer gone({RawHttpServer::Ok("")});
    closed_port = gone.Port();
  }
  EXPECT_FALSE(HttpGetPage("http://127.0.0.1:" + std::to_string(closed_port) + "/", client, kDirect, &page));
  EXPECT_EQ(page, "kept");
}

TEST(HttpGetPageTest, OneFetchAtATime) {
  FreedbTestSite site;
  HttpClient client;
  auto fetch = [&] {
    std::string page;
    return HttpGetPage(site.Base() + "/slow", client, kDirect, &page) && page == "slow page";
  };
  std::future<bool> first = std::async(std::launch::async, fetch);
  std::future<bool> second = std::async(std::launch::async, fetch);
  std::future<bool> third = std::async(std::launch::async, fetch);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(third.get());
  EXPECT_EQ(site.Targets().size(), 3u);
  EXPECT_EQ(site.MostSlowRequestsAtOnce(), 1);
}

TEST(HttpGetPageTest, AbortEndsAStalledFetchAndLaterOnes) {
  RawHttpServer server({{"", false, true}});
  HttpClient client;
  std::future<bool> fetch = std::async(std::launch::async, [&] {
    std::string page;
    return HttpGetPage(server.Base() + "/stalled", client, kDirect, &page);
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_FALSE(client.Aborted());
  client.Abort();
  ASSERT_EQ(fetch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(fetch.get());
  EXPECT_TRUE(client.Aborted());
  std::string page;
  EXPECT_FALSE(HttpGetPage(server.Base() + "/later", client, kDirect, &page));
  EXPECT_EQ(server.Connections(), 1);
}

TEST(ConnectionErrorMessageTest, ThreeLinesJoinedByCr) {
  EXPECT_EQ(ConnectionErrorMessage(),
            "Error Connecting to www.freedb.org ! Please check your Internet Connection ...\r"
            "... or maybe you need a proxy to access Internet\r"
            "... or maybe www.freedb.org is down at the moment, so please try later ");
}

}  // namespace
}  // namespace melvaro
