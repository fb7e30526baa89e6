// The search command: the job that searches online or in the local index, and its completion.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/search_thread.h"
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
  ListView1->clear();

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
    state_.CancelRequested = false;
    request.stop_paging = &state_.CancelRequested;
    request.progress = [this](const GnudbSearchProgress& progress) {
      PostToWindow([this, text = GnudbProgressText(progress)] {
        if (state_.SearchThread != nullptr) SetStatusText(0, text);
      });
    };
  } else {
    request.url = search_url_;
    request.proxy = state_.Proxy;
    request.site_base = site_base_;
  }
  search_inputs_ = std::move(inputs);

  auto* thread = new TSearchThread(TSearchThread::kSearchJob, *this);
  connect(thread, &QThread::finished, this, &TForm1::OnSearchTerminated);
  state_.SearchThread = thread;
  thread->start();
}

void TForm1::Search() {
  state_.SearchFailed = false;
  state_.Results.clear();
  DiscSearchOutcome outcome =
      SearchDiscs(search_inputs_.request, search_inputs_.local_settings, state_.MemoryIndex, &IdHTTP1, &abort_search_);
  state_.Results = std::move(outcome.results);
  state_.SearchFailed = outcome.failed;
  search_failure_ = std::move(outcome.failure_message);
  state_.SearchNotice = std::move(outcome.notice);
  if (search_inputs_.request.local) state_.DiscsScanned = outcome.discs_scanned;
  state_.SearchTimer = outcome.timer;
}

bool TForm1::TakeEndedJob(TSearchThread* thread, std::string* failure) {
  // While the window closes, the close-down waits for the job and frees it.
  if (closing_ || thread == nullptr) return false;
  thread->wait();
  *failure = thread->Failure();
  thread->deleteLater();
  return true;
}

void TForm1::OnSearchTerminated() {
  std::string failure;
  if (!TakeEndedJob(state_.SearchThread, &failure)) return;

  auto end_search = [this](const std::string& status) {
    SetStatusText(0, status);
    SetBusy(false);
    state_.SearchThread = nullptr;
  };

  if (search_inputs_.request.local) state_.IndexInMemory = search_inputs_.local_settings.IndexInMemory;
  if (!failure.empty()) {
    // An unexpected failure inside the job: nothing is listed, so keep no results either.
    state_.Results.clear();
    ShowError(JobFailureMessage(TSearchThread::kSearchJob, failure));
    end_search(kSearchAbortedText);
    return;
  }
  if (state_.SearchFailed) {
    ShowError(search_failure_.empty() ? FailedFetchMessage(IdHTTP1, search_inputs_.request.url) : search_failure_);
    end_search(kSearchAbortedText);
    return;
  }
  if (state_.Over1000Warning && state_.Results.size() > kOver1000Limit && !AskYesNo(kOver1000Question)) {
    end_search(kSearchAbortedText);
    return;
  }

  ListResults();
  if (search_inputs_.request.local) {
    state_.SortColumn = 0;
    SortList(ListView1, state_.SortColumn);
  }
  SetStatusText(0, SearchSummaryText(search_inputs_.request.local, ListView1->topLevelItemCount(), state_.DiscsScanned,
                                     GetElapsedMs(state_.SearchTimer),
                                     decimal_separator_ != 0 ? decimal_separator_ : LocaleDecimalSeparator()));
  state_.SearchThread = nullptr;
  SetBusy(false);
  if (!state_.SearchNotice.empty()) ShowInfo(state_.SearchNotice);

  if (CheckBox4->isChecked()) {
    ListView1->selectAll();
    GetTimeofSelected1Click();
    ListView1->clearSelection();
  }
}

void TForm1::ListResults() {
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(state_.Results.size()));
  for (size_t i = 0; i < state_.Results.size(); ++i) {
    auto* item = new QTreeWidgetItem();
    const TFreeDBrecord& result = state_.Results[i];
    SetCell(item, 0, result.Title);
    // A listing that gives length and year fills them at once (the gnudb site's does).
    SetCell(item, 1, result.Length > 0 ? SecondsToMinSec(result.Length, true) : std::string());
    SetCell(item, 2, result.Year);
    item->setData(1, kResultIndexRole, static_cast<int>(i));
    rows.append(item);
  }
  ListView1->addTopLevelItems(rows);
}

void TForm1::OnSearchTerminated2() {
  std::string failure;
  TSearchThread* thread = state_.BatchThread;
  if (!TakeEndedJob(thread, &failure)) return;
  state_.BatchThread = nullptr;
  SetBusy(false);
  // The thread is freed later by the event loop; its job number is still there to read. The
  // status bar says so too, rather than keep the last progress text.
  if (!failure.empty()) {
    SetStatusText(0, JobFailureMessage(thread->Job, failure));
    ShowError(JobFailureMessage(thread->Job, failure));
  }
}

}  // namespace melvaro
