/*
 * Answers MusicBrainz web service requests with JSON built from releases a test has added.
 * Releases are stored once by ID; searches, disc IDs and loose TOCs hold lists of those IDs, which
 * are resolved when a request comes in, so a release must be added before a request that leads to
 * it. The handler logs each request, then sends a 503 if one is due, and otherwise calls
 * Server::Answer, which tries raw and huge answers before the API's own paths. Requests are
 * handled one at a time under one mutex; only the body of a huge answer is produced outside it.
 */
#include "support/fake_musicbrainz.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

using Json = nlohmann::json;

// A credit reads as its names and join phrases strung together: ("A", " & ") and ("B", "") make "A
// & B". An empty credit gives an empty array.
Json CreditJson(const FakeMusicBrainz::Credit& credit) {
  Json out = Json::array();
  for (const auto& [name, join] : credit) {
    out.push_back({{"name", name}, {"joinphrase", join}, {"artist", {{"name", name}, {"sort-name", name}}}});
  }
  return out;
}

// The release as a search lists it.
Json SearchedRelease(const FakeMusicBrainz::Release& release) {
  // Made as an array from the start, because a default Json would be written as null when there
  // are no media.
  Json media = Json::array();
  for (const auto& medium : release.media) {
    media.push_back({{"format", medium.format},
                     {"disc-count", medium.disc_id.empty() ? 0 : 1},
                     {"track-count", medium.tracks.size()}});
  }
  // The release's own "track-count" is a fixed 0; the real numbers stand with each medium.
  return {{"id", release.id},
          {"score", release.score},
          {"title", release.title},
          {"status", "Official"},
          {"artist-credit", CreditJson(release.credit)},
          {"date", release.date},
          {"country", release.country},
          {"track-count", 0},
          {"media", media}};
}

Json MediumJson(const FakeMusicBrainz::Medium& medium) {
  Json discs = Json::array();
  // A medium without a disc ID keeps "discs" as an empty array.
  if (!medium.disc_id.empty()) {
    discs.push_back({{"id", medium.disc_id},
                     {"sectors", medium.sectors},
                     {"offset-count", medium.offsets.size()},
                     {"offsets", medium.offsets}});
  }
  Json tracks = Json::array();
  int number = 1;
  for (const auto& track : medium.tracks) {
    // A track without a length gets JSON null, which a client must tell apart from 0.
    Json length = track.length_ms ? Json(*track.length_ms) : Json(nullptr);
    // The number is padded to 12 digits to fill the last group of the ID: track 7 ends in
    // 000000000007. Numbering restarts with each medium, so these IDs repeat across media.
    tracks.push_back({{"id", "00000000-0000-4000-8000-" + std::string(12 - std::to_string(number).size(), '0') +
                                 std::to_string(number)},
                      {"position", number},
                      {"number", std::to_string(number)},
                      {"title", track.title},
                      {"length", length},
                      {"artist-credit", CreditJson(track.credit)},
                      {"recording", {{"title", track.title}, {"length", length}}}});
    ++number;
  }
  return {{"position", medium.position},
          {"format", medium.format},
          {"title", ""},
          {"track-count", medium.tracks.size()},
          {"track-offset", 0},
          {"discs", discs},
          {"tracks", tracks}};
}

// The full form, with discs and tracks for each medium; unlike SearchedRelease it has no score.
Json ReadRelease(const FakeMusicBrainz::Release& release) {
  Json media = Json::array();
  for (const auto& medium : release.media) media.push_back(MediumJson(medium));
  return {{"id", release.id},     {"title", release.title},     {"status", "Official"},
          {"date", release.date}, {"country", release.country}, {"artist-credit", CreditJson(release.credit)},
          {"media", media}};
}

}  // namespace

