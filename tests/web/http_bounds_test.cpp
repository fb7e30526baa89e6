// The bounds of every fetch: connect time-out, stalled transfers, the page size limit and a proxy
// that asks for credentials again and again. The limits are shortened so no test waits long.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "raw_http_server.h"
#include "web/http_client.h"

namespace melvaro {
namespace {

using testing::RawHttpServer;
using Clock = std::chrono::steady_clock;

const TProxyRecord kDirect{};

FetchLimits ShortLimits() {
  FetchLimits limits;
  limits.connect_timeout_ms = 300;
  limits.stall_seconds = 1;
  limits.max_page_bytes = 64 << 10;
  return limits;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(FetchLimitsTest, Defaults) {
  const FetchLimits limits;
  EXPECT_EQ(limits.connect_timeout_ms, 30000);
  EXPECT_EQ(limits.stall_seconds, 30);
  EXPECT_EQ(limits.request_timeout_ms, 120000);
  EXPECT_EQ(limits.max_page_bytes, 256 << 20);
}

// A listening socket whose accept queue is full: the system drops further connection requests
// without an answer, as a black hole does.
class BlackHole {
 public:
  BlackHole() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), size);
    }
    usleep(100000);  // the fillers' handshakes complete and fill the queue
  }
  ~BlackHole() {
    for (int filler : fillers_) close(filler);
    close(listener_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  int port_ = 0;
};

TEST(FetchBoundsTest, ConnectionThatNeverCompletesTimesOut) {
  BlackHole hole;
  HttpClient client;
  client.SetLimits(ShortLimits());
  std::string page = "kept";
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(HttpGetPage(hole.Base() + "/freedb/rock/12345678", client, kDirect, &page));
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(client.LastFailure(), FetchFailure::kTimeout);
  EXPECT_EQ(page, "kept");
}

TEST(FetchBoundsTest, SilentOrStalledServerTimesOut) {
  const RawHttpServer::Reply replies[] = {
      {"", false, true},                                                          // no answer at all
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nthe start", false, true},  // stops mid-body
  };
  for (const RawHttpServer::Reply& reply : replies) {
    RawHttpServer server({reply});
    HttpClient client;
    client.SetLimits(ShortLimits());
    std::string page = "kept";
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(HttpGetPage(server.Base() + "/stalled", client, kDirect, &page)) << reply.bytes;
    EXPECT_LT(SecondsSince(start), 10.0) << reply.bytes;
    EXPECT_EQ(client.LastFailure(), FetchFailure::kTimeout) << reply.bytes;
    EXPECT_EQ(page, "kept");
  }
}

TEST(FetchBoundsTest, AServerThatDripsItsAnswerMeetsTheRequestDeadline) {
  // A byte every 0.4 s never stalls the transfer; only the request's deadline ends it.
  const RawHttpServer::Reply replies[] = {
      {"HTTP/1.1 200 OK\r\nX-Slow: ", false, false, 400},                               // in the headers
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nthe start", false, false, 400},  // in the body
  };
  for (const RawHttpServer::Reply& reply : replies) {
    RawHttpServer server({reply});
    HttpClient client;
    FetchLimits limits = ShortLimits();
    limits.request_timeout_ms = 2500;
    client.SetLimits(limits);
    std::string page = "kept";
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(HttpGetPage(server.Base() + "/drip", client, kDirect, &page)) << reply.bytes;
    // The server drips for 30 s.
    EXPECT_LT(SecondsSince(start), 15.0) << reply.bytes;
    EXPECT_EQ(client.LastFailure(), FetchFailure::kTimeout) << reply.bytes;
    EXPECT_EQ(FetchFailureText(client.LastFailure()), "Time-out: the server did not answer in time.");
    EXPECT_EQ(page, "kept");
  }
}

TEST(FetchBoundsTest, PageOverTheLimitFailsWhetherAnnouncedOrNot) {
  const std::string at_limit(64 << 10, 'x');
  const std::string over = at_limit + "y";
  auto chunked = [](const std::string& body) {
    char size[32];
    snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + std::string(size) + "\r\n" +
           body + "\r\n0\r\n\r\n";
  };
  RawHttpServer server({RawHttpServer::Ok(over),
                        {chunked(over)},
                        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over},
                        RawHttpServer::Ok(at_limit),
                        {chunked(at_limit)}});
  HttpClient client;
  client.SetLimits(ShortLimits());
  for (const char* how : {"announced", "chunked", "until the connection closes"}) {
    std::string page = "kept";
    EXPECT_FALSE(HttpGetPage(server.Base() + "/big", client, kDirect, &page)) << how;
    EXPECT_EQ(client.LastFailure(), FetchFailure::kTooLarge) << how;
    EXPECT_EQ(page, "kept");
  }
  for (const char* how : {"announced", "chunked"}) {
    std::string page;
    EXPECT_TRUE(HttpGetPage(server.Base() + "/limit", client, kDirect, &page)) << how;
    EXPECT_EQ(client.LastFailure(), FetchFailure::kNone);
    EXPECT_EQ(page, at_limit);
  }
}

