// The search command: the job that searches online or in the local index, and its completion.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <utility>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "core/format.h"
#include "core/message_boxes.h"
#include "core/text.h"
#include "records/disc_info.h"
#include "ui/disc_search.h"
#include "ui/result_list.h"
#include "ui/search_summary.h"

namespace melvaro {

void TForm1::Button1Click() {
  const std::string typed = FromQString(Edit1->text());
  if (TrimBlanks(typed).empty()) return;
  if (JobRunning()) return;
  if (CddbMode()) {
    // The CDDB protocol finds discs by their table of contents, not by words.
    SetStatusText(0, kCddbNoWordSearchStatus);
    ShowInfo(kCddbNoWordSearchMessage);
    return;
  }

  SetBusy(true);
  SetStatusText(0, kSearchingText);
  ClearResults();

  SearchInputs inputs;
  DiscSearchRequest& request = inputs.request;
  request.local = state_.UseLocal;
  if (request.local) {
    request.words = typed;
    request.artist = CheckBox1->isChecked();
    request.album = CheckBox3->isChecked();
    request.local_path = state_.LocalPath;
    inputs.local_settings = state_.LocalSettings();
  } else if (GnudbMode()) {
    // Page after page until the last, the list limit or ESC.
    request.gnudb = true;
    GnudbSearchRequest& gnudb = request.gnudb_request;
    gnudb.base = state_.GnudbUrl;
    gnudb.words = typed;
    gnudb.artist = CheckBox1->isChecked();
    gnudb.album = CheckBox3->isChecked();
    gnudb.tracks = CheckBox2->isChecked();
    gnudb.rest = CheckBox5->isChecked();
    gnudb.limited = state_.IsLocalSearchLimited;
    gnudb.limit = state_.LocalSearchLimit;
    gnudb.proxy = state_.Proxy;
    gnudb.exact_accents = state_.ExactAccents;
    state_.CancelRequested = false;
    request.stop_paging = &state_.CancelRequested;
    request.progress = [this](const GnudbSearchProgress& progress) {
      PostToWindow([this, text = GnudbProgressText(progress)] {
        if (JobRunning()) SetStatusText(0, text);
      });
    };
  } else if (MusicBrainzMode()) {
    // Page after page of 100 until the last, the list limit or ESC.
    request.musicbrainz = true;
    MusicBrainzSearchRequest& musicbrainz = request.musicbrainz_request;
    musicbrainz.connection = MusicBrainzConnectionNow();
    musicbrainz.words = typed;
    musicbrainz.artist = CheckBox1->isChecked();
    musicbrainz.album = CheckBox3->isChecked();
    musicbrainz.tracks = CheckBox2->isChecked();
    musicbrainz.rest = CheckBox5->isChecked();
    musicbrainz.limited = state_.IsLocalSearchLimited;
    musicbrainz.limit = state_.LocalSearchLimit;
    state_.CancelRequested = false;
    request.stop_paging = &state_.CancelRequested;
    request.progress = [this](const GnudbSearchProgress& progress) {
      PostToWindow([this, text = GnudbProgressText(progress)] {
        if (JobRunning()) SetStatusText(0, text);
      });
    };
  } else {
    request.url = search_url_;
    request.proxy = state_.Proxy;
    request.site_base = site_base_;
  }
  search_inputs_ = std::move(inputs);

  // The index held in memory goes with the search, which may load or replace it, and comes back
  // with its outcome.
  StartJob(
      [this, memory = std::exchange(state_.MemoryIndex, MemoryIndex())]() mutable { return Search(std::move(memory)); },
      [this](JobEnd<SearchOutcome> end) { OnSearchTerminated(std::move(end)); });
}

TForm1::SearchOutcome TForm1::Search(MemoryIndex memory) {
  SearchOutcome outcome;
  outcome.found = SearchDiscs(search_inputs_.request, search_inputs_.local_settings, memory, &IdHTTP1, &abort_search_);
  discs_examined_ = outcome.found.discs_scanned;
  outcome.memory_index = std::move(memory);
  return outcome;
}

void TForm1::OnSearchTerminated(JobEnd<SearchOutcome> end) {
  auto end_search = [this](const std::string& status) {
    SetStatusText(0, status);
    SetBusy(false);
  };

  if (end.Failed()) {
    // An unexpected failure inside the job: nothing is listed, so keep no results either.
    state_.Results.clear();
    ShowError(JobFailureMessage(WindowJob::kSearch, end.failure));
    end_search(kSearchAbortedText);
    return;
  }
  DiscSearchOutcome& found = end.value.found;
  state_.MemoryIndex = std::move(end.value.memory_index);
  state_.Results = std::move(found.results);
  if (found.failed) {
    ShowError(found.failure_message.empty() ? FailedFetchMessage(IdHTTP1, search_inputs_.request.url)
                                            : found.failure_message);
    end_search(kSearchAbortedText);
    return;
  }
  if (state_.Over1000Warning && state_.Results.size() > kOver1000Limit && !AskYesNo(kOver1000Question)) {
    end_search(kSearchAbortedText);
    return;
  }

  ListResults();
  const bool local = search_inputs_.request.local;
  if (local) {
    SortResults(0);
  }
  SetStatusText(0,
                SearchSummaryText(local, ResultRowCount(), local ? found.discs_scanned : 0, GetElapsedMs(found.timer),
                                  decimal_separator_ != 0 ? decimal_separator_ : LocaleDecimalSeparator()));
  SetBusy(false);
  if (!found.notice.empty()) ShowInfo(found.notice);

  if (CheckBox4->isChecked()) {
    ListView1->selectAll();
    GetTimeofSelected1Click();
    ListView1->clearSelection();
  }
}

void TForm1::OnSearchTerminated2(WindowJob job, const std::string& failure) {
  SetBusy(false);
  // The status bar says so too, rather than keep the last progress text.
  if (!failure.empty()) {
    SetStatusText(0, JobFailureMessage(job, failure));
    ShowError(JobFailureMessage(job, failure));
  }
}

}  // namespace melvaro
