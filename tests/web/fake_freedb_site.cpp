/*
 * Runs a small HTTP server on loopback whose fixed routes stand in for a FreeDB site, and records
 * what clients ask of it. The constructor registers the handlers and then starts the server; from
 * then on they run on the server's threads while the test reads the results through the accessors.
 * Both sides share one Server object, whose lists and counters are touched only under its mutex.
 */
#include "fake_freedb_site.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "support/loopback_server.h"

namespace melvaro::testing {

struct FakeFreedbSite::Server {
  LoopbackServer loopback;
  mutable std::mutex mutex;
  std::vector<std::string> targets;  // protected by mutex
  std::vector<std::string> words;    // protected by mutex
  int slow_in_flight = 0;            // protected by mutex
  int slow_most_in_flight = 0;       // protected by mutex
};

std::string FakeFreedbSite::RecordText(const std::string& file) {
  std::string bytes;
  if (!ReadWholeFile(std::string(MELVARO_TEST_DATA) + "/records/xmcd/" + file, &bytes)) {
    throw std::runtime_error("missing test data " + file);
  }
  return bytes;
}

std::string FakeFreedbSite::ResultsPage() {
  // The second row carries two links for one disc ID, one under misc and one under rock. Just the
  // misc record has a route.
  return "<html><body><table>\r\n"
         "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=rock&id=940c700b\">"
         "Rammstein+Sixtynine / (black) Mutter</a><br><br></tr>\r\n"
         "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=misc&id=7908090a\">"
         "Gladys Knight &amp; The Pips / All The Greatest Hits</a><br>"
         "<a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=rock&id=7908090a\">"
         "<font size=-1>2</font></a>&nbsp;</tr>\r\n"
         "</table></body></html>\r\n";
}

FakeFreedbSite::FakeFreedbSite() : server_(std::make_unique<Server>()) {
  httplib::Server& http = server_->loopback.http();
  // The handlers hold this raw pointer; it stays good because server_ owns the object until the
  // site is destroyed.
  Server* state = server_.get();
  // Recorded before the answer goes out, so a client that has its page sees its target here.
  http.set_pre_routing_handler([state](const httplib::Request& request, httplib::Response&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->targets.push_back(request.target);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get("/freedb_search.php", [state](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // A request may repeat "words", so the whole range of equal keys is taken, not just the
      // first.
      auto range = request.params.equal_range("words");
      for (auto it = range.first; it != range.second; ++it) state->words.push_back(it->second);
    }
    response.set_content(ResultsPage(), "text/html");
  });
  http.Get("/freedb/rock/940c700b", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(RecordText("joske_gnudb_940c700b_rammstein"), "text/plain");
  });
  http.Get("/freedb/misc/7908090a", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(RecordText("alrs_7908090a"), "text/plain");
  });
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
    // The length promised is 100000. The first call, at offset 0, writes 1000 bytes; the next
    // comes with offset 1000 and returns false, so the client gets a body that ends too early.
    response.set_content_provider(
        100000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset > 0) return false;  // drops the connection mid-body
          std::string part(1000, 'x');
          sink.write(part.data(), part.size());
          return true;
        });
  });
  http.Get("/slow", [state](const httplib::Request&, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      ++state->slow_in_flight;
      // Two overlapping requests take the count to 1 and then 2, and the maximum stays at 2 after
      // both have finished.
      state->slow_most_in_flight = std::max(state->slow_most_in_flight, state->slow_in_flight);
    }
    // The sleep is outside the lock; if the mutex were held through it, requests would wait in
    // turn and the maximum would never pass 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      --state->slow_in_flight;
    }
    response.set_content("slow page", "text/html");
  });
  // The routes are in place before Start, so no request can arrive ahead of its handler.
  server_->loopback.Start();
  port_ = server_->loopback.Port();
}

// Defined here because destroying the unique_ptr needs the full Server type, which the header only
// declares.
FakeFreedbSite::~FakeFreedbSite() = default;

std::string FakeFreedbSite::Base() const { return server_->loopback.Base(); }

std::vector<std::string> FakeFreedbSite::Targets() const {
  // The list is copied under the lock, as handlers may still be adding to it.
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->targets;
}

int FakeFreedbSite::MostSlowRequestsAtOnce() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->slow_most_in_flight;
}

std::vector<std::string> FakeFreedbSite::SearchWords() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->words;
}

}  // namespace melvaro::testing
