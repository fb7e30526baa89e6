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
  bool ok = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_seconds)) == CURLE_OK;
  // A page that announces its size is refused before its body comes; others at the limit.
  ok = ok &&
       curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_page_bytes)) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CountProxyChallenges) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer) == CURLE_OK;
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
  ~HeaderList() { curl_slist_free_all(list); }
  bool Add(const char* header) {
    curl_slist* longer = curl_slist_append(list, header);
    if (longer == nullptr) return false;
    list = longer;
    return true;
  }
};

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() { curl_easy_cleanup(handle); }
};

}  // namespace

// libcurl is loaded, and the cookie jar made, by the first fetch: a client that never fetches
// costs nothing.
HttpClient::HttpClient() : state_(std::make_unique<State>()) {}

HttpClient::~HttpClient() {
  if (state_->cookies != nullptr) curl_share_cleanup(state_->cookies);
}

void HttpClient::Abort() { state_->aborted = true; }

bool HttpClient::Aborted() const { return state_->aborted.load(); }

int HttpClient::LastStatus() const { return state_->last_status.load(); }

FetchFailure HttpClient::LastFailure() const { return state_->last_failure.load(); }

void HttpClient::SetLimits(const FetchLimits& limits) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->limits = limits;
}

bool HttpGetPage(const std::string& url, HttpClient& client, const TProxyRecord& proxy, std::string* page) {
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
    state.cookies = curl_share_init();
    if (state.cookies != nullptr) curl_share_setopt(state.cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }

  // Proxy set-up: the settings in force now, nothing kept from the fetch before.
  bool through_proxy = false;
  int32_t proxy_port = 0;
  if (proxy.UseProxy) {
    if (!TryStrToInt(proxy.Port, &proxy_port)) return false;
    through_proxy = !proxy.Server.empty();
    if (through_proxy && (proxy_port < 1 || proxy_port > 65535)) return false;
  }
  RequestUrl request;
  failure = SplitRequestUrl(url, through_proxy, &request);
  if (failure != FetchFailure::kNone) return false;
  failure = FetchFailure::kNotSent;

  EasyHandle easy;
  CURL* curl = easy.handle;
  HeaderList headers;
  HeaderList proxy_headers;
  if (curl == nullptr || state.cookies == nullptr || !headers.Add(kContentTypeHeader) || !headers.Add(kAcceptHeader) ||
      !headers.Add(kUserAgentHeader) || !headers.Add(kNoProxyConnection) || !headers.Add(kNoExpect) ||
      !proxy_headers.Add(kNoProxyConnection)) {
    return false;
  }
  Transfer transfer;
  bool ok = ApplyFetchLimits(curl, state.limits, &transfer);
  auto set = [&ok](CURLcode result) { ok = ok && result == CURLE_OK; };
  set(curl_easy_setopt(curl, CURLOPT_URL, request.origin.c_str()));
  set(curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, request.target.c_str()));
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(curl, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L));
  set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));
  set(curl_easy_setopt(curl, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)));
  set(curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxy_headers.list));
  set(curl_easy_setopt(curl, CURLOPT_SHARE, state.cookies));
  set(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));  // cookie engine on, nothing read from disk
  set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L));
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody));
  set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAbort));
  set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state.aborted));
  // The proxy comes from the settings alone, never from the environment.
  set(curl_easy_setopt(curl, CURLOPT_NOPROXY, ""));
  if (through_proxy) {
    set(curl_easy_setopt(curl, CURLOPT_PROXY, ProxyAddress(proxy.Server).c_str()));
    set(curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy_port)));
    set(curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
    if (!proxy.UserName.empty() || !proxy.Password.empty()) {
      set(curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str()));
      set(curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.Password.c_str()));
    }
    // More than one scheme allowed: libcurl asks first without credentials and answers only a
    // 407 challenge.
    set(curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST)));
  } else {
    set(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
  }
  if (!ok) return false;

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  state.last_status = static_cast<int>(status);
  if (code != CURLE_OK) {
    failure = FailureOf(code, transfer);
    // A proxy that closes the connection after refusing the credentials.
    if (failure == FetchFailure::kConnection && (status == 407 || transfer.proxy_challenges >= 2)) {
      failure = FetchFailure::kProxyAuth;
    }
    return false;
  }
  if (status < 100 || status >= 400) {
    failure = status == 407 ? FetchFailure::kProxyAuth : FetchFailure::kStatus;
    return false;
  }
  failure = FetchFailure::kNone;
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

std::string UrlHostName(std::string_view url) {
  const size_t scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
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
