// The MusicBrainz web service (version 2, JSON): a word search of releases (or of recordings,
// whose results carry their releases), a release read with its media, tracks and disc TOCs, and
// the lookup of a CD's table of contents.
//
//   search        <base>release?query=<Lucene query>&limit=100&offset=N&fmt=json
//                 <base>recording?query=<Lucene query>&limit=100&offset=N&fmt=json   (Tracks checked)
//   a release     <base>release/<MBID>?inc=recordings+artist-credits+discids&fmt=json
//   a TOC         <base>discid/<disc ID>?toc=<first>+<last>+<lead-out>+<offset1>...
//                        &cdstubs=no&inc=recordings+artist-credits&fmt=json
//   a release's page for people: <site>/release/<MBID>, the site being <base> less "ws/2/"
//
// The service asks every program to name itself with a way to reach its user or maker
// (MusicBrainzUserAgent), to send at most one request a second (MusicBrainzPacer, shared by every
// request of the program), and to slow down when it answers 503: such a request is tried again
// after a wait, a few times, and then reported as the service being busy, never as "nothing
// found". Every answer is read with a JSON library, within kMusicBrainzMaxAnswerBytes.
//
// A row of this source is one medium of a release: Category "musicbrainz", DiscID the medium key
// "<MBID>:<position>", from which the record is read again (MusicBrainzRecordSource). A medium
// becomes an XMCD record: its disc TOC gives the frame offsets when it has one, else its track
// lengths do (from 150 frames); a track without a length leaves the offsets unknown, which the
// record says in a line of its own (kOffsetsUnknownMark) and the CUE export refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proxy_record.h"
#include "records/cue_sheet.h"
#include "records/disc_record.h"
#include "records/disc_toc.h"
#include "records/record_source.h"
#include "web/gnudb_site.h"
#include "web/http_client.h"