TEST(FetchBoundsTest, ProxyThatAlwaysFindsTheNonceStaleGetsOneMoreTry) {
  RawHttpServer proxy(
      {{"HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Digest realm=\"test proxy\", nonce=\"abc123\", qop=\"auth\", stale=true\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n"}});
  HttpClient client;
  client.SetLimits(ShortLimits());
  const TProxyRecord settings{"127.0.0.1", std::to_string(proxy.Port()), "alice", "s3cret", true};
  std::string page = "kept";
  EXPECT_FALSE(HttpGetPage("http://www.freedb.org/freedb/rock/12345678", client, settings, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kProxyAuth);
  // The first request, the answer to the challenge, one more with the fresh nonce.
  EXPECT_LE(proxy.Requests().size(), 3u);
  EXPECT_GE(proxy.Requests().size(), 2u);
  EXPECT_EQ(page, "kept");
}

TEST(FetchBoundsTest, EveryFailureIsNamed) {
  RawHttpServer server({RawHttpServer::Ok("page"), {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}});
  HttpClient client;
  std::string page;
  EXPECT_TRUE(HttpGetPage(server.Base() + "/a", client, kDirect, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kNone);
  EXPECT_FALSE(HttpGetPage(server.Base() + "/b", client, kDirect, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kStatus);
  EXPECT_FALSE(HttpGetPage(server.Base() + "/words=a\nb", client, kDirect, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kUnsafeAddress);
  EXPECT_FALSE(HttpGetPage("ftp://example.org/", client, kDirect, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kNotSent);
  EXPECT_EQ(server.Requests().size(), 2u);
  client.Abort();
  EXPECT_FALSE(HttpGetPage(server.Base() + "/c", client, kDirect, &page));
  EXPECT_EQ(client.LastFailure(), FetchFailure::kAborted);
}

TEST(FetchFailureTextTest, WhatTheUserCanActOn) {
  EXPECT_EQ(FetchFailureText(FetchFailure::kUnsafeAddress),
            "The request was not sent: the address would hold a line break.");
  EXPECT_EQ(FetchFailureText(FetchFailure::kTimeout), "Time-out: the server did not answer in time.");
  EXPECT_EQ(FetchFailureText(FetchFailure::kTooLarge), "The site sent a page too large to read (over 256 MiB).");
  EXPECT_EQ(FetchFailureText(FetchFailure::kProxyAuth),
            "The proxy did not accept the user name and password (407 Proxy Authentication Required).");
  for (FetchFailure other : {FetchFailure::kNone, FetchFailure::kNotSent, FetchFailure::kConnection,
                             FetchFailure::kStatus, FetchFailure::kAborted}) {
    EXPECT_EQ(FetchFailureText(other), "");
  }
}

}  // namespace
}  // namespace melvaro
