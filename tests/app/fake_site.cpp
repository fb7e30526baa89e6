/*
 * Serves a small FreeDB-like site from a loopback server and notes what it is asked. Tests change
 * the discs, records, delay and holds from their own thread while the handlers read them on the
 * server's threads, so both sides meet in the Server struct under its mutex. A held request counts
 * itself, then sleeps on the condition variable until the hold is lifted, the site is destroyed or
 * 30 seconds pass. Targets are noted by the server's logger, after the answer, whereas the two
 * counters go up when a request arrives.
 */
#include "fake_site.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "support/loopback_server.h"

namespace melvaro::testing {

struct FakeSite::Server {
  LoopbackServer loopback;
  std::string base;
  mutable std::mutex mutex;
  std::condition_variable released;
  // State below is protected by mutex.
  std::vector<Disc> discs;
  // Keyed by "category/id" exactly as given, letter case included.
  std::map<std::string, std::string> records;
  int search_delay_ms = 0;
  bool hold = false;
  bool hold_records = false;
  bool stopping = false;
  int search_requests = 0;
  int record_requests = 0;
  std::vector<std::string> targets;
};

std::string FakeSite::TestRecord(const std::string& file) {
  std::string bytes;
  // Throws on a missing file, so a test cannot go on with an empty record.
  if (!ReadWholeFile(std::string(MELVARO_TEST_DATA) + "/records/xmcd/" + file, &bytes)) {
    throw std::runtime_error("missing test data " + file);
  }
  return bytes;
}

FakeSite::FakeSite() : server_(std::make_unique<Server>()) {
  Server* state = server_.get();
  httplib::Server& http = state->loopback.http();
  http.set_logger([state](const httplib::Request& request, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->targets.push_back(request.target);
  });
  http.Get("/freedb_search.php", [state](const httplib::Request&, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(state->mutex);
    ++state->search_requests;
    // The wait gives up the mutex while it sleeps, so the test can still change the state. The
    // discs are read only afterwards, so a held page lists those set in the meantime.
    state->released.wait_for(lock, std::chrono::seconds(30),
                             [state] { return !state->hold || state->stopping; });
    const int delay = state->search_delay_ms;
    std::string page = "<html><body><table>\r\n";
    for (const Disc& disc : state->discs) {
      page += "<tr><td><a href=\"" + state->base + "/freedb_search_fmt.php?cat=" + disc.category +
              "&id=" + disc.disc_id + "\">" + disc.title + "</a><br><br></tr>\r\n";
    }
    page += "</table></body></html>\r\n";
    // Released before the delay; otherwise a slow page would block the setters, the counters and
    // other requests.
    lock.unlock();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    response.set_content(page, "text/html");
  });
  http.Get(R"(/freedb/([^/]+)/([^/]+))", [state](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(state->mutex);
    ++state->record_requests;
    state->released.wait_for(lock, std::chrono::seconds(30),
                             [state] { return !state->hold_records || state->stopping; });
    auto record = state->records.find(std::string(request.matches[1]) + "/" + std::string(request.matches[2]));
    if (record == state->records.end()) {
      response.status = 404;
      response.set_content("no such record", "text/html");
      return;
    }
    response.set_content(record->second, "text/plain");
  });
  // Started only after the handlers are in place; the port, and with it the base address, is known
  // from here on.
  state->loopback.Start();
  port_ = state->loopback.Port();
  state->base = state->loopback.Base();
}

FakeSite::~FakeSite() {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->stopping = true;
  }
  // Wakes held handlers before the server is stopped, so that they need not sit out their 30
  // seconds.
  server_->released.notify_all();
  server_->loopback.Stop();
}

std::string FakeSite::Base() const { return server_->base; }

void FakeSite::SetDiscs(std::vector<Disc> discs) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->discs = std::move(discs);
}

void FakeSite::SetRecord(const std::string& category, const std::string& disc_id, std::string text) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->records[category + "/" + disc_id] = std::move(text);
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
  server_->released.notify_all();
}

void FakeSite::HoldRecords(bool hold) {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->hold_records = hold;
  }
  server_->released.notify_all();
}

int FakeSite::RecordRequests() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->record_requests;
}

int FakeSite::SearchRequests() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->search_requests;
}

std::vector<std::string> FakeSite::Targets() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  // Returns a copy made under the lock, which later requests do not change.
  return server_->targets;
}

}  // namespace melvaro::testing