namespace melvaro {

inline constexpr char kDefaultMusicBrainzUrl[] = "https://musicbrainz.org/ws/2/";
// The category of every row and record of this source.
inline constexpr char kMusicBrainzCategory[] = "musicbrainz";
inline constexpr int kMusicBrainzPageSize = 100;
// A search reads at most this many pages (the service pages its results far beyond).
inline constexpr int kMusicBrainzMaxPages = 100;
// Requests start at least this far apart.
inline constexpr int64_t kMusicBrainzSpacingMs = 1000;
// A request answered 503 is tried again this many times, after 2, 4 and 8 seconds.
inline constexpr int kMusicBrainzRetries = 3;
// Far beyond any page of 100 results or any release, box sets included.
inline constexpr int64_t kMusicBrainzMaxAnswerBytes = int64_t{32} << 20;

// `url` trimmed, with exactly one trailing "/"; empty when `url` is blank.
std::string MusicBrainzBase(std::string_view url);
// The site for people: the base less a trailing "ws/2/" (and its slash).
std::string MusicBrainzSite(std::string_view base);
// "Melvaro/1.2.0.0 ( <contact> )": `email` when it looks like an address, else the program's home
// page.
std::string MusicBrainzUserAgent(std::string_view email);

// The Lucene query of the typed words: every word required, each in one of the checked fields
// (artist:, release:, recording: for Tracks, and the plain default fields for Rest); Lucene's
// special characters in a word are escaped with "\". Empty when no word is left.
std::string MusicBrainzLuceneQuery(std::string_view words, bool artist, bool album, bool tracks, bool rest);
std::string MusicBrainzSearchUrl(std::string_view base, bool recordings, std::string_view lucene, int offset);
std::string MusicBrainzReleaseUrl(std::string_view base, std::string_view mbid);
std::string MusicBrainzTocUrl(std::string_view base, std::string_view mb_disc_id, const DiscToc& toc);
std::string MusicBrainzReleasePage(std::string_view base, std::string_view mbid);

// An MBID: 36 characters, lower-case hex digits in groups of 8-4-4-4-12 joined by "-".
bool IsMusicBrainzId(std::string_view text);
// "<MBID>:<position>".
std::string MusicBrainzMediumKey(std::string_view mbid, int position);
// True for a well-formed medium key, with its parts.
bool SplitMusicBrainzMediumKey(std::string_view key, std::string* mbid, int* position);

struct MusicBrainzTrack {
  std::string title;
  std::string artist;  // its artist credit, joined
  bool has_length = false;
  int64_t length_ms = 0;
};
struct MusicBrainzDisc {
  std::string id;
  int64_t sectors = 0;
  std::vector<int64_t> offsets;
};
struct MusicBrainzMedium {
  int position = 0;  // from 1
  std::string format;
  int track_count = 0;
  std::vector<MusicBrainzDisc> discs;
  std::vector<MusicBrainzTrack> tracks;
};
struct MusicBrainzRelease {
  std::string id;
  int score = -1;
  std::string title;
  std::string artist;  // the artist credit, names joined with their join phrases
  std::string date;
  std::string country;
  std::vector<MusicBrainzMedium> media;
};

// A release read (release/<MBID>); false for anything that is not a release object with an id.
bool ParseMusicBrainzRelease(std::string_view json, MusicBrainzRelease* release);

struct MusicBrainzSearchPage {
  int64_t count = -1;
  int64_t offset = 0;
  int64_t entries = 0;  // the releases or recordings this page held
  std::vector<MusicBrainzRelease> releases;
};
// A search answer; with `recordings` the releases are those the recordings carry, in order, each
// with the media listed there. False when it is no JSON object.
bool ParseMusicBrainzSearchPage(std::string_view json, bool recordings, MusicBrainzSearchPage* page);

struct MusicBrainzTocAnswer {
  bool exact = false;  // the disc ID was known: `releases` are those holding it
  std::vector<MusicBrainzRelease> releases;
};
bool ParseMusicBrainzTocAnswer(std::string_view json, MusicBrainzTocAnswer* answer);

// The XMCD record of the medium media[index] of `release`: the header comment with the frame
// offsets and the disc length, DISCID (the freedb ID of those offsets), DTITLE "Artist / Title"
// (with " (Disc N)" when the release has more media), DYEAR, DGENRE (the medium's format),
// TTITLEn, EXTD naming the release, EXTTn, PLAYORDER. Empty when there is no such medium or it has no
// track.
std::vector<std::string> MusicBrainzRecordLines(const MusicBrainzRelease& release, size_t index);

// The row of the medium media[index]: Category "musicbrainz", DiscID its medium key, Title as
// DTITLE, Year from the date, Link the release's page.
TFreeDBrecord MusicBrainzRow(const MusicBrainzRelease& release, size_t index, std::string_view base);

// Waits so that requests start at least kMusicBrainzSpacingMs apart, on a clock that tests can
// replace.
class MusicBrainzPacer {
 public:
  MusicBrainzPacer(std::function<int64_t()> now_ms, std::function<void(int64_t)> sleep_ms);
  // The program's pacer: the steady clock, sleeping in short slices.
  static MusicBrainzPacer& Shared();

  // Waits until the spacing since the previous request's start has passed, then counts a request
  // as started now. False, counting nothing, when `stop` comes true while waiting.
  bool Turn(const std::function<bool()>& stop);
  // Waits `ms`; false when `stop` comes true first.
  bool Wait(int64_t ms, const std::function<bool()>& stop);

