// "Identify Disc in Drive": the disc in hand named from its table of contents, by a CDDB query,
// by the gnudb record pages that match it, by the TOC lookup of MusicBrainz (also when a CDDB
// server or the gnudb site finds nothing), or by its disc ID in every category; and the
// categories of a scan of all of them.
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/qt_wait.h"
#include "app/wait_cursor.h"
#include "core/message_boxes.h"
#include "records/disc_info.h"

namespace melvaro {

bool TForm1::ScanAllCategories(std::vector<std::string>* categories) {
  CddbReply reply;
  CddbOutcome outcome = CddbOutcome::kOk;
  CddbClient* server = CddbMode() ? &cddb_client_ : nullptr;
  auto list = [&] { outcome = CategoriesToScan(server, categories, &reply); };
  if (server != nullptr) {
    RunKeepingWindowsPainted(list);  // the server is asked on a thread of its own
  } else {
    list();
  }
  if (outcome != CddbOutcome::kOk) {
    if (!closing_) ShowError(CddbOutcomeMessage(outcome, reply));
    return false;
  }
  return true;
}

void TForm1::IdentifyDisc1Click() {
  if (JobRunning() || reading_disc_) return;
  WaitCursor cursor;
  DiscToc toc;
  std::string error;
  if (!ReadDiscToc(&toc, &error)) {
    cursor.Restore();
    ShowError(error);
    return;
  }
  const std::string disc_id = FreedbDiscId(toc);
  SetStatusText(0, "Disc ID " + disc_id + " ...");

  TArrayFreeDBrecord found;
  std::string failure;
  bool inexact = false;
  reading_disc_ = true;
  // The TOC lookup of MusicBrainz, on a thread of its own while the window stays painted.
  auto ask_musicbrainz = [&] {
    MusicBrainzIdentifyOutcome outcome;
    RunKeepingWindowsPainted([&] {
      MusicBrainzService service(IdHTTP1);
      outcome = service.Identify(MusicBrainzConnectionNow(), toc);
    });
    return outcome;
  };
  bool from_musicbrainz = false;
  if (MusicBrainzMode()) {
    const MusicBrainzIdentifyOutcome outcome = ask_musicbrainz();
    if (outcome.failed) failure = outcome.message;
    found = outcome.discs;
    inexact = !outcome.exact && !found.empty();
  } else if (CddbMode()) {
    std::vector<CddbMatch> matches;
    CddbReply reply;
    CddbOutcome outcome = CddbOutcome::kOk;
    RunKeepingWindowsPainted([&] { outcome = cddb_client_.Query(toc, &matches, &reply); });
    if (outcome != CddbOutcome::kOk && outcome != CddbOutcome::kNotFound) failure = CddbOutcomeMessage(outcome, reply);
    found = MatchesAsResults(matches);
    inexact = !matches.empty() && !matches.front().Exact;
  } else if (GnudbMode()) {
    // The record pages of the disc ID, kept when they match the table of contents.
    RunKeepingWindowsPainted([&] { found = IdentifyByRecords(gnudb_source_, toc); });
    // Nothing found because the site did not answer: say so rather than "Found : 0".
    if (found.empty() && gnudb_source_.LastUnreachable()) {
      failure = GnudbFetchErrorMessage(gnudb_source_.LastFailure(), state_.GnudbUrl);
    }
  } else {
    std::vector<std::string> categories;
    ScanAllCategories(&categories);
    try {
      RunKeepingWindowsPainted([&] { found = FindDiscByID(DiscSource(), categories, disc_id); });
    } catch (const ConversionError& e) {
      failure = e.what();  // the search stops, as the search by disc ID does
    }
  }
  if ((CddbMode() || GnudbMode()) && found.empty() && !closing_) {
    // Nothing there: MusicBrainz may know the disc. Its rows say so in their category.
    SetStatusText(0, "Disc ID " + disc_id + " - asking MusicBrainz ...");
    const MusicBrainzIdentifyOutcome outcome = ask_musicbrainz();
    if (!outcome.discs.empty()) {
      found = outcome.discs;
      failure.clear();
      from_musicbrainz = true;
      inexact = !outcome.exact;
    } else if (failure.empty() && outcome.failed) {
      failure = outcome.message;
    }
  }
  reading_disc_ = false;
  if (closing_) return;
  cursor.Restore();
  if (!failure.empty()) {
    SetStatusText(0, "Disc ID " + disc_id);
    ShowError(failure);
    return;
  }
  state_.Results = std::move(found);
  ListResults();
  SetStatusText(0, "Disc ID " + disc_id + " - Found : " + std::to_string(state_.Results.size()) + " Discs" +
                       (from_musicbrainz ? " on MusicBrainz" : "") + (inexact ? " (no exact match)" : ""));
}

}  // namespace melvaro
