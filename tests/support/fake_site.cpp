/*
 * Runs a small web site on a loopback server whose answers are set by the test while it is
 * running. The setters and getters run on the test's thread and the route handlers on the server's
 * threads; they meet in one shared state object guarded by a mutex. A request is first recorded,
 * then matched to a route, which may wait on a hold before it builds its answer from the current
 * state. Routes are registered before the server starts, and teardown releases held requests
 * before it stops the server.
 */
#include "support/fake_site.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/fixture_records.h"
#include "support/loopback_server.h"

namespace melvaro::testing {

// The handlers capture a pointer to this object, so it must outlive the server thread. Members are
// destroyed in reverse order, which would take the mutex and maps away before `loopback`;
// ~FakeSite therefore stops the server explicitly first.
struct FakeSite::Server {
  LoopbackServer loopback;
  std::string base;
  mutable std::mutex mutex;
  // Shared by search holds, record holds and shutdown, so wakers use notify_all and each waiter
  // rechecks its own flag.
  std::condition_variable released;
  // State below is protected by mutex.
  std::vector<Disc> discs;
  std::map<std::string, std::string> pages;  // by words; "" for any words
  std::string search_cookie;
  int search_delay_ms = 0;
  bool hold = false;
  bool hold_records = false;
  bool stopping = false;
  std::map<std::string, std::string> records;
  bool missing_records_empty = false;
  int search_requests = 0;
  int record_requests = 0;
  std::vector<Request> requests;
  std::vector<std::string> words;
  int slow_in_flight = 0;
  int slow_most_in_flight = 0;

  // The results page for the words of `target`; called with mutex held.
  std::string ResultsPage(const std::string& target) const {
    std::string typed;
    const size_t at = target.find("words=");
    // For "/freedb_search.php?words=pink+floyd&x=1", `at` is 19 and '&' is at 35, so 35 - 19 - 6 =
    // 10 characters are taken: "pink+floyd". Without a '&' the length is huge and substr stops at
    // the end of the target. The text stays URL-encoded, as the keys of `pages` must be.
    if (at != std::string::npos) typed = target.substr(at + 6, target.find('&', at) - at - 6);
    auto page = pages.find(typed);
    if (page == pages.end()) page = pages.find(std::string());
    if (page != pages.end()) return page->second;
    std::string listed = "<html><body><table>\r\n";
    for (const Disc& disc : discs) {
      listed += "<tr><td><a href=\"" + base + "/freedb_search_fmt.php?cat=" + disc.category + "&id=" + disc.disc_id +
                "\">" + disc.title + "</a><br><br></tr>\r\n";
    }
    return listed + "</table></body></html>\r\n";
  }

  void AddSearchRoute() {
    loopback.http().Get("/freedb_search.php", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(mutex);
      // Counted before the wait, so a test can see that a held search has arrived.
      ++search_requests;
      auto range = request.params.equal_range("words");
      for (auto it = range.first; it != range.second; ++it) words.push_back(it->second);
      // Waiting gives up the mutex, so setters and other requests go on meanwhile. After 30
      // seconds the request is answered even if still held.
      released.wait_for(lock, std::chrono::seconds(30), [this] { return !hold || stopping; });
      // Read after the wait, so settings changed while the search was held apply to its answer.
      const int delay = search_delay_ms;
      const std::string page = ResultsPage(request.target);
      if (!search_cookie.empty()) response.set_header("Set-Cookie", search_cookie);
      // The sleep must not hold the mutex, or a delayed search would block the other handlers and
      // the test's own calls.
      lock.unlock();
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      response.set_content(page, "text/html");
    });
  }

  void AddRecordRoute() {
    loopback.http().Get(
        R"(/freedb/([^/]+)/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
          std::unique_lock<std::mutex> lock(mutex);
          ++record_requests;
          released.wait_for(lock, std::chrono::seconds(30), [this] { return !hold_records || stopping; });
          // The two path segments form the same "category/id" key that SetRecord stores, so
          // /freedb/rock/940c700b looks up "rock/940c700b".
          auto record = records.find(std::string(request.matches[1]) + "/" + std::string(request.matches[2]));
          if (record != records.end()) {
            response.set_content(record->second, "text/plain");
          } else if (missing_records_empty) {
            response.set_content(std::string(), "text/plain");
          } else {
            response.status = 404;
            response.set_content("no such record", "text/html");
          }
        });
  }

  void AddSlowRoute() {
    loopback.http().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++slow_in_flight;
        slow_most_in_flight = std::max(slow_most_in_flight, slow_in_flight);
      }
      // Sleeps outside both locked blocks so that requests can overlap. Two overlapping requests
      // raise the count to 2, and the maximum stays 2 after both have finished.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      {
        std::lock_guard<std::mutex> lock(mutex);
        --slow_in_flight;
      }
      response.set_content("slow page", "text/html");
    });
  }
};