// State shared by the handler and the test's calls, guarded by the mutex except for huge_sent.
struct FakeMusicBrainz::Server {
  LoopbackServer loopback;
  mutable std::mutex mutex;
  std::map<std::string, Release> releases;
  struct Search {
    std::vector<std::string> ids;
    // A negative value reports the number of IDs; any other value is reported as the count,
    // whatever the list holds.
    int64_t claimed = -1;
  };
  std::map<std::string, Search> searches;  // "endpoint\nquery"
  // Disc ID -> release IDs; loose does the same for a TOC written with "+" between its numbers.
  std::map<std::string, std::vector<std::string>> disc_ids;
  std::map<std::string, std::vector<std::string>> loose;
  // Path prefix -> body, kept in the order added; the first prefix that fits wins, as in huge.
  std::vector<std::pair<std::string, std::string>> raw;
  std::vector<std::pair<std::string, int64_t>> huge;
  // Above 0, the number of 503 answers still to give; below 0, each request gets one; 0 turns them
  // off.
  int busy = 0;
  std::vector<std::string> targets;
  std::vector<std::string> user_agents;
  std::vector<int64_t> times;
  // Atomic because the content provider adds to it while the response is being written, after the
  // handler has let go of the mutex.
  std::atomic<int64_t> huge_sent{0};

