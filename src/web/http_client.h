// Every network access of the program: one HTTP GET at a time through the program's one client,
// directly or through the configured HTTP proxy.
//
// The request on the wire (direct connection):
//   GET <path and query, byte for byte> HTTP/1.1
//   Host: <host>[:<port> when not 80]
//   Cookie: <cookies this host set earlier in the run>      (only when there are any)
//   Content-Type: text/html
//   Accept: text/html, */*
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
// Through a proxy the target is the whole URL, and Proxy-Authorization follows Host only after
// the proxy has answered 407. No Connection, Proxy-Connection, Content-Length, Authorization,
// Accept-Encoding or Expect header is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/proxy_record.h"

namespace melvaro {

// Why a fetch failed.
enum class FetchFailure {
  kNone,           // the last fetch succeeded
  kNotSent,        // refused before sending: a bad proxy port or address
  kUnsafeAddress,  // refused before sending: the address holds a CR, LF or NUL byte
  kConnection,     // name look-up, connection or transfer failed
  kTimeout,        // no connection within the connect time-out, the transfer stalled, or the request
                   // took longer than its deadline
  kTooLarge,       // the page is larger than the page limit
  kProxyAuth,      // the proxy refused the credentials (407)
  kStatus,         // the server answered 400 or above (LastStatus)
  kAborted,        // Abort() was called
};

// The bounds of every fetch, applied together in one place.
struct FetchLimits {
  int64_t connect_timeout_ms = 30000;  // connecting (look-up and handshakes included)
  int64_t stall_seconds = 30;          // a transfer moving less than 1 byte a second this long fails
  // The whole request, from connecting to the page's last byte, headers and body alike: a server
  // that keeps sending a byte now and then is not waited for longer than this.
  int64_t request_timeout_ms = 120000;
  int64_t max_page_bytes = int64_t{256} << 20;
};

struct FetchExtras;

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // For close-down, from any thread: the transfer in progress ends at once with a failure (within
  // about a second, also while it waits to connect or for a silent server), and every later fetch
  // fails before anything is sent.
  void Abort();
  bool Aborted() const;
  // Lets fetches go again after Abort, for a stopped job whose client lives on (not close-down).
  void ClearAbort();

  // The status code of the answer to the last fetch (404: the site has no such page), 0 when the
  // last fetch got no answer. Read it after HttpGetPage has returned.
  int LastStatus() const;
  // Why the last fetch failed (kNone when it succeeded).
  FetchFailure LastFailure() const;

  // The bounds of this client's fetches (tests shorten them).
  void SetLimits(const FetchLimits& limits);

 private:
  friend bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page,
                          FetchExtras* extras);
  struct State;
  std::unique_ptr<State> state_;
};

// Fetches `url` (http:// or https://) with a GET and puts the whole response body, bytes as
// received, into *page. Returns true when the page was fetched; *page is set only then.
//
// The proxy settings are read afresh at every call: with `proxy.UseProxy` the request goes through
// `proxy.Server` at `proxy.Port` (converted like TryStrToInt: leading blanks and a sign allowed,
// nothing after the digits; it must lie in 1..65535), and `UserName`/`Password` answer a 407
// challenge (Basic or Digest), never sent unasked and never kept from one fetch to the next. An
// empty `Server` means a direct connection, but the port is converted all the same.
//
// The target goes out exactly as composed, not percent-encoded, except that every backslash is
// sent as a slash and everything from the first "#" on is not sent. Cookies are kept in memory for
// the client's lifetime and sent back to the host that set them. Redirects are not followed (the
// 3xx body is the page). Every fetch opens a connection of its own and closes it.
//
// False, with nothing sent, when: the port does not convert; the URL is not http(s)://host...;
// the URL up to its "#" holds a CR, LF or NUL byte (so no outside byte can add a header or a
// second request); the client was aborted. False after sending when the name look-up, connection
// or transfer fails, the server answers 400 or above, or Abort() is called meanwhile; and at the
// bounds of FetchLimits: no connection within the connect time-out, a transfer stalled (below 1
// byte a second) for the stall time, a request not done within its deadline, a page larger than
// the page limit. A proxy that answers 407
// again to credentials (a Digest "stale" nonce) gets one more try, then the fetch fails.
// LastFailure() tells which.
//
// Fetches through one client are serialised: a second caller waits until the first has ended.
// Shows no message box; the caller shows ConnectionErrorMessage() when it wants to, after this
// returns (the client's lock is free by then).
bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page);

// What one fetch asks beyond the usual request, and what it learns beside the page.
struct FetchExtras {
  std::string user_agent;      // in: sent as the User-Agent instead of the usual one (empty: the usual)
  int64_t max_page_bytes = 0;  // in: a page limit below the client's for this fetch (0: the client's)
  std::string content_type;    // out: the answer's Content-Type header, empty when it had none
  std::string error_body;      // out: the body of an answer of 400 or above (the fetch fails all the same)
};

// HttpGetPage with `extras` (may be null).
bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page,
                 FetchExtras* extras);

// The connection error text: three lines joined by a lone CR (code 13), naming `host` (the FreeDB
// site's host when not given).
std::string ConnectionErrorMessage();
std::string ConnectionErrorMessage(std::string_view host);

// The server of `url` as users are shown it: the host and the port when one is given, never a
// user name or password ("http://user:secret@host:8080/path?q" -> "host:8080"). A text without
// "scheme://" is taken as starting with the host.
std::string UrlServer(std::string_view url);
// `text` percent-encoded for a URL: every byte but ASCII letters, digits and "-._~" as %XX.
std::string PercentEncode(std::string_view text);
// The host name alone ("http://user@host:80/path" -> "host"); empty when it has none.
std::string UrlHostName(std::string_view url);

// The message for a fetch of `url` through `client` that failed: the proxy's refusal of the
// credentials (407) in words of its own, anything else ConnectionErrorMessage naming the host of
// `url`. Read it right after the failed fetch.
std::string FailedFetchMessage(const HttpClient& client, std::string_view url);

// One line saying what went wrong, for the failures a user can act on (kUnsafeAddress,
// kTimeout, kTooLarge, kProxyAuth); empty for the others, which ConnectionErrorMessage covers.
std::string FetchFailureText(FetchFailure failure);

}  // namespace melvaro