namespace {

// The fixed pages: cookies, a redirect, a missing page and a connection dropped mid-body.
void AddFixedRoutes(httplib::Server& http) {
  http.Get("/setcookie", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "session=abc123; Path=/");
    response.set_content("cookie set", "text/html");
  });
  http.Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
    std::string cookie = request.has_header("Cookie") ? request.get_header_value("Cookie") : "<none>";
    response.set_content(cookie, "text/html");
  });
  http.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/elsewhere");
    response.set_content("moved to elsewhere", "text/html");
  });
  http.Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("the redirect was followed", "text/html");
  });
  http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("no such page", "text/html");
  });
  http.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
    // The first call, at offset 0, writes 1000 of the 100000 bytes announced; the next comes with
    // offset 1000 and returns false, which ends the transfer early.
    response.set_content_provider(100000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // drops the connection mid-body
      std::string part(1000, 'x');
      sink.write(part.data(), part.size());
      return true;
    });
  });
}

}  // namespace

std::string FakeSite::TestRecord(const std::string& file) { return ReadFixtureRecord(file); }

FakeSite::FakeSite() : server_(std::make_unique<Server>()) {
  Server* state = server_.get();
  httplib::Server& http = state->loopback.http();
  // Recorded before the answer goes out, so a client that has its page sees its request here.
  http.set_pre_routing_handler([state](const httplib::Request& request, httplib::Response&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->requests.push_back({request.target, request.get_header_value("Cookie")});
    // Unhandled lets the normal routing continue; requests that match no route are thus recorded
    // too.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  state->AddSearchRoute();
  state->AddRecordRoute();
  state->AddSlowRoute();
  AddFixedRoutes(http);
  state->loopback.Start();
  // The port is known only once Start() has bound it.
  state->base = state->loopback.Base();
}

FakeSite::~FakeSite() {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    // Set under the mutex so that a handler about to wait cannot miss it. Without this step,
    // Stop() would have to wait for held requests to reach their 30-second limit.
    server_->stopping = true;
  }
  server_->released.notify_all();
  server_->loopback.Stop();
}

std::string FakeSite::Base() const { return server_->base; }

int FakeSite::Port() const { return server_->loopback.Port(); }

void FakeSite::SetDiscs(std::vector<Disc> discs) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->discs = std::move(discs);
}

void FakeSite::SetResultsPage(std::string page, const std::string& words) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  // Replaces an earlier page for the same words. Once a page is stored under the empty key, the
  // listing built from `discs` is no longer reached.
  server_->pages[words] = std::move(page);
}

void FakeSite::SetSearchCookie(std::string set_cookie) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->search_cookie = std::move(set_cookie);
}

void FakeSite::SetSearchDelay(int ms) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->search_delay_ms = ms;
}

void FakeSite::HoldSearches(bool hold) {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->hold = hold;
  }
  // Waiters wake on either change but go on only if the hold is off or the site is stopping.
  server_->released.notify_all();
}

void FakeSite::HoldRecords(bool hold) {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->hold_records = hold;
  }
  server_->released.notify_all();
}

void FakeSite::SetRecord(const std::string& category, const std::string& disc_id, std::string text) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->records[category + "/" + disc_id] = std::move(text);
}

void FakeSite::AnswerMissingRecordsEmpty(bool empty) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->missing_records_empty = empty;
}

int FakeSite::RecordRequests() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->record_requests;
}

int FakeSite::SearchRequests() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->search_requests;
}

std::vector<FakeSite::Request> FakeSite::Requests() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  // Returns a copy made under the lock, so later requests don't change what the caller holds.
  return server_->requests;
}

std::vector<std::string> FakeSite::Targets() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  std::vector<std::string> targets;
  for (const Request& request : server_->requests) targets.push_back(request.target);
  return targets;
}

std::vector<std::string> FakeSite::SearchWords() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->words;
}

int FakeSite::MostSlowRequestsAtOnce() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  // A high-water mark over the life of the site; it is not reset between reads.
  return server_->slow_most_in_flight;
}

// The port is found by binding and closing a socket, so another process could take it later; 0
// means that none was obtained.
int ClosedLoopbackPort() { return FreeLoopbackPort(); }

}  // namespace melvaro::testing