  // Called with the mutex held.
  void Answer(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    // Tried first, so a raw answer replaces whatever the path would otherwise give, a huge one
    // included.
    for (const auto& [prefix, body] : raw) {
      if (path.rfind(prefix, 0) == 0) {
        response.set_content(body, "application/json");
        return;
      }
    }
    for (const auto& [prefix, bytes] : huge) {
      if (path.rfind(prefix, 0) != 0) continue;
      const size_t total = static_cast<size_t>(bytes);
      // The body is made piece by piece, so its size costs no memory here: 100000 bytes go out as
      // 65536 and then 34464. The total is captured by value because the provider runs after this
      // call has returned.
      response.set_content_provider(total, "application/json",
                                    [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                                      std::string chunk(std::min<size_t>(65536, total - offset), ' ');
                                      // One opening brace followed by blanks: it starts like a
                                      // JSON object that is not closed, so a client cannot finish
                                      // parsing it early.
                                      if (offset == 0) chunk[0] = '{';
                                      // A failed write ends the transfer and its chunk is not
                                      // counted, so huge_sent tells how far the client let the
                                      // answer run.
                                      if (!sink.write(chunk.data(), chunk.size())) return false;
                                      huge_sent += static_cast<int64_t>(chunk.size());
                                      return true;
                                    });
      return;
    }
    const std::string base = "/ws/2/";
    if (path == base + "release" || path == base + "recording") {
      const bool recordings = path == base + "recording";
      // The decoded query must equal the one given to SetSearch, and the endpoint in the key keeps
      // equal queries for releases and recordings apart.
      const auto found = searches.find((recordings ? "recording\n" : "release\n") + request.get_param_value("query"));
      const int64_t offset = std::atoll(request.get_param_value("offset").c_str());
      int64_t limit = request.has_param("limit") ? std::atoll(request.get_param_value("limit").c_str()) : 25;
      // A limit of 500 becomes 100; 0, or a text that is no number, becomes 1. A missing offset
      // reads as 0.
      limit = std::clamp<int64_t>(limit, 1, 100);
      Json list = Json::array();
      int64_t count = 0;
      // A search that was not set still answers normally, with count 0 and an empty list.
      if (found != searches.end()) {
        const auto& ids = found->second.ids;
        count = found->second.claimed >= 0 ? found->second.claimed : static_cast<int64_t>(ids.size());
        // Offset 2 and limit 2 over 5 IDs list entries 2 and 3. Past the end the list is empty
        // while count keeps its value.
        for (int64_t i = offset; i < static_cast<int64_t>(ids.size()) && i < offset + limit; ++i) {
          // at() throws for an ID that was not added with AddRelease.
          const Release& release = releases.at(ids[static_cast<size_t>(i)]);
          if (!recordings) {
            list.push_back(SearchedRelease(release));
            continue;
          }
          // One recording per listed release: its first track, on every medium's place.
          Json held = SearchedRelease(release);
          // Credit and score belong to the recording here, so they are taken off the release
          // nested in it.
          held.erase("artist-credit");
          held.erase("score");
          Json media = Json::array();
          for (const auto& medium : release.media) {
            media.push_back({{"position", medium.position},
                             {"format", medium.format},
                             {"track-count", medium.tracks.size()},
                             {"track-offset", 0}});
          }
          // Replaces the search form of the media with one that also has the position.
          held["media"] = media;
          const std::string title = release.media.empty() || release.media[0].tracks.empty()
                                        ? std::string("?")
                                        : release.media[0].tracks[0].title;
          // Takes the last 12 characters of a 36-character release ID, so each recording's ID
          // follows from its release; substr throws when the ID has fewer than 24.
          list.push_back({{"id", "11111111-0000-4000-8000-" + release.id.substr(24)},
                          {"score", release.score},
                          {"title", title},
                          {"artist-credit", CreditJson(release.credit)},
                          {"releases", Json::array({held})}});
        }
      }
      // The creation time is fixed so that equal requests give equal answers. The count is that of
      // the whole search, not of this page.
      Json answer = {{"created", "2026-12-18T12:00:00.000Z"}, {"count", count}, {"offset", offset}};
      answer[recordings ? "recordings" : "releases"] = list;
      response.set_content(answer.dump(), "application/json; charset=utf-8");
      return;
    }
    // request.path has no query string, so parameters after the ID do not disturb the lookup. An
    // unknown ID falls through to the 404 at the end.
    if (path.rfind(base + "release/", 0) == 0) {
      const auto found = releases.find(path.substr(base.size() + 8));
      if (found != releases.end()) {
        response.set_content(ReadRelease(found->second).dump(), "application/json; charset=utf-8");
        return;
      }
    }
    if (path.rfind(base + "discid/", 0) == 0) {
      const std::string id = path.substr(base.size() + 7);
      auto releases_of = [this](const std::vector<std::string>& ids) {
        Json list = Json::array();
        for (const std::string& release_id : ids) list.push_back(ReadRelease(releases.at(release_id)));
        return list;
      };
      // A known disc ID wins, and "toc" is then not looked at.
      if (const auto exact = disc_ids.find(id); exact != disc_ids.end()) {
        // The zeros and the empty offsets remain when none of the listed releases has a medium
        // with this disc ID; if several do, the last one's values stand.
        Json disc = {{"id", id}, {"offset-count", 0}, {"sectors", 0}, {"offsets", Json::array()}};
        for (const std::string& release_id : exact->second) {
          for (const auto& medium : releases.at(release_id).media) {
            if (medium.disc_id == id) {
              disc["sectors"] = medium.sectors;
              disc["offsets"] = medium.offsets;
              disc["offset-count"] = medium.offsets.size();
            }
          }
        }
        disc["releases"] = releases_of(exact->second);
        response.set_content(disc.dump(), "application/json; charset=utf-8");
        return;
      }
      // The "+" between the numbers reads as blanks once decoded.
      std::string toc = request.get_param_value("toc");
      // Back to the form used as key: "1+2+40000+150+20000" arrives with blanks and is looked up
      // with "+" again.
      std::replace(toc.begin(), toc.end(), ' ', '+');
      if (const auto near = loose.find(toc); near != loose.end()) {
        // A loose answer has a release count but no disc "id", "sectors" or "offsets", which is
        // how it differs from an exact one.
        Json answer = {{"release-count", near->second.size()}, {"release-offset", 0}};
        answer["releases"] = releases_of(near->second);
        response.set_content(answer.dump(), "application/json; charset=utf-8");
        return;
      }
    }
    // Reached by unknown paths, unknown releases, and disc IDs for which neither the ID nor the
    // TOC was set.
    response.status = 404;
    response.set_content(
        R"({"error":"Not Found","help":"For usage, please see: https://musicbrainz.org/development/mmd"})",
        "application/json; charset=utf-8");
  }
};

