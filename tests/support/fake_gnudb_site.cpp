/*
 * Serves search result pages and disc records over HTTP from listings and records a test has set.
 * The handler counts the request in, waits a moment, answers by the target's prefix under the
 * mutex, and counts it out again; Server::Page builds the search pages, also for ResultsPage
 * without a request. A condition variable on the same mutex lets a test hold back later pages and
 * release them. The destructor must release held pages before it stops the server.
 */
#include "support/fake_gnudb_site.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

// The real site's host, which the pages name in their links.
constexpr char kNamedHost[] = "http://www.gnudb.org";

// Going character by character keeps the "&" of a written entity from being escaped again. Quotes
// stay as they are, since the text is placed between tags and not in an attribute.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The first link carries just two letters of the category: "rock" and "0a1b2c3d" give
// "/cd/ro0a1b2c3d". The title is inserted unescaped, so a test decides on its exact bytes.
std::string EntryHtml(const FakeGnudbSite::Disc& disc) {
  std::string html = "<a href=\"" + std::string(kNamedHost) + "/cd/" + disc.category.substr(0, 2) + disc.disc_id +
                     "\"><b>" + disc.title + "</b></a><br>\n";
  html += "Tracks: 12, total time: " + disc.time + ", year: " + disc.year + ", genre: Rock<br>\n";
  // The full category appears only in this line; without it an entry shows just the two letters in
  // the link above.
  if (disc.discid_line) {
    html += "<a href=\"" + std::string(kNamedHost) + "/gnudb/" + disc.category + "/" + disc.disc_id +
            "\" target=_blank>Discid: " + disc.category + " / " + disc.disc_id + "</a><br>\n";
  }
  return html + "<br>\n";
}

}  // namespace

// State shared by the handler's threads and the test's calls, guarded by the mutex, which released
// also waits on.
struct FakeGnudbSite::Server {
  LoopbackServer loopback;
  mutable std::mutex mutex;
  std::map<std::string, Listing> listings;
  std::map<std::string, std::pair<std::string, bool>> records;  // "cat/id" -> text, html
  std::map<std::string, bool> redirects;
  std::vector<std::string> targets;
  std::vector<std::string> user_agents;
  // Requests between enter and leave, held ones included; most_serving keeps the highest value
  // reached.
  int serving = 0;
  int most_serving = 0;
  // The first page number to hold; a negative value holds none.
  int hold_from = -1;
  std::condition_variable released;

  // Called with the mutex held.
  std::string Page(const std::string& words, int page, std::string* content_type) const {
    auto found = listings.find(words);
    // Unknown words get a default Listing, so the page is a normal one that reports 0 albums, not
    // an error.
    Listing listing = found == listings.end() ? Listing() : found->second;
    *content_type = listing.content_type;
    std::vector<Disc> discs;
    bool more = false;
    if (listing.endless) {
      for (int i = 0; i < listing.per_page; ++i) {
        char id[16];
        // Counting on from page * per_page keeps the IDs distinct across pages: page 2 with 3 per
        // page and i = 1 gives 10000007.
        std::snprintf(id, sizeof id, "%08x", 0x10000000u + static_cast<unsigned>(page * listing.per_page + i));
        discs.push_back(Disc{"rock", id, "Endless / Album " + std::to_string(page) + "-" + std::to_string(i)});
      }
      more = true;
    } else {
      // With 7 discs and 3 per page, page 1 shows discs 3 to 5 and links onward as 6 < 7; page 2
      // shows disc 6 and has no link. A page past the end is empty and has no link either.
      const size_t first = static_cast<size_t>(page) * static_cast<size_t>(listing.per_page);
      for (size_t i = first; i < listing.discs.size() && i < first + listing.per_page; ++i) {
        discs.push_back(listing.discs[i]);
      }
      more = first + listing.per_page < listing.discs.size();
      // Only the link goes; page 1 still answers when asked for directly.
      if (page == 0 && !listing.first_page_links_on) more = false;
    }
    // Zero is a valid claim, so only a negative value falls back to the number of discs. For an
    // endless listing that fallback counts listing.discs, not the made-up ones.
    const int64_t total = listing.claimed_total >= 0 ? listing.claimed_total : int64_t(listing.discs.size());
    std::string html = "<html><head>";
    // Names a charset without converting any bytes, so a test can make it disagree with the
    // Content-Type header.
    if (!listing.meta_charset.empty()) {
      html += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + listing.meta_charset + "\">";
    }
    html += "<title>gnudb search</title></head><body>\n";
    html += "<h2>Search Results, " + std::to_string(total) + " albums found:</h2>\n";
    for (const Disc& disc : discs) html += EntryHtml(disc);
    if (more) {
      // The words go into the link just as they came in the request, still encoded.
      html += "<a href=\"" + std::string(kNamedHost) + "/search/" + words + "?page=" + std::to_string(page + 1) +
              "\">Next page</a>\n";
    }
    return html + "</body></html>\n";
  }
};

