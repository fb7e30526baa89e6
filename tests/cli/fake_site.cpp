/*
 * Serves a small disc site over HTTP on loopback and remembers what it was asked. One handler
 * takes the GET requests: it notes target and cookie, then picks the answer by path, building
 * search pages on the spot and taking records from test data or fixed text. Handler and test share
 * one state, whose request list is touched only under its mutex.
 */
#include "fake_site.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

// A file that cannot be read throws instead of giving empty text, which would pass for a record
// the site does not have.
std::string ReadTestData(const std::string& name) {
  std::string bytes;
  if (!ReadWholeFile(std::string(MELVARO_TEST_DATA) + "/records/xmcd/" + name, &bytes)) {
    throw std::runtime_error("missing test data " + name);
  }
  return bytes;
}

std::string ResultsPage(const std::string& base, const std::string& words) {
  std::string link = "<a href=\"" + base + "/freedb_search_fmt.php?";
  std::string rows;
  if (words == "pink+floyd") {
    rows = "<tr><td>" + link + "cat=rock&id=940c700b\"><font size=\"-1\">Rammstein+Sixtynine / (black) Mutter</font></a></td>\n"
           "<td>" + link + "cat=misc&id=940c700c\">2</a></td></tr>\n"
           "<tr><td>" + link + "cat=misc&id=7908090a\">Gladys Knight &amp; The Pips / All The Greatest Hits</a></td></tr>\n";
  } else if (words == "gladys") {
    rows = "<tr><td>" + link + "cat=misc&id=7908090a\">Gladys Knight &amp; The Pips / All The Greatest Hits</a></td></tr>\n";
  }
  return "<html><head><title>freedb.org search</title></head><body>\n<table>\n" + rows +
         "</table>\n<p>Search done.</p></body></html>\n";
}

}  // namespace

struct FakeSite::State {
  LoopbackServer loopback;
  int port = 0;
  mutable std::mutex mutex;
  std::vector<Request> requests;  // guarded by mutex
};

FakeSite::FakeSite() : state_(std::make_unique<State>()) {
  State* state = state_.get();
  // One pattern for all paths, so requests that end in 404 are noted too.
  state->loopback.http().Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->requests.push_back({req.target, req.get_header_value("Cookie")});
    }
    std::string base = "http://127.0.0.1:" + std::to_string(state->port);
    if (req.path == "/freedb_search.php") {
      std::string words;
      size_t at = req.target.find("words=");
      // Cut from the raw target, so the plus in pink+floyd stays. In
      // "/freedb_search.php?words=gladys&x=1" the match is at 19 and the & at 31, leaving 31 - 19
      // - 6 = 6 letters; without an & the count is huge and substr stops at the end.
      if (at != std::string::npos) words = req.target.substr(at + 6, req.target.find('&', at) - at - 6);
      res.set_header("Set-Cookie", "visit=1; Path=/");
      res.set_content(ResultsPage(base, words), "text/html");
      return;
    }
    if (req.path.rfind("/freedb/", 0) == 0) {
      res.set_content(RecordText(req.path.substr(8)), "text/plain");
      return;
    }
    res.status = 404;
  });
  state->loopback.Start();
  state->port = state->loopback.Port();
}

// Defined here because the unique_ptr can delete State only where its full definition is known.
FakeSite::~FakeSite() = default;

std::string FakeSite::Base() const { return state_->loopback.Base(); }

int FakeSite::Port() const { return state_->port; }

// Hands out a copy made under the lock, so the caller can walk it while requests still arrive.
std::vector<FakeSite::Request> FakeSite::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

std::string FakeSite::RecordText(const std::string& category_and_id) {
  if (category_and_id == "rock/940c700b") return ReadTestData("joske_gnudb_940c700b_rammstein");
  if (category_and_id == "misc/7908090a" || category_and_id == "rock/7908090a") {
    return ReadTestData("alrs_7908090a");
  }
  if (category_and_id == "jazz/0badbad0") {
    return "# Track frame offsets:\n#\t150\n#\tx200\n# Disc length: 100 seconds\nDISCID=0badbad0\n"
           "DTITLE=Broken / Offsets\nTTITLE0=One\nTTITLE1=Two\n";
  }
  return std::string();
}

int ClosedLoopbackPort() { return FreeLoopbackPort(); }

}  // namespace melvaro::testing
