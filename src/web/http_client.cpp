#include "web/http_client.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/program_info.h"
#include "core/text.h"
#include "web/curl_library.h"

namespace melvaro {

struct HttpClient::State {
  std::atomic<bool> aborted{false};
  std::atomic<int> last_status{0};
  std::atomic<FetchFailure> last_failure{FetchFailure::kNone};
  // State below is protected by mutex, held from the proxy set-up to the end of the transfer.
  std::mutex mutex;
  CURLSH* cookies = nullptr;  // the run's cookie jar, shared by the fetches one after another
  FetchLimits limits;
};

namespace {

constexpr char kContentTypeHeader[] = "Content-Type: text/html";
constexpr char kAcceptHeader[] = "Accept: text/html, */*";
constexpr char kUserAgentHeader[] = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
// A header named with no value stops libcurl from sending its own.
constexpr char kNoProxyConnection[] = "Proxy-Connection:";
constexpr char kNoExpect[] = "Expect:";

// The URL cut into what libcurl needs: scheme://authority/ to connect to, and the request target.
struct RequestUrl {
  std::string origin;  // "http://host:port/", what libcurl connects to and names in Host
  std::string target;  // the request target as it goes out
};

bool IsUnsafeTargetByte(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Applies the client's two changes to the URL (backslashes become slashes, a "#" ends it), then
// splits it. kNotSent for anything but http:// or https:// with a host; kUnsafeAddress for a URL
// holding a CR, LF or NUL byte, which could otherwise end the request line and add headers of its
// own; kNone when split.
FetchFailure SplitRequestUrl(std::string_view url, bool through_proxy, RequestUrl* out) {
  std::string sent(url.substr(0, url.find('#')));
  for (char& c : sent) {
    if (c == '\\') c = '/';
    if (IsUnsafeTargetByte(c)) return FetchFailure::kUnsafeAddress;
  }
  size_t scheme_end = sent.find("://");
  if (scheme_end == std::string::npos) return FetchFailure::kNotSent;
  std::string scheme = UpperAscii(std::string_view(sent).substr(0, scheme_end));
  if (scheme != "HTTP" && scheme != "HTTPS") return FetchFailure::kNotSent;
  size_t authority_start = scheme_end + 3;
  size_t path_start = sent.find_first_of("/?", authority_start);
  if (path_start == std::string::npos) path_start = sent.size();
  if (path_start == authority_start) return FetchFailure::kNotSent;

  std::string origin = sent.substr(0, path_start);
  std::string path_and_query = sent.substr(path_start);
  if (path_and_query.empty() || path_and_query[0] == '?') path_and_query.insert(path_and_query.begin(), '/');
  out->origin = origin + "/";
  // A plain-HTTP request through the proxy names the whole address; HTTPS goes through a tunnel
  // and so names the path as on a direct connection.
  out->target = (through_proxy && scheme == "HTTP") ? origin + path_and_query : path_and_query;
  return FetchFailure::kNone;
}

// The proxy host for libcurl: an IPv6 literal goes in brackets.
std::string ProxyAddress(const std::string& server) {
  if (server.find(':') != std::string::npos && server.front() != '[') {
    return "http://[" + server + "]";
  }
  return "http://" + server;
}

// What a transfer gathers. The callbacks below run inside libcurl: no exception may leave them,
// so each failure is noted here and the transfer ended by the return value.
struct Transfer {
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  int proxy_challenges = 0;  // 407 answers so far
  bool proxy_refused = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* transfer_data) noexcept {
  Transfer& transfer = *static_cast<Transfer*>(transfer_data);
  const size_t bytes = size * count;
  if (bytes > transfer.max_body - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  try {
    transfer.body.append(data, bytes);
  } catch (...) {
    transfer.too_large = true;
    return 0;
  }
  return bytes;
}

// The first 407 is the proxy's challenge and the second may ask again with a fresh ("stale")
// Digest nonce; a third ends the fetch instead of asking on for ever.
constexpr int kMaxProxyChallenges = 2;

size_t CountProxyChallenges(char* data, size_t size, size_t count, void* transfer_data) noexcept {
  Transfer& transfer = *static_cast<Transfer*>(transfer_data);
  const std::string_view line(data, size * count);
  // A status line: "HTTP/1.1 407 ...".
  if (line.size() > 12 && line.substr(0, 5) == "HTTP/" && line.substr(line.find(' ') + 1, 4) == "407 ") {
    if (++transfer.proxy_challenges > kMaxProxyChallenges) {
      transfer.proxy_refused = true;
      return 0;
    }
  }
  return size * count;
}

// The bounds of a fetch, all set here.
bool ApplyFetchLimits(CURL* curl, const FetchLimits& limits, Transfer* transfer) {
  transfer->max_body = static_cast<size_t>(limits.max_page_bytes);
  bool ok =
      Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms)) == CURLE_OK;
  ok = ok && Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && Curl().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_seconds)) == CURLE_OK;
  ok = ok && Curl().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request_timeout_ms)) == CURLE_OK;
  // A page that announces its size is refused before its body comes; others at the limit.
  ok = ok &&
       Curl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_page_bytes)) == CURLE_OK;
  ok = ok && Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, CountProxyChallenges) == CURLE_OK;
  ok = ok && Curl().easy_setopt(curl, CURLOPT_HEADERDATA, transfer) == CURLE_OK;
  return ok;
}

