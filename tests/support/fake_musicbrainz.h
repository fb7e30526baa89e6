// A fake MusicBrainz web service (version 2, JSON) on loopback, written from the service's public
// documentation:
//   /ws/2/release?query=Q&limit=L&offset=N&fmt=json     {"count","offset","releases":[...]} with
//        each release's id, score, title, artist-credit (name, joinphrase), date, country and
//        media (format, track-count; no position)
//   /ws/2/recording?query=Q&limit=L&offset=N&fmt=json   {"count","offset","recordings":[...]}, each
//        recording with its artist-credit and the releases holding it (no artist-credit of their
//        own; media with position, format and track-count)
//   /ws/2/release/<MBID>?inc=...&fmt=json              the release with media (position, format,
//        discs: id, sectors, offsets; tracks: position, number, title, length or null,
//        artist-credit)
//   /ws/2/discid/<id>?toc=...                           an exact hit: the disc (id, sectors,
//        offsets) with its releases; else a loose TOC match: {"release-count","releases"}; else 404
// A search's Q is compared after the URL decoding; other searches find nothing. Every request is
// recorded with its target as on the request line, its User-Agent and the time of the fake's own
// clock, which only moves when a test's pacer sleeps on it (Clock()).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace melvaro::testing {

// Milliseconds that pass only when slept.
class FakeClock {
 public:
  int64_t Now() const { return now_.load(); }
  void Sleep(int64_t ms) { now_ += ms; }

 private:
  std::atomic<int64_t> now_{1000000};
};

class FakeMusicBrainz {
 public:
  using Credit = std::vector<std::pair<std::string, std::string>>;  // name, join phrase
  struct Track {
    std::string title;
    std::optional<int64_t> length_ms;  // none: null
    Credit credit;
  };
  struct Medium {
    int position = 1;
    std::string format = "CD";
    std::vector<Track> tracks;
    std::string disc_id;  // empty: no disc TOC
    int64_t sectors = 0;
    std::vector<int64_t> offsets;
  };
  struct Release {
    std::string id;
    std::string title;
    Credit credit;
    std::string date;
    std::string country = "GB";
    int score = 100;
    std::vector<Medium> media;
  };

  FakeMusicBrainz();
  ~FakeMusicBrainz();
  FakeMusicBrainz(const FakeMusicBrainz&) = delete;
  FakeMusicBrainz& operator=(const FakeMusicBrainz&) = delete;

  // "http://127.0.0.1:<port>/ws/2/"
  std::string Base() const;
  FakeClock& Clock() { return clock_; }

  void AddRelease(Release release);
  // `endpoint` "release" or "recording"; the releases (added before) listed for `query`.
  // `claimed_count` (-1: the number listed) is the count the answer gives.
  void SetSearch(const std::string& endpoint, const std::string& query, std::vector<std::string> release_ids,
                 int64_t claimed_count = -1);
  // An exact hit of `disc_id`: the releases holding it.
  void SetDiscId(const std::string& disc_id, std::vector<std::string> release_ids);
  // A loose match of the toc parameter `toc` ("1+3+..." as sent) for an unknown disc ID.
  void SetLooseToc(const std::string& toc, std::vector<std::string> release_ids);
  // The next `count` requests answer 503 (-1: every request).
  void Answer503(int count);
  // Requests whose path starts with `path_prefix` get `body` (status 200, application/json).
  void SetRawAnswer(const std::string& path_prefix, std::string body);
  // Requests whose path starts with `path_prefix` get a JSON-looking answer of `bytes` bytes.
  void SetHugeAnswer(const std::string& path_prefix, int64_t bytes);

  std::vector<std::string> Targets() const;
  std::vector<std::string> UserAgents() const;
  std::vector<int64_t> Times() const;  // the fake clock at each request
  int64_t HugeBytesSent() const;

  // The JSON of a release as the release read gives it (for the conversion's tests).
  std::string ReleaseJson(const std::string& id) const;

 private:
  struct Server;
  FakeClock clock_;
  std::unique_ptr<Server> server_;
};

}  // namespace melvaro::testing