FakeMusicBrainz::FakeMusicBrainz() : server_(std::make_unique<Server>()) {
  Server* state = server_.get();
  // The lock covers the whole handler. It captures this as well, for clock_, so the object must
  // outlive the running server.
  state->loopback.http().Get(".*", [this, state](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->targets.push_back(request.target);
    state->user_agents.push_back(request.get_header_value("User-Agent"));
    // Logged before the 503 check, so refused requests appear in all three logs too, and a test
    // can measure the gap before a retry.
    state->times.push_back(clock_.Now());
    if (state->busy != 0) {
      // Only a positive count runs down: after Answer503(2) two requests fail and the third is
      // answered; a negative one lasts until it is set again.
      if (state->busy > 0) --state->busy;
      response.status = 503;
      response.set_content(R"({"error":"Your requests are exceeding the allowable rate limit."})",
                           "application/json; charset=utf-8");
      return;
    }
    state->Answer(request, response);
  });
  state->loopback.Start();
}

// Stops the server while the mutex and maps still exist; loopback, declared first in Server, would
// be destroyed after them.
FakeMusicBrainz::~FakeMusicBrainz() { server_->loopback.Stop(); }

std::string FakeMusicBrainz::Base() const { return server_->loopback.Base() + "/ws/2/"; }

void FakeMusicBrainz::AddRelease(Release release) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  // The key is copied before the release is moved into the map. Adding the same ID again replaces
  // the earlier release.
  std::string id = release.id;
  server_->releases[id] = std::move(release);
}

// The IDs are not checked here but when a request lists them, so their releases may be added
// later.
void FakeMusicBrainz::SetSearch(const std::string& endpoint, const std::string& query,
                                std::vector<std::string> release_ids, int64_t claimed_count) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->searches[endpoint + "\n" + query] = {std::move(release_ids), claimed_count};
}

void FakeMusicBrainz::SetDiscId(const std::string& disc_id, std::vector<std::string> release_ids) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->disc_ids[disc_id] = std::move(release_ids);
}

// Give the TOC with "+" between the numbers, as Answer restores that form before its lookup.
void FakeMusicBrainz::SetLooseToc(const std::string& toc, std::vector<std::string> release_ids) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->loose[toc] = std::move(release_ids);
}

void FakeMusicBrainz::Answer503(int count) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->busy = count;
}

// The prefix is compared with the whole path, "/ws/2/" included. Entries are appended and not
// replaced, so a second body for the same prefix is not served.
void FakeMusicBrainz::SetRawAnswer(const std::string& path_prefix, std::string body) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->raw.emplace_back(path_prefix, std::move(body));
}

void FakeMusicBrainz::SetHugeAnswer(const std::string& path_prefix, int64_t bytes) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->huge.emplace_back(path_prefix, bytes);
}

// Targets, user agents and times are logged together, so the same index refers to the same request
// in each.
std::vector<std::string> FakeMusicBrainz::Targets() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->targets;
}

std::vector<std::string> FakeMusicBrainz::UserAgents() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->user_agents;
}

std::vector<int64_t> FakeMusicBrainz::Times() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->times;
}

// Needs no lock, as the counter is atomic; it is the sum over all huge answers so far.
int64_t FakeMusicBrainz::HugeBytesSent() const { return server_->huge_sent.load(); }

// Uses the same builder as the release lookup, so the text equals what a request for this ID gets;
// at() throws for an ID not added.
std::string FakeMusicBrainz::ReleaseJson(const std::string& id) const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return ReadRelease(server_->releases.at(id)).dump();
}

}  // namespace melvaro::testing
