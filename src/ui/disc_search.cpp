#include "ui/disc_search.h"

#include "web/http_client.h"
#include "web/search_results_parser.h"

namespace melvaro {

DiscSearchOutcome SearchDiscs(const DiscSearchRequest& request, const LocalSearchSettings& settings,
                              MemoryIndex& memory, HttpClient* client, const std::atomic<bool>* abort) {
  DiscSearchOutcome outcome;
  TimerStart(outcome.timer);
  if (request.local) {
    if (request.lean_results) {
      SearchLocalIndex(request.local_path, request.words, request.artist, request.album, settings, memory,
                       &outcome.local_results, &outcome.discs_scanned, abort);
    } else {
      SearchLocalIndex(request.local_path, request.words, request.artist, request.album, settings, memory,
                       &outcome.results, &outcome.discs_scanned, abort);
    }
    outcome.notice = IndexNotHeldMessage(memory.TakeNotHeld());
  } else {
    std::string page;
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