FetchFailure FailureOf(CURLcode code, const Transfer& transfer) {
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return FetchFailure::kTooLarge;
  if (transfer.proxy_refused) return FetchFailure::kProxyAuth;
  if (code == CURLE_OPERATION_TIMEDOUT) return FetchFailure::kTimeout;
  if (code == CURLE_ABORTED_BY_CALLBACK) return FetchFailure::kAborted;
  return FetchFailure::kConnection;
}

int CheckAbort(void* aborted, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(aborted)->load() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { Curl().slist_free_all(list); }
  bool Add(const char* header) {
    curl_slist* longer = Curl().slist_append(list, header);
    if (longer == nullptr) return false;
    list = longer;
    return true;
  }
};

struct EasyHandle {
  CURL* handle = Curl().easy_init();
  ~EasyHandle() { Curl().easy_cleanup(handle); }
};

}  // namespace

// libcurl is loaded, and the cookie jar made, by the first fetch: a client that never fetches
// costs nothing.
HttpClient::HttpClient() : state_(std::make_unique<State>()) {}

HttpClient::~HttpClient() {
  if (state_->cookies != nullptr) Curl().share_cleanup(state_->cookies);
}

void HttpClient::Abort() { state_->aborted = true; }

void HttpClient::ClearAbort() { state_->aborted = false; }

bool HttpClient::Aborted() const { return state_->aborted.load(); }

int HttpClient::LastStatus() const { return state_->last_status.load(); }

FetchFailure HttpClient::LastFailure() const { return state_->last_failure.load(); }

void HttpClient::SetLimits(const FetchLimits& limits) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->limits = limits;
}

