/*
 * Runs one disc search and gathers its matches, failure, notice and timing in a single outcome.
 * One source is used per call, tried in the order local index, MusicBrainz, gnudb, plain result
 * page, so the earlier flag wins when several are set. The timer brackets whichever path runs,
 * including the parsing of what was fetched.
 */
#include "ui/disc_search.h"

#include "web/http_client.h"
#include "web/search_results_parser.h"

namespace melvaro {

DiscSearchOutcome SearchDiscs(const DiscSearchRequest& request, const LocalSearchSettings& settings,
                              MemoryIndex& memory, HttpClient* client, const std::atomic<bool>* abort) {
  DiscSearchOutcome outcome;
  TimerStart(outcome.timer);
  if (request.local) {
    std::vector<std::string> skipped;
    if (request.lean_results) {
      skipped = SearchLocalIndex(request.local_path, request.words, request.artist, request.album, settings, memory,
                                 &outcome.local_results, &outcome.discs_scanned, abort);
    } else {
      skipped = SearchLocalIndex(request.local_path, request.words, request.artist, request.album, settings, memory,
                                 &outcome.results, &outcome.discs_scanned, abort);
    }
    outcome.notice = IndexNotHeldMessage(memory.TakeNotHeld());
    const std::string left_out = IndexSkippedMessage(skipped);
    // The line break goes in only when both messages exist, so a lone message neither starts nor
    // ends with a blank line.
    if (!left_out.empty()) outcome.notice += (outcome.notice.empty() ? "" : "\r\n") + left_out;
  } else if (request.musicbrainz && client != nullptr) {
    auto stop = [&request, abort] {
      return (request.stop_paging != nullptr && request.stop_paging->load()) || (abort != nullptr && abort->load());
    };
    MusicBrainzService service(*client);
    MusicBrainzSearchOutcome found = service.Search(request.musicbrainz_request, stop, request.progress);
    outcome.results = std::move(found.discs);
    outcome.failed = found.failed;
    if (found.failed) {
      // The service's own message wins; the general one is built from the client's last failure,
      // so no other fetch may run on this client in between.
      outcome.failure_message = found.message.empty()
                                    ? MusicBrainzStatusMessage(MusicBrainzStatus::kFailed, client->LastFailure(),
                                                               request.musicbrainz_request.connection.base)
                                    : found.message;
    } else {
      outcome.notice = std::move(found.message);
    }
  } else if (request.gnudb && client != nullptr) {
    auto stop = [&request, abort] {
      return (request.stop_paging != nullptr && request.stop_paging->load()) || (abort != nullptr && abort->load());
    };
    GnudbSearchOutcome found = SearchGnudb(*client, request.gnudb_request, stop, request.progress);
    outcome.results = std::move(found.discs);
    outcome.failed = found.failed;
    if (found.failed) outcome.failure_message = GnudbFetchErrorMessage(found.failure, request.gnudb_request.base);
    outcome.notice = std::move(found.notice);
  } else {
    std::string page;
    // A null client also ends up here when MusicBrainz or gnudb was asked for, because both
    // branches require one; the test then stops before any fetch and the outcome is marked failed.
    if (client != nullptr && HttpGetPage(request.url, *client, request.proxy, &page)) {
      outcome.results = ParseSearchResults(page, request.site_base);
    } else {
      outcome.failed = true;
    }
  }
  TimerStop(outcome.timer);
  return outcome;
}

}  // namespace melvaro