 private:
  std::function<int64_t()> now_ms_;
  std::function<void(int64_t)> sleep_ms_;
  std::mutex mutex_;
  bool started_ = false;
  int64_t last_ms_ = 0;
};

enum class MusicBrainzStatus {
  kOk,
  kNotFound,   // 404: the service has no such thing
  kBusy,       // 503 after every retry
  kFailed,     // no answer, or another error status (FetchFailure says which)
  kMalformed,  // the answer is no JSON the service sends
  kStopped,    // `stop` or the client's abort ended it
};

struct MusicBrainzConnection {
  std::string base = kDefaultMusicBrainzUrl;
  std::string email;  // the contact in the User-Agent, when it is an address
  TProxyRecord proxy;
};

struct MusicBrainzSearchRequest {
  MusicBrainzConnection connection;
  std::string words;
  bool artist = true;
  bool album = true;
  bool tracks = false;
  bool rest = false;
  bool limited = true;
  size_t limit = 1000;
};

struct MusicBrainzSearchOutcome {
  TArrayFreeDBrecord discs;  // one per medium, in the service's order
  bool failed = false;       // the first page could not be had
  std::string message;       // why it failed, or (with discs) why a later page is missing
  int pages = 0;
  bool stopped = false;
  bool cut = false;
};

struct MusicBrainzIdentifyOutcome {
  TArrayFreeDBrecord discs;  // exact matches first, then near ones; titles end with " [exact]" or " [near]"
  bool exact = false;        // the disc ID was known
  bool failed = false;
  std::string message;
};

class MusicBrainzService {
 public:
  // `client` and `pacer` must outlive this.
  MusicBrainzService(HttpClient& client, MusicBrainzPacer& pacer = MusicBrainzPacer::Shared());

  // One paced GET of `url` with the retries of a 503; *body only with kOk. `stop` may be empty.
  MusicBrainzStatus Get(const MusicBrainzConnection& connection, const std::string& url, std::string* body,
                        const std::function<bool()>& stop);
  // The message of the last request that did not end kOk (naming the service's host).
  std::string LastMessage() const { return last_message_; }

  // Pages of kMusicBrainzPageSize until the count is reached, a page adds nothing, the limit,
  // `stop` (asked before each page after the first) or kMusicBrainzMaxPages.
  MusicBrainzSearchOutcome Search(const MusicBrainzSearchRequest& request, const std::function<bool()>& stop,
                                  const std::function<void(const GnudbSearchProgress&)>& progress);
  MusicBrainzStatus ReadRelease(const MusicBrainzConnection& connection, const std::string& mbid,
                                MusicBrainzRelease* release);
  // The TOC lookup: the media of the releases returned, exact ones (those holding the disc ID)
  // first, then the near ones (the media of as many tracks as the TOC, or every medium of a
  // release with none such).
  MusicBrainzIdentifyOutcome Identify(const MusicBrainzConnection& connection, const DiscToc& toc);

 private:
  void NoteFailure(MusicBrainzStatus status, const MusicBrainzConnection& connection);

  HttpClient& client_;
  MusicBrainzPacer& pacer_;
  std::string last_message_;
};

// The messages of a request that did not end kOk.
std::string MusicBrainzStatusMessage(MusicBrainzStatus status, FetchFailure failure, std::string_view base);

// Record reads of medium keys: the release is read (the last one kept for its other media) and
// the medium made a record. Any other category or disc ID is no record here.
class MusicBrainzRecordSource : public RecordSource {
 public:
  MusicBrainzRecordSource(HttpClient& client, std::function<MusicBrainzConnection()> connection,
                          MusicBrainzPacer& pacer = MusicBrainzPacer::Shared());

  // With `show_error_box`, a failed read (not the service's 404, not while the client is
  // aborted) shows its message.
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

  // Whether the last read failed for want of an answer, and the message.
  bool LastUnreachable() const { return last_unreachable_; }
  std::string LastMessage() const { return service_.LastMessage(); }

 private:
  HttpClient& client_;
  std::function<MusicBrainzConnection()> connection_;
  MusicBrainzService service_;
  std::string cached_id_;
  std::string cached_base_;
  MusicBrainzRelease cached_;
  bool last_unreachable_ = false;
};

// The rows of a list that mixes sources (an identify that fell back on MusicBrainz): category
// "musicbrainz" is read from `musicbrainz`, every other from `other`.
class MusicBrainzRouter : public RecordSource {
 public:
  MusicBrainzRouter(std::unique_ptr<RecordSource> other, std::unique_ptr<RecordSource> musicbrainz)
      : other_(std::move(other)), musicbrainz_(std::move(musicbrainz)) {}
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override {
    return (category == kMusicBrainzCategory ? *musicbrainz_ : *other_)
        .ReadRecord(category, disc_id, show_error_box, lines);
  }

 private:
  std::unique_ptr<RecordSource> other_;
  std::unique_ptr<RecordSource> musicbrainz_;
};

}  // namespace melvaro
