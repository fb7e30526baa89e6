#include "web/musicbrainz.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>

#include "core/message_boxes.h"
#include "core/program_info.h"
#include "core/text.h"
#include "records/disc_drive.h"
#include "records/disc_info.h"
#include "web/cddb_client.h"
#include "web/curl_library.h"

namespace melvaro {
namespace {

using Json = nlohmann::json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON of `text`; a discarded value when it is none (never throws).
Json ParseJson(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

std::string StringOf(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A whole number within ±2^53, or `fallback` when the value is none.
int64_t NumberValue(const Json& json, int64_t fallback) {
  const Json* found = &json;
  constexpr double kLimit = 9007199254740992.0;
  if (found->is_number_unsigned()) {
    const uint64_t value = found->get<uint64_t>();
    return value > static_cast<uint64_t>(kLimit) ? fallback : static_cast<int64_t>(value);
  }
  if (found->is_number_integer()) {
    const int64_t value = found->get<int64_t>();
    return value > static_cast<int64_t>(kLimit) || value < -static_cast<int64_t>(kLimit) ? fallback : value;
  }
  if (found->is_number_float()) {
    const double value = found->get<double>();
    return value == value && value < kLimit && value > -kLimit ? static_cast<int64_t>(value) : fallback;
  }
  return fallback;
}

int64_t NumberOf(const Json& object, const char* key, int64_t fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  return found == object.end() ? fallback : NumberValue(*found, fallback);
}

const Json& ArrayOf(const Json& object, const char* key) {
  static const Json kEmpty = Json::array();
  if (!object.is_object()) return kEmpty;
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : kEmpty;
}

// Each name followed by its join phrase.
std::string JoinArtistCredit(const Json& credit) {
  std::string out;
  if (!credit.is_array()) return out;
  for (const Json& part : credit) {
    out += StringOf(part, "name");
    out += StringOf(part, "joinphrase");
  }
  return out;
}

// Control characters (line breaks above all) would break a record's lines.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(TrimBlanks(out));
}

MusicBrainzMedium ParseMedium(const Json& medium, size_t place) {
  MusicBrainzMedium out;
  const int64_t position = NumberOf(medium, "position", 0);
  out.position = position > 0 && position < 100000 ? static_cast<int>(position) : static_cast<int>(place + 1);
  out.format = StringOf(medium, "format");
  const int64_t count = NumberOf(medium, "track-count", 0);
  out.track_count = count > 0 && count < 100000 ? static_cast<int>(count) : 0;
  for (const Json& disc : ArrayOf(medium, "discs")) {
    MusicBrainzDisc toc;
    toc.id = StringOf(disc, "id");
    toc.sectors = NumberOf(disc, "sectors", 0);
    for (const Json& offset : ArrayOf(disc, "offsets")) {
      toc.offsets.push_back(NumberValue(offset, -1));
    }
    out.discs.push_back(std::move(toc));
  }
  for (const Json& track : ArrayOf(medium, "tracks")) {
    MusicBrainzTrack entry;
    entry.title = StringOf(track, "title");
    if (entry.title.empty() && track.is_object()) {
      const auto recording = track.find("recording");
      if (recording != track.end()) entry.title = StringOf(*recording, "title");
    }
    entry.artist =
        JoinArtistCredit(track.is_object() && track.contains("artist-credit") ? track["artist-credit"] : Json());
    const int64_t length = NumberOf(track, "length", -1);
    entry.has_length = length >= 0;
    entry.length_ms = entry.has_length ? length : 0;
    out.tracks.push_back(std::move(entry));
  }
  if (out.track_count == 0) out.track_count = static_cast<int>(std::min<size_t>(out.tracks.size(), 99999));
  return out;
}

bool ParseRelease(const Json& json, MusicBrainzRelease* release) {
  if (!json.is_object()) return false;
  MusicBrainzRelease out;
  out.id = StringOf(json, "id");
  if (!IsMusicBrainzId(out.id)) return false;
  out.score = static_cast<int>(std::clamp<int64_t>(NumberOf(json, "score", -1), -1, 100));
  out.title = StringOf(json, "title");
  out.artist = JoinArtistCredit(json.contains("artist-credit") ? json["artist-credit"] : Json());
  out.date = StringOf(json, "date");
  out.country = StringOf(json, "country");
  size_t place = 0;
  for (const Json& medium : ArrayOf(json, "media")) out.media.push_back(ParseMedium(medium, place++));
  *release = std::move(out);
  return true;
}

// The frame offsets and lead-out of a medium: from its disc TOC when one fits its tracks, else
// from the track lengths. False when a track has no length (the offsets are then estimates).
bool MediumToc(const MusicBrainzMedium& medium, DiscToc* toc) {
  for (const MusicBrainzDisc& disc : medium.discs) {
    if (disc.offsets.size() != medium.tracks.size() || disc.offsets.empty()) continue;
    DiscToc candidate;
    int64_t previous = -1;
    bool rising = true;
    for (int64_t offset : disc.offsets) {
      rising = rising && offset > previous && offset < (int64_t{1} << 30);
      previous = offset;
      candidate.Offsets.push_back(static_cast<int32_t>(std::max<int64_t>(offset, 0)));
    }
    if (!rising || disc.sectors <= previous || disc.sectors >= (int64_t{1} << 30)) continue;
    candidate.LeadOut = static_cast<int32_t>(disc.sectors);
    *toc = std::move(candidate);
    return true;
  }
  toc->Offsets.clear();
  bool complete = true;
  int64_t at = 150;
  for (const MusicBrainzTrack& track : medium.tracks) {
    toc->Offsets.push_back(static_cast<int32_t>(at));
    complete = complete && track.has_length;
    // A length in milliseconds, to the nearest frame; capped far beyond any disc.
    const int64_t frames = (std::min<int64_t>(track.length_ms, int64_t{1} << 32) * kFramesPerSecond + 500) / 1000;
    at = std::min<int64_t>(at + frames, int64_t{1} << 30);
  }
  toc->LeadOut = static_cast<int32_t>(at);
  return complete;
}

std::string DiscTitle(const MusicBrainzRelease& release, size_t index) {
  std::string title = OneLine(release.artist) + " / " + OneLine(release.title);
  if (release.media.size() > 1) title += " (Disc " + std::to_string(release.media[index].position) + ")";
  return title;
}

std::string YearOf(std::string_view date) {
  if (date.size() < 4 || !std::all_of(date.begin(), date.begin() + 4, IsDigit)) return "";
  return std::string(date.substr(0, 4));
}

}  // namespace

std::string MusicBrainzBase(std::string_view url) {
  std::string base(TrimBlanks(url));
  if (base.empty()) return base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/";
}

std::string MusicBrainzSite(std::string_view base) {
  std::string site = MusicBrainzBase(base);
  if (site.size() >= 5 && site.compare(site.size() - 5, 5, "ws/2/") == 0) site.erase(site.size() - 5);
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

std::string MusicBrainzUserAgent(std::string_view email) {
  std::string user, host;
  const std::string address(TrimBlanks(email));
  const bool usable = SplitEmailAddress(address, &user, &host) &&
                      address.find_first_of("()\r\n\t ") == std::string::npos && IsValidUtf8(address);
  return std::string(kProgramName) + "/" + kProgramVersion + " ( " + (usable ? address : std::string(kHomePage)) + " )";
}

std::string MusicBrainzLuceneQuery(std::string_view words, bool artist, bool album, bool tracks, bool rest) {
  std::vector<const char*> fields;
  if (artist) fields.push_back("artist:");
  if (album) fields.push_back("release:");
  if (tracks) fields.push_back("recording:");
  if (rest || fields.empty()) fields.push_back("");
  std::string query;
  for (const std::string& word : SplitWords(words)) {
    std::string escaped;
    for (char c : word) {
      if (std::string_view("+-&|!(){}[]^\"~*?:\\/").find(c) != std::string_view::npos) escaped.push_back('\\');
      escaped.push_back(c);
    }
    if (!query.empty()) query += " AND ";
    if (fields.size() == 1) {
      query += fields[0] + escaped;
      continue;
    }
    query += '(';
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) query += " OR ";
      query += fields[i] + escaped;
    }
    query += ')';
  }
  return query;
}

std::string MusicBrainzSearchUrl(std::string_view base, bool recordings, std::string_view lucene, int offset) {
  return MusicBrainzBase(base) + (recordings ? "recording" : "release") + "?query=" + PercentEncode(lucene) +
         "&limit=" + std::to_string(kMusicBrainzPageSize) + "&offset=" + std::to_string(offset) + "&fmt=json";
}

std::string MusicBrainzReleaseUrl(std::string_view base, std::string_view mbid) {
  return MusicBrainzBase(base) + "release/" + PercentEncode(mbid) + "?inc=recordings+artist-credits+discids&fmt=json";
}

std::string MusicBrainzTocUrl(std::string_view base, std::string_view mb_disc_id, const DiscToc& toc) {
  std::string url = MusicBrainzBase(base) + "discid/" + PercentEncode(mb_disc_id) +
                    "?toc=" + std::to_string(toc.FirstTrack) + "+" + std::to_string(toc.LastTrack()) + "+" +
                    std::to_string(toc.LeadOut);
  for (int32_t offset : toc.Offsets) url += "+" + std::to_string(offset);
  return url + "&cdstubs=no&inc=recordings+artist-credits&fmt=json";
}

std::string MusicBrainzReleasePage(std::string_view base, std::string_view mbid) {
  return MusicBrainzSite(base) + "/release/" + PercentEncode(mbid);
}

bool IsMusicBrainzId(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !(IsDigit(c) || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string MusicBrainzMediumKey(std::string_view mbid, int position) {
  return std::string(mbid) + ":" + std::to_string(position);
}

bool SplitMusicBrainzMediumKey(std::string_view key, std::string* mbid, int* position) {
  const size_t colon = key.find(':');
  if (colon != 36 || !IsMusicBrainzId(key.substr(0, 36))) return false;
  const std::string_view number = key.substr(37);
  if (number.empty() || number.size() > 5 || number[0] == '0' || !std::all_of(number.begin(), number.end(), IsDigit))
    return false;
  *mbid = std::string(key.substr(0, 36));
  *position = std::atoi(std::string(number).c_str());
  return true;
}

bool ParseMusicBrainzRelease(std::string_view json, MusicBrainzRelease* release) {
  return ParseRelease(ParseJson(json), release);
}

bool ParseMusicBrainzSearchPage(std::string_view json, bool recordings, MusicBrainzSearchPage* page) {
  const Json parsed = ParseJson(json);
  if (!parsed.is_object()) return false;
  MusicBrainzSearchPage out;
  out.count = NumberOf(parsed, "count", -1);
  out.offset = NumberOf(parsed, "offset", 0);
  const Json& entries = ArrayOf(parsed, recordings ? "recordings" : "releases");
  out.entries = static_cast<int64_t>(entries.size());
  for (const Json& entry : entries) {
    if (!recordings) {
      MusicBrainzRelease release;
      if (ParseRelease(entry, &release)) out.releases.push_back(std::move(release));
      continue;
    }
    // A recording's releases often lack an artist credit of their own: the recording's stands in.
    const std::string recording_artist =
        JoinArtistCredit(entry.is_object() && entry.contains("artist-credit") ? entry["artist-credit"] : Json());
    for (const Json& listed : ArrayOf(entry, "releases")) {
      MusicBrainzRelease release;
      if (!ParseRelease(listed, &release)) continue;
      if (release.artist.empty()) release.artist = recording_artist;
      if (release.score < 0)
        release.score = static_cast<int>(std::clamp<int64_t>(NumberOf(entry, "score", -1), -1, 100));
      out.releases.push_back(std::move(release));
    }
  }
  *page = std::move(out);
  return true;
}

bool ParseMusicBrainzTocAnswer(std::string_view json, MusicBrainzTocAnswer* answer) {
  const Json parsed = ParseJson(json);
  if (!parsed.is_object()) return false;
  MusicBrainzTocAnswer out;
  // The disc itself answers an exact hit; a loose match answers a list with its count.
  out.exact = parsed.contains("id") && parsed.contains("offsets");
  if (!out.exact && !parsed.contains("releases")) return false;
  for (const Json& listed : ArrayOf(parsed, "releases")) {
    MusicBrainzRelease release;
    if (ParseRelease(listed, &release)) out.releases.push_back(std::move(release));
  }
  *answer = std::move(out);
  return true;
}

std::vector<std::string> MusicBrainzRecordLines(const MusicBrainzRelease& release, size_t index) {
  if (index >= release.media.size() || release.media[index].tracks.empty() || release.media[index].tracks.size() > 99) {
    return {};
  }
  const MusicBrainzMedium& medium = release.media[index];
  DiscToc toc;
  const bool complete = MediumToc(medium, &toc);
  std::vector<std::string> lines{"# xmcd", "#", "# Track frame offsets:"};
  for (int32_t offset : toc.Offsets) lines.push_back("#\t" + std::to_string(offset));
  lines.push_back("#");
  lines.push_back("# Disc length: " + std::to_string(toc.Seconds()) + " seconds");
  if (!complete) {
    std::string missing;
    for (size_t i = 0; i < medium.tracks.size(); ++i) {
      if (medium.tracks[i].has_length) continue;
      missing += (missing.empty() ? "" : ", ") + std::to_string(i + 1);
    }
    lines.push_back(std::string(kOffsetsUnknownMark) + " MusicBrainz gives no duration for track " + missing +
                    ", so the times from there on are estimates");
  }
  lines.push_back("#");
  lines.push_back("# Revision: 0");
  lines.push_back(std::string("# Processed by: ") + kProgramNameAndVersion);
  lines.push_back("#");
  lines.push_back("DISCID=" + FreedbDiscId(toc));
  lines.push_back("DTITLE=" + DiscTitle(release, index));
  lines.push_back("DYEAR=" + YearOf(release.date));
  lines.push_back("DGENRE=" + OneLine(medium.format));
  for (size_t i = 0; i < medium.tracks.size(); ++i) {
    const MusicBrainzTrack& track = medium.tracks[i];
    std::string title = OneLine(track.title);
    const std::string artist = OneLine(track.artist);
    if (!artist.empty() && artist != OneLine(release.artist)) title = artist + " / " + title;
    lines.push_back("TTITLE" + std::to_string(i) + "=" + title);
  }
  lines.push_back("EXTD=MusicBrainz release " + release.id + ", medium " + std::to_string(medium.position) +
                  (release.country.empty() ? "" : ", " + OneLine(release.country)));
  for (size_t i = 0; i < medium.tracks.size(); ++i) lines.push_back("EXTT" + std::to_string(i) + "=");
  lines.push_back("PLAYORDER=");
  return lines;
}

TFreeDBrecord MusicBrainzRow(const MusicBrainzRelease& release, size_t index, std::string_view base) {
  TFreeDBrecord row;
  row.Category = kMusicBrainzCategory;
  row.DiscID = MusicBrainzMediumKey(release.id, release.media[index].position);
  row.Title = DiscTitle(release, index);
  row.Year = YearOf(release.date);
  row.Link = MusicBrainzReleasePage(base, release.id);
  return row;
}

MusicBrainzPacer::MusicBrainzPacer(std::function<int64_t()> now_ms, std::function<void(int64_t)> sleep_ms)
    : now_ms_(std::move(now_ms)), sleep_ms_(std::move(sleep_ms)) {}

MusicBrainzPacer& MusicBrainzPacer::Shared() {
  static MusicBrainzPacer pacer(
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      },
      [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  return pacer;
}

bool MusicBrainzPacer::Wait(int64_t ms, const std::function<bool()>& stop) {
  const int64_t until = now_ms_() + ms;
  for (int64_t now = now_ms_(); now < until; now = now_ms_()) {
    if (stop && stop()) return false;
    sleep_ms_(std::min<int64_t>(until - now, 100));  // short slices, so that a stop is heard soon
  }
  return !(stop && stop());
}

bool MusicBrainzPacer::Turn(const std::function<bool()>& stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) {
    const int64_t due = last_ms_ + kMusicBrainzSpacingMs;
    const int64_t now = now_ms_();
    if (now < due && !Wait(due - now, stop)) return false;
  }
  if (stop && stop()) return false;
  started_ = true;
  last_ms_ = now_ms_();
  return true;
}

std::string MusicBrainzStatusMessage(MusicBrainzStatus status, FetchFailure failure, std::string_view base) {
  const std::string host = UrlServer(MusicBrainzBase(base));
  switch (status) {
    case MusicBrainzStatus::kOk:
    case MusicBrainzStatus::kStopped:
      return "";
    case MusicBrainzStatus::kNotFound:
      return host + " has no such release.";
    case MusicBrainzStatus::kBusy:
      return "MusicBrainz (" + host + ") is busy: it asked to slow down " + std::to_string(kMusicBrainzRetries + 1) +
             " times in a row (HTTP 503). Please try again in a while.";
    case MusicBrainzStatus::kMalformed:
      return "MusicBrainz (" + host + ") sent an answer that could not be read.";
    case MusicBrainzStatus::kFailed:
      break;
  }
  if (CurlLoadFailed()) return CurlLoadError();
  const std::string text = FetchFailureText(failure);
  return text.empty() ? GnudbConnectionErrorMessage(MusicBrainzSite(base)) : text;
}

MusicBrainzService::MusicBrainzService(HttpClient& client, MusicBrainzPacer& pacer) : client_(client), pacer_(pacer) {}

void MusicBrainzService::NoteFailure(MusicBrainzStatus status, const MusicBrainzConnection& connection) {
  last_message_ = MusicBrainzStatusMessage(status, client_.LastFailure(), connection.base);
}

MusicBrainzStatus MusicBrainzService::Get(const MusicBrainzConnection& connection, const std::string& url,
                                          std::string* body, const std::function<bool()>& stop) {
  last_message_.clear();
  auto stopped = [&] { return client_.Aborted() || (stop && stop()); };
  FetchExtras extras;
  extras.user_agent = MusicBrainzUserAgent(connection.email);
  extras.max_page_bytes = kMusicBrainzMaxAnswerBytes;
  for (int attempt = 0;; ++attempt) {
    if (!pacer_.Turn(stopped)) return MusicBrainzStatus::kStopped;
    std::string page;
    if (HttpGetPage(url, client_, connection.proxy, &page, &extras)) {
      *body = std::move(page);
      return MusicBrainzStatus::kOk;
    }
    if (client_.Aborted()) return MusicBrainzStatus::kStopped;
    const int status = client_.LastStatus();
    if (status == 404) {
      NoteFailure(MusicBrainzStatus::kNotFound, connection);
      return MusicBrainzStatus::kNotFound;
    }
    if (status != 503) {
      NoteFailure(MusicBrainzStatus::kFailed, connection);
      return MusicBrainzStatus::kFailed;
    }
    if (attempt == kMusicBrainzRetries) {
      NoteFailure(MusicBrainzStatus::kBusy, connection);
      return MusicBrainzStatus::kBusy;
    }
    // Slow down: 2, 4, 8 seconds before the next try.
    if (!pacer_.Wait(int64_t{2000} << attempt, stopped)) return MusicBrainzStatus::kStopped;
  }
}

MusicBrainzSearchOutcome MusicBrainzService::Search(const MusicBrainzSearchRequest& request,
                                                    const std::function<bool()>& stop,
                                                    const std::function<void(const GnudbSearchProgress&)>& progress) {
  MusicBrainzSearchOutcome outcome;
  const std::string lucene =
      MusicBrainzLuceneQuery(request.words, request.artist, request.album, request.tracks, request.rest);
  if (lucene.empty()) return outcome;
  if (request.limited && request.limit == 0) {
    outcome.cut = true;
    return outcome;
  }
  std::set<std::string> seen;  // medium keys listed
  int64_t offset = 0;
  for (int page = 0; page < kMusicBrainzMaxPages; ++page) {
    if (page > 0 && stop && stop()) {
      outcome.stopped = true;
      break;
    }
    std::string body;
    const MusicBrainzStatus status =
        Get(request.connection,
            MusicBrainzSearchUrl(request.connection.base, request.tracks, lucene, static_cast<int>(offset)), &body,
            page > 0 ? stop : nullptr);
    MusicBrainzSearchPage parsed;
    const bool read = status == MusicBrainzStatus::kOk && ParseMusicBrainzSearchPage(body, request.tracks, &parsed);
    if (!read) {
      if (status == MusicBrainzStatus::kStopped) {
        outcome.stopped = true;
        if (page == 0) outcome.failed = !client_.Aborted();
        break;
      }
      const std::string why =
          status == MusicBrainzStatus::kOk
              ? MusicBrainzStatusMessage(MusicBrainzStatus::kMalformed, FetchFailure::kNone, request.connection.base)
              : last_message_;
      if (page == 0) {
        outcome.failed = true;
        outcome.message = why;
        return outcome;
      }
      outcome.message = "Page " + std::to_string(page + 1) +
                        " of the results could not be read: the list holds the discs of the pages before it. " + why;
      break;
    }
    ++outcome.pages;
    size_t added = 0;
    for (const MusicBrainzRelease& release : parsed.releases) {
      for (size_t m = 0; m < release.media.size() && !outcome.cut; ++m) {
        TFreeDBrecord row = MusicBrainzRow(release, m, request.connection.base);
        if (!seen.insert(row.DiscID).second) continue;
        ++added;
        outcome.discs.push_back(std::move(row));
        outcome.cut = request.limited && outcome.discs.size() >= request.limit;
      }
      if (outcome.cut) break;
    }
    offset += parsed.entries;
    if (progress) {
      progress(GnudbSearchProgress{page + 1, outcome.discs.size(), -1});
    }
    // Recordings of one album repeat its release: a page of them may add no row and still not be
    // the last.
    if (outcome.cut || parsed.entries == 0 || (added == 0 && !request.tracks) ||
        (parsed.count >= 0 && offset >= parsed.count)) {
      break;
    }
  }
  return outcome;
}

MusicBrainzStatus MusicBrainzService::ReadRelease(const MusicBrainzConnection& connection, const std::string& mbid,
                                                  MusicBrainzRelease* release) {
  if (!IsMusicBrainzId(mbid)) return MusicBrainzStatus::kNotFound;
  std::string body;
  const MusicBrainzStatus status = Get(connection, MusicBrainzReleaseUrl(connection.base, mbid), &body, nullptr);
  if (status != MusicBrainzStatus::kOk) return status;
  if (!ParseMusicBrainzRelease(body, release) || release->id != mbid) {
    NoteFailure(MusicBrainzStatus::kMalformed, connection);
    return MusicBrainzStatus::kMalformed;
  }
  return MusicBrainzStatus::kOk;
}

MusicBrainzIdentifyOutcome MusicBrainzService::Identify(const MusicBrainzConnection& connection, const DiscToc& toc) {
  MusicBrainzIdentifyOutcome outcome;
  const std::string disc_id = MusicBrainzDiscId(toc);
  if (disc_id.empty()) {
    outcome.failed = true;
    outcome.message = "The table of contents has no MusicBrainz disc ID (libdiscid refused it or is missing).";
    return outcome;
  }
  std::string body;
  const MusicBrainzStatus status = Get(connection, MusicBrainzTocUrl(connection.base, disc_id, toc), &body, nullptr);
  if (status == MusicBrainzStatus::kNotFound) return outcome;  // neither the disc ID nor the TOC is known
  MusicBrainzTocAnswer answer;
  if (status != MusicBrainzStatus::kOk || !ParseMusicBrainzTocAnswer(body, &answer)) {
    outcome.failed = true;
    outcome.message = status == MusicBrainzStatus::kOk ? MusicBrainzStatusMessage(MusicBrainzStatus::kMalformed,
                                                                                  FetchFailure::kNone, connection.base)
                                                       : last_message_;
    return outcome;
  }
  TArrayFreeDBrecord near;
  for (const MusicBrainzRelease& release : answer.releases) {
    std::vector<size_t> holding, fitting, all;
    for (size_t m = 0; m < release.media.size(); ++m) {
      const MusicBrainzMedium& medium = release.media[m];
      all.push_back(m);
      if (std::any_of(medium.discs.begin(), medium.discs.end(),
                      [&](const MusicBrainzDisc& disc) { return disc.id == disc_id; })) {
        holding.push_back(m);
      }
      if (static_cast<size_t>(medium.track_count) == toc.Offsets.size()) fitting.push_back(m);
    }
    // An exact answer whose media do not list their discs: those of the TOC's track count hold it.
    if (answer.exact && holding.empty()) holding = fitting;
    for (size_t m : holding) {
      TFreeDBrecord row = MusicBrainzRow(release, m, connection.base);
      row.Title += " [exact]";
      outcome.discs.push_back(std::move(row));
    }
    if (!holding.empty()) continue;
    for (size_t m : fitting.empty() ? all : fitting) {
      TFreeDBrecord row = MusicBrainzRow(release, m, connection.base);
      row.Title += " [near]";
      near.push_back(std::move(row));
    }
  }
  outcome.exact = answer.exact;
  for (TFreeDBrecord& row : near) outcome.discs.push_back(std::move(row));
  return outcome;
}

MusicBrainzRecordSource::MusicBrainzRecordSource(HttpClient& client, std::function<MusicBrainzConnection()> connection,
                                                 MusicBrainzPacer& pacer)
    : client_(client), connection_(std::move(connection)), service_(client, pacer) {}

bool MusicBrainzRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                                         std::vector<std::string>* lines) {
  lines->clear();
  last_unreachable_ = false;
  std::string mbid;
  int position = 0;
  if (category != kMusicBrainzCategory || !SplitMusicBrainzMediumKey(disc_id, &mbid, &position)) return false;
  const MusicBrainzConnection connection = connection_();
  if (mbid != cached_id_ || connection.base != cached_base_) {
    MusicBrainzRelease release;
    const MusicBrainzStatus status = service_.ReadRelease(connection, mbid, &release);
    if (status != MusicBrainzStatus::kOk) {
      last_unreachable_ = status != MusicBrainzStatus::kNotFound;
      if (show_error_box && last_unreachable_ && status != MusicBrainzStatus::kStopped && !client_.Aborted()) {
        ShowError(service_.LastMessage());
      }
      return false;
    }
    cached_ = std::move(release);
    cached_id_ = mbid;
    cached_base_ = connection.base;
  }
  for (size_t m = 0; m < cached_.media.size(); ++m) {
    if (cached_.media[m].position == position) {
      *lines = MusicBrainzRecordLines(cached_, m);
      return !lines->empty();
    }
  }
  return false;
}

}  // namespace melvaro
