// The gnudb web site: a word search whose results pages list category, disc ID and title, and a
// page per record, read without any registration.
//
//   search        <base>/search/<words>?page=N        N from 0; the words joined by "+", every
//                                                       byte but letters, digits and "-._~" as %XX
//   a record      <base>/gnudb/<category>/<disc id>   the XMCD text, plain or inside <pre>
//   a disc's page <base>/cd/<two letters><disc id>    the page for people ("Freedb Page")
//
// Every request goes to the configured base: addresses named in a page are read for their
// category and disc ID, never asked. Requests carry the User-Agent kGnudbUserAgent and go one at a
// time through the program's one HTTP client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/proxy_record.h"
#include "records/disc_record.h"
#include "records/disc_toc.h"
#include "records/record_source.h"
#include "web/http_client.h"

namespace melvaro {

// The site's address, the default online source.
inline constexpr char kDefaultGnudbUrl[] = "https://gnudb.org";
// How this program names itself to the site.
inline constexpr char kGnudbUserAgent[] = "Melvaro/1.2.0.0";
// A search reads at most this many results pages.
inline constexpr int kGnudbMaxPages = 200;

// `url` without its trailing slashes.
std::string GnudbBase(std::string_view url);

// The words as one path segment: split at blanks, joined by "+", every byte but ASCII letters,
// digits and "-._~" written %XX (upper-case hex).
std::string GnudbEscapeWords(std::string_view words);

std::string GnudbSearchUrl(std::string_view base, std::string_view words, int page);
std::string GnudbRecordUrl(std::string_view base, std::string_view category, std::string_view disc_id);
// The disc's page for people: the category's first two letters, then the disc ID.
std::string GnudbDiscPage(std::string_view base, std::string_view category, std::string_view disc_id);

// The standard category whose first two letters are `letters` (either case); empty when none.
std::string GnudbCategoryOf(std::string_view letters);

// One results page read.
struct GnudbResultsPage {
  int64_t Total = -1;  // the "N albums found" the page claims; -1 when it says none
  // Category, DiscID, Title (UTF-8, entities decoded), Year and Length (seconds) of each listed
  // disc with a category and disc ID, in page order; Link is the disc's page on `base`.
  TArrayFreeDBrecord Discs;
  std::vector<int> LinkedPages;  // the page numbers its "page=" links name
};

// Reads a results page. `content_type` is the answer's header (its charset, else the page's
// own charset, says UTF-8 or Latin-1; with none each title is UTF-8 when valid, else Latin-1).
GnudbResultsPage ParseGnudbResultsPage(std::string_view page, std::string_view content_type, std::string_view base);

// HTML text to UTF-8 bytes: tags dropped, entities (&amp; &#233; &#xE9; ...) decoded. `latin1`:
// the bytes are Latin-1 and become UTF-8.
std::string GnudbPlainText(std::string_view html, bool latin1);

// The record text of a record page: the page itself, or when it holds a <pre> the text inside it
// with its entities decoded. Empty when the text holds no "DISCID=" (not a record).
std::string GnudbRecordText(std::string_view page);

// The rows a search keeps: with only Artist and/or Album checked, those whose listed "artist /
// title" holds every word in the checked part (letter case alike, beyond ASCII too, and accents
// alike unless `exact_accents`: "bjork" keeps "Björk"); otherwise all.
bool GnudbRowMatches(std::string_view title, std::string_view words, bool artist, bool album, bool tracks, bool rest,
                     bool exact_accents);

struct GnudbSearchRequest {
  std::string base;
  std::string words;
  bool artist = true;
  bool album = true;
  bool tracks = false;
  bool rest = false;
  bool limited = true;  // list at most `limit` discs
  size_t limit = 1000;
  TProxyRecord proxy;
  bool exact_accents = false;  // GnudbRowMatches
};

struct GnudbSearchProgress {
  int page = 0;        // the page just read, counted from 1
  size_t listed = 0;   // the discs listed so far
  int64_t total = -1;  // the total the site claims, when believed; -1 otherwise
};

// "Page 3 ... 150 of 3486 discs", or without " of N" when the total is not believed.
std::string GnudbProgressText(const GnudbSearchProgress& progress);

struct GnudbSearchOutcome {
  TArrayFreeDBrecord discs;
  bool failed = false;  // the first page could not be read
  FetchFailure failure = FetchFailure::kNone;
  int pages = 0;         // the pages read
  bool stopped = false;  // `stop` ended the paging
  bool cut = false;      // the limit ended it
  std::string notice;    // a later page could not be read: the list holds the pages before it
};

// Reads the results pages one after another until the last one (no link onward, or a page that
// adds no new disc; page 1 is asked for whenever page 0 listed discs and did not list them all),
// the limit, `stop` (asked before each page after the first) or kGnudbMaxPages. `progress` (may
// be empty) hears of each page read.
GnudbSearchOutcome SearchGnudb(HttpClient& client, const GnudbSearchRequest& request, const std::function<bool()>& stop,
                               const std::function<void(const GnudbSearchProgress&)>& progress);

// The connection error text, naming the site's host.
std::string GnudbConnectionErrorMessage(std::string_view base);
// The message of a failed fetch from the site: what went wrong when the user can act on it
// (FetchFailureText), otherwise GnudbConnectionErrorMessage.
std::string GnudbFetchErrorMessage(FetchFailure failure, std::string_view base);

// Record reads from the site.
class GnudbRecordSource : public RecordSource {
 public:
  // `client` must outlive this. `proxy` and `base` are called at every read for the settings in
  // force.
  GnudbRecordSource(HttpClient& client, std::function<TProxyRecord()> proxy, std::function<std::string()> base);

  // True with the record's lines when the page holds a record (GnudbRecordText); false with
  // *lines empty otherwise. With `show_error_box`, a failed fetch (not the site's 404, not a page
  // without a record, not while the client is aborted) shows GnudbFetchErrorMessage.
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

  // Whether the last read failed for want of an answer (anything but a 404 or a page that was no
  // record), and why.
  bool LastUnreachable() const { return last_unreachable_; }
  FetchFailure LastFailure() const { return last_failure_; }
  std::string LastBase() const { return last_base_; }

 private:
  HttpClient& client_;
  std::function<TProxyRecord()> proxy_;
  std::function<std::string()> base_;
  bool last_unreachable_ = false;
  FetchFailure last_failure_ = FetchFailure::kNone;
  std::string last_base_;
};

// Whether a record read with GetDiscInfo is the disc of `toc`: as many tracks, every track's start
// and the disc's length within 75 frames.
bool RecordMatchesToc(const TFreeDBrecord& record, const DiscToc& toc);

// Identifies the disc of `toc` by its disc ID: reads its record in each of the standard
// categories and keeps those that match the TOC (Category, DiscID, Title). A record that does not
// convert is passed over.
TArrayFreeDBrecord IdentifyByRecords(RecordSource& source, const DiscToc& toc);

}  // namespace melvaro
