// One disc search, as both the window's search job and the command-line tool run it: the timer,
// and the local index search or the fetch and parse of the site's result page. Its status text is
// SearchSummaryText (ui/search_summary.h) of the outcome.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/proxy_record.h"
#include "core/timing.h"
#include "local/local_search.h"
#include "records/disc_record.h"
#include "web/gnudb_site.h"
#include "web/musicbrainz.h"

namespace melvaro {

class HttpClient;

struct DiscSearchRequest {
  bool local = false;
  // Local: the text as typed, the fields it is matched on and the database folder.
  std::string words;
  bool artist = false;
  bool album = false;
  std::string local_path;
  // Local: leave the matches as the search found them (DiscSearchOutcome::local_results) instead
  // of making a record of each, for a caller that only lists them.
  bool lean_results = false;
  // Online: the search address (BuildSearchUrl), the proxy and the site the result page links to.
  std::string url;
  TProxyRecord proxy;
  std::string site_base;
  // Online on the gnudb web site instead: its words, field boxes, limit, proxy and base; a set
  // `stop_paging` (ESC) or `abort` reads no further page, and `progress` hears of each page read.
  bool gnudb = false;
  GnudbSearchRequest gnudb_request;
  const std::atomic<bool>* stop_paging = nullptr;
  std::function<void(const GnudbSearchProgress&)> progress;
  // Online on the MusicBrainz web service instead, paged, stopped and reported as gnudb's.
  bool musicbrainz = false;
  MusicBrainzSearchRequest musicbrainz_request;
};

struct DiscSearchOutcome {
  TArrayFreeDBrecord results;   // in the order found
  LocalResults local_results;   // instead of `results` for a local search with lean_results
  bool failed = false;          // online: the site could not be reached (nothing was shown)
  std::string failure_message;  // gnudb, MusicBrainz: why, naming the site (shown instead of the FreeDB site's)
  int32_t discs_scanned = 0;    // local: the entries examined
  std::string notice;           // local: IndexNotHeldMessage when loading the index left files on disk,
                                // and on a line of its own IndexSkippedMessage for entries left out;
                                // gnudb: a later page that could not be read
  TTimerRecord timer;           // from before the search to after it

  size_t Count() const { return results.size() + local_results.size(); }
};

// Runs the search: locally SearchLocalIndex with `settings` and `memory` (which it may load or
// replace, as SearchLocalIndex says; `settings` are only read); online HttpGetPage through `client` (not used, and may
// be null, for a local search) and ParseSearchResults. Shows no message box. Runs on any thread; the caller keeps
// `settings`, `memory` and `client` to itself while it runs. `abort` ends a local search early (SearchLocalIndex). A
// local index folder that cannot be listed throws IndexUnreadable.
DiscSearchOutcome SearchDiscs(const DiscSearchRequest& request, const LocalSearchSettings& settings,
                              MemoryIndex& memory, HttpClient* client, const std::atomic<bool>* abort = nullptr);

}  // namespace melvaro