namespace {

// The proxy in force for one fetch, from the settings as they are now: *through_proxy when there
// is one to go through. False when the port does not convert or lies outside 1..65535.
bool ProxyInForce(const TProxyRecord& proxy, bool* through_proxy, int32_t* port) {
  *through_proxy = false;
  *port = 0;
  if (!proxy.UseProxy) return true;
  if (!TryStrToInt(proxy.Port, port)) return false;
  *through_proxy = !proxy.Server.empty();
  return !*through_proxy || (*port >= 1 && *port <= 65535);
}

// The request's headers (`user_agent` the whole User-Agent line), and the one header kept off the
// proxy's.
bool MakeHeaders(const char* user_agent, HeaderList* headers, HeaderList* proxy_headers) {
  return headers->Add(kContentTypeHeader) && headers->Add(kAcceptHeader) && headers->Add(user_agent) &&
         headers->Add(kNoProxyConnection) && headers->Add(kNoExpect) && proxy_headers->Add(kNoProxyConnection);
}

// Everything of the request but the proxy: its target, headers, cookies, one fresh connection, no
// redirects, the body gathered into *transfer, an abort watched.
bool SetRequestOptions(CURL* curl, const RequestUrl& request, const HeaderList& headers,
                       const HeaderList& proxy_headers, CURLSH* cookies, Transfer* transfer,
                       std::atomic<bool>* aborted) {
  bool ok = true;
  auto set = [&ok](CURLcode result) { ok = ok && result == CURLE_OK; };
  set(Curl().easy_setopt(curl, CURLOPT_URL, request.origin.c_str()));
  set(Curl().easy_setopt(curl, CURLOPT_REQUEST_TARGET, request.target.c_str()));
  set(Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(Curl().easy_setopt(curl, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L));
  set(Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L));
  set(Curl().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));
  set(Curl().easy_setopt(curl, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)));
  set(Curl().easy_setopt(curl, CURLOPT_PROXYHEADER, proxy_headers.list));
  set(Curl().easy_setopt(curl, CURLOPT_SHARE, cookies));
  set(Curl().easy_setopt(curl, CURLOPT_COOKIEFILE, ""));  // cookie engine on, nothing read from disk
  set(Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
  set(Curl().easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L));
  set(Curl().easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L));
  set(Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  set(Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody));
  set(Curl().easy_setopt(curl, CURLOPT_WRITEDATA, transfer));
  set(Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
  set(Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAbort));
  set(Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, aborted));
  return ok;
}

// The proxy, from the settings alone (never from the environment), or none.
bool SetProxyOptions(CURL* curl, const TProxyRecord& proxy, bool through_proxy, int32_t port) {
  bool ok = true;
  auto set = [&ok](CURLcode result) { ok = ok && result == CURLE_OK; };
  set(Curl().easy_setopt(curl, CURLOPT_NOPROXY, ""));
  if (!through_proxy) {
    set(Curl().easy_setopt(curl, CURLOPT_PROXY, ""));
    return ok;
  }
  set(Curl().easy_setopt(curl, CURLOPT_PROXY, ProxyAddress(proxy.Server).c_str()));
  set(Curl().easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(port)));
  set(Curl().easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
  if (!proxy.UserName.empty() || !proxy.Password.empty()) {
    set(Curl().easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str()));
    set(Curl().easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.Password.c_str()));
  }
  // More than one scheme allowed: libcurl asks first without credentials and answers only a 407
  // challenge.
  set(Curl().easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST)));
  return ok;
}

// What the transfer's end says: kNone for a page, else why there is none.
FetchFailure FailureAfterTransfer(CURLcode code, long status, const Transfer& transfer) {
  if (code != CURLE_OK) {
    const FetchFailure failure = FailureOf(code, transfer);
    // A proxy that closes the connection after refusing the credentials.
    if (failure == FetchFailure::kConnection && (status == 407 || transfer.proxy_challenges >= 2)) {
      return FetchFailure::kProxyAuth;
    }
    return failure;
  }
  if (status < 100 || status >= 400) return status == 407 ? FetchFailure::kProxyAuth : FetchFailure::kStatus;
  return FetchFailure::kNone;
}

}  // namespace

bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page) {
  return HttpGetPage(url, client, proxy, page, nullptr);
}

bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page,
                 FetchExtras* extras) {
  if (extras != nullptr) {
    extras->content_type.clear();
    extras->error_body.clear();
  }
  // A User-Agent of the caller's, on one line of its own.
  std::string user_agent = kUserAgentHeader;
  if (extras != nullptr && !extras->user_agent.empty()) {
    if (extras->user_agent.find_first_of("\r\n", 0, 3) != std::string::npos) return false;
    user_agent = "User-Agent: " + extras->user_agent;
  }
  HttpClient::State& state = *client.state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  state.last_status = 0;
  FetchFailure failure = FetchFailure::kNotSent;
  struct NoteFailure {
    std::atomic<FetchFailure>& last;
    FetchFailure& failure;
    ~NoteFailure() { last = failure; }
  } note{state.last_failure, failure};
  if (state.aborted) {
    failure = FetchFailure::kAborted;
    return false;
  }
  if (state.cookies == nullptr) {
    if (LoadCurl() == nullptr) return false;
    state.cookies = Curl().share_init();
    if (state.cookies != nullptr) Curl().share_setopt(state.cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  bool through_proxy = false;
  int32_t proxy_port = 0;
  if (!ProxyInForce(proxy, &through_proxy, &proxy_port)) return false;
  RequestUrl request;
  failure = SplitRequestUrl(url, through_proxy, &request);
  if (failure != FetchFailure::kNone) return false;
  failure = FetchFailure::kNotSent;

  EasyHandle easy;
  HeaderList headers;
  HeaderList proxy_headers;
  if (easy.handle == nullptr || state.cookies == nullptr ||
      !MakeHeaders(user_agent.c_str(), &headers, &proxy_headers)) {
    return false;
  }
  Transfer transfer;
  FetchLimits limits = state.limits;
  if (extras != nullptr && extras->max_page_bytes > 0 && extras->max_page_bytes < limits.max_page_bytes) {
    limits.max_page_bytes = extras->max_page_bytes;
  }
  if (!ApplyFetchLimits(easy.handle, limits, &transfer) ||
      !SetRequestOptions(easy.handle, request, headers, proxy_headers, state.cookies, &transfer, &state.aborted) ||
      !SetProxyOptions(easy.handle, proxy, through_proxy, proxy_port)) {
    return false;
  }

  const CURLcode code = Curl().easy_perform(easy.handle);
  long status = 0;
  Curl().easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
  state.last_status = static_cast<int>(status);
  if (extras != nullptr) {
    char* content_type = nullptr;
    if (Curl().easy_getinfo(easy.handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
      extras->content_type = content_type;
    }
    if (code == CURLE_OK && status >= 400) extras->error_body = transfer.body;
  }
  failure = FailureAfterTransfer(code, status, transfer);
  if (failure != FetchFailure::kNone) return false;
  *page = std::move(transfer.body);
  return true;
}

std::string ConnectionErrorMessage() { return ConnectionErrorMessage(kFreedbHostName); }

std::string ConnectionErrorMessage(std::string_view host) {
  // Without its HTTP library the program cannot connect at all: say that instead.
  if (CurlLoadFailed()) return CurlLoadError();
  std::string message = "Error Connecting to ";
  message += host;
  message += " ! Please check your Internet Connection ...\r";
  message += "... or maybe you need a proxy to access Internet\r";
  message += "... or maybe ";
  message += host;
  message += " is down at the moment, so please try later ";
  return message;
}

std::string UrlServer(std::string_view url) {
  const size_t scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string UrlHostName(std::string_view url) {
  const std::string server = UrlServer(url);
  if (!server.empty() && server.front() == '[') return server.substr(0, server.find(']') + 1);
  return server.substr(0, server.find(':'));
}

std::string FailedFetchMessage(const HttpClient& client, std::string_view url) {
  if (client.LastFailure() == FetchFailure::kProxyAuth) return FetchFailureText(FetchFailure::kProxyAuth);
  const std::string host = UrlHostName(url);
  return host.empty() ? ConnectionErrorMessage() : ConnectionErrorMessage(host);
}

std::string FetchFailureText(FetchFailure failure) {
  switch (failure) {
    case FetchFailure::kUnsafeAddress:
      return "The request was not sent: the address would hold a line break.";
    case FetchFailure::kTimeout:
      return "Time-out: the server did not answer in time.";
    case FetchFailure::kTooLarge:
      return "The site sent a page too large to read (over 256 MiB).";
    case FetchFailure::kProxyAuth:
      return "The proxy did not accept the user name and password (407 Proxy Authentication Required).";
    case FetchFailure::kNone:
    case FetchFailure::kNotSent:
    case FetchFailure::kConnection:
    case FetchFailure::kStatus:
    case FetchFailure::kAborted:
      break;
  }
  return std::string();
}

}  // namespace melvaro