FakeGnudbSite::FakeGnudbSite() : server_(std::make_unique<Server>()) {
  Server* state = server_.get();
  // Counting up and taking the maximum happen under one lock, so no peak is missed between two
  // threads.
  auto enter = [state](const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->targets.push_back(request.target);
    state->user_agents.push_back(request.get_header_value("User-Agent"));
    state->most_serving = std::max(state->most_serving, ++state->serving);
  };
  auto leave = [state] {
    std::lock_guard<std::mutex> lock(state->mutex);
    --state->serving;
  };
  // The handler takes the mutex three times in turn: in enter, for the answer and in leave. The
  // sleep lies outside the lock, so requests made together overlap in the count although their
  // answers are built one by one.
  state->loopback.http().Get(".*", [state, enter, leave](const httplib::Request& request, httplib::Response& response) {
    enter(request);
    // A moment's work, so that requests made at the same time would be seen together.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string& target = request.target;
    {
      // A unique_lock, because wait_for has to give up the mutex while a page is held; other
      // requests and HoldPagesFrom go on meanwhile.
      std::unique_lock<std::mutex> lock(state->mutex);
      if (target.rfind("/search/", 0) == 0) {
        const size_t question = target.find('?');
        // 8 is the length of "/search/": in "/search/pink+floyd?page=1" the "?" is at 18, which
        // leaves the 10 characters "pink+floyd", undecoded.
        const std::string words = target.substr(8, question == std::string::npos ? std::string::npos : question - 8);
        int page = 0;
        // The page is read only when "page" is the first parameter; otherwise, or when it is no
        // number, page 0 is served.
        if (question != std::string::npos && target.compare(question, 6, "?page=") == 0) {
          page = std::atoi(target.c_str() + question + 6);
        }
        // With hold_from at 2, pages 0 and 1 answer at once and page 2 waits. The result is
        // ignored, so after the time limit the page is served anyway.
        state->released.wait_for(lock, std::chrono::seconds(30),
                                 [state, page] { return state->hold_from < 0 || page < state->hold_from; });
        std::string content_type;
        // The listing is looked up after the wait, so a change made while the page was held shows
        // in the answer.
        const std::string body = state->Page(words, page, &content_type);
        response.set_content(body, content_type);
      } else if (target.rfind("/gnudb/", 0) == 0) {
        // Whatever follows "/gnudb/" is the key, a query string included, so a target with one
        // matches no plain "category/id" record.
        const std::string key = target.substr(7);
        // Tested before the records, so a redirect wins over a record with the same key.
        if (state->redirects.count(key) != 0) {
          response.status = 302;
          response.set_header("Location", "http://elsewhere.example/gnudb/" + key);
          response.set_content("<html><body>Moved</body></html>", "text/html");
        } else if (auto record = state->records.find(key); record != state->records.end()) {
          if (record->second.second) {
            response.set_content("<html><head><title>" + key + "</title></head><body><h1>" + key + "</h1>\n<pre>\n" +
                                     EscapeHtml(record->second.first) + "</pre>\n</body></html>\n",
                                 "text/html; charset=UTF-8");
          } else {
            response.set_content(record->second.first, "text/plain; charset=UTF-8");
          }
        } else {
          response.status = 404;
          response.set_content("<html><body>Not found</body></html>", "text/html");
        }
      } else {
        response.status = 404;
        response.set_content("Not found", "text/plain");
      }
    }
    // Called after the block above has released the mutex; leave locks it again, which would
    // deadlock inside the block.
    leave();
  });
  state->loopback.Start();
}

FakeGnudbSite::~FakeGnudbSite() {
  // A held request is let go before the server stops, which waits for it.
  HoldPagesFrom(-1);
  // Stopped here while the mutex, maps and condition variable still exist; loopback is declared
  // first in Server and so would be destroyed after them.
  server_->loopback.Stop();
}

std::string FakeGnudbSite::Base() const { return server_->loopback.Base(); }
int FakeGnudbSite::Port() const { return server_->loopback.Port(); }

void FakeGnudbSite::SetListing(const std::string& words, Listing listing) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->listings[words] = std::move(listing);
}

void FakeGnudbSite::SetRecord(const std::string& category, const std::string& disc_id, const std::string& text,
                              bool html) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->records[category + "/" + disc_id] = {text, html};
}

void FakeGnudbSite::SetRedirect(const std::string& category, const std::string& disc_id) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->redirects[category + "/" + disc_id] = true;
}

// Each waiting page tests its own number, so all are woken: going from 2 to 4 frees pages 2 and 3
// and keeps page 4 waiting. The lock is dropped first so that the woken threads can take it.
void FakeGnudbSite::HoldPagesFrom(int page) {
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->hold_from = page;
  }
  server_->released.notify_all();
}

std::vector<std::string> FakeGnudbSite::Targets() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->targets;
}

std::vector<std::string> FakeGnudbSite::UserAgents() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->user_agents;
}

// The peak since construction; nothing resets it.
int FakeGnudbSite::MostRequestsAtOnce() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->most_serving;
}

// Calls Page directly, so the request logs and the hold do not apply, and the content type is
// dropped.
std::string FakeGnudbSite::ResultsPage(const std::string& words, int page) const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  std::string content_type;
  return server_->Page(words, page, &content_type);
}

}  // namespace melvaro::testing
