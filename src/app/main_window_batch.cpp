// The two batch jobs on the selected rows of the result list: "Get Discs Length" (job 1) and
// "Save Discs As ..." (job 2). Their inputs are taken on the main thread; on the worker they read
// no control and hand every cell, scroll and status text to the main thread in order.
#include <QItemSelectionModel>
#include <QTreeView>
#include <stdexcept>

#include "app/main_window.h"
#include "core/files.h"
#include "core/message_boxes.h"
#include "records/disc_info.h"
#include "ui/batch_jobs.h"

namespace melvaro {

namespace {

constexpr char kChooseFolderAndType[] = "Choose Folder and Type";

// A job's reads online: the connection error box of a failed fetch, unless the fetch failed
// because the window is closing.
class JobOnlineSource : public RecordSource {
 public:
  // Members are initialised in the order they are declared, so site_base_ takes its copy before
  // the parameter is moved into source_. Declaring source_ first would leave site_base_ copying a
  // string already moved from, and the error box would lose the site.
  JobOnlineSource(HttpClient& client, TProxyRecord proxy, std::string site_base)
      : client_(client),
        site_base_(site_base),
        source_(
            client, [proxy] { return proxy; }, std::move(site_base)) {}

  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override {
    // The inner source is told to show no box, because only this class checks for an aborted
    // client before it reports a failure.
    if (source_.ReadRecord(category, disc_id, false, lines)) return true;
    if (show_error_box && !client_.Aborted()) ShowError(FailedFetchMessage(client_, site_base_));
    return false;
  }

 private:
  HttpClient& client_;
  std::string site_base_;
  OnlineRecordSource source_;
};

// A job's reads from a CDDB server, with the settings taken when the job started.
class JobCddbSource : public RecordSource {
 public:
  // Both lambdas hold copies, so a change of proxy or server in the settings does not reach a job
  // already running. client_ has to stay declared before source_, which is built on it.
  JobCddbSource(HttpClient& client, TProxyRecord proxy, CddbServer server)
      : client_(
            client, [proxy] { return proxy; }, [server] { return server; }),
        source_(client_) {}

  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override {
    return source_.ReadRecord(category, disc_id, show_error_box, lines);
  }

 private:
  CddbClient client_;
  CddbRecordSource source_;
};

}  // namespace

// Walks the list from top to bottom, so the job handles the discs in the order shown, whatever
// order they were selected in.
std::vector<TLengthJobRow> TForm1::SelectedRows() const {
  std::vector<TLengthJobRow> rows;
  const QItemSelectionModel* selection = ListView1->selectionModel();
  const int count = ResultRowCount();
  for (int i = 0; i < count; ++i) {
    if (!selection->isRowSelected(i, QModelIndex())) continue;
    const int32_t index = ResultIndexAt(i);
    // The workers index Results without a further check, so unusable rows are dropped here. With
    // three Results, index 2 is kept while 3 and -1 are skipped; the sign is tested first because
    // the cast would turn -1 into a huge number.
    if (index >= 0 && static_cast<size_t>(index) < state_.Results.size()) rows.push_back(TLengthJobRow{i, index});
  }
  return rows;
}

// The caller fills batch_inputs_.rows first, and for a save the folder and extension too; the
// settings are copied here, before the worker starts. The rows carry only indexes, so Results must
// keep its size and order until the job ends.
void TForm1::StartBatchJob(WindowJob job) {
  SetBusy(true);
  // A cancel left over from an earlier job would otherwise end this one after its first disc.
  state_.CancelRequested = false;
  batch_inputs_.local = state_.UseLocal;
  batch_inputs_.local_path = state_.LocalPath;
  batch_inputs_.proxy = state_.Proxy;
  batch_inputs_.cddb = state_.Online == OnlineKind::kCddb;
  batch_inputs_.server = state_.Cddb;
  batch_inputs_.gnudb = state_.Online == OnlineKind::kGnudb;
  batch_inputs_.gnudb_url = state_.GnudbUrl;
  batch_inputs_.musicbrainz = state_.Online == OnlineKind::kMusicBrainz;
  batch_inputs_.musicbrainz_connection = MusicBrainzConnectionNow();
  batch_inputs_.status = StatusText(0);
  StartJob(
      [this, job] {
        if (job == WindowJob::kGetTime) {
          GetTime();
        } else {
          SAveAllThread();
        }
      },
      [this, job](const JobEnd<std::monostate>& end) { OnSearchTerminated2(job, end.failure); });
}

std::unique_ptr<RecordSource> TForm1::ModeBatchRecordSource() {
  // Local is tested first because the online flags are set from Online alone. With UseLocal on and
  // Online at kCddb, both local and cddb are true, and the local database must win.
  if (batch_inputs_.local) return std::make_unique<CachedLocalRecordSource>(record_offsets_, batch_inputs_.local_path);
  if (batch_inputs_.cddb) return std::make_unique<JobCddbSource>(IdHTTP1, batch_inputs_.proxy, batch_inputs_.server);
  if (batch_inputs_.musicbrainz) {
    return std::make_unique<MusicBrainzRecordSource>(
        IdHTTP1, [connection = batch_inputs_.musicbrainz_connection] { return connection; });
  }
  if (batch_inputs_.gnudb) {
    return std::make_unique<GnudbRecordSource>(
        IdHTTP1, [proxy = batch_inputs_.proxy] { return proxy; }, [url = batch_inputs_.gnudb_url] { return url; });
  }
  return std::make_unique<JobOnlineSource>(IdHTTP1, batch_inputs_.proxy, site_base_);
}

std::unique_ptr<RecordSource> TForm1::BatchRecordSource() {
  if (batch_inputs_.local || batch_inputs_.musicbrainz) return ModeBatchRecordSource();
  // Rows an identify found on MusicBrainz may stand among the others.
  return std::make_unique<MusicBrainzRouter>(
      ModeBatchRecordSource(),
      std::make_unique<MusicBrainzRecordSource>(
          IdHTTP1, [connection = batch_inputs_.musicbrainz_connection] { return connection; }));
}

void TForm1::GetTimeofSelected1Click() {
  // A running worker reads batch_inputs_, so its rows must not be replaced before that job has
  // ended.
  if (JobRunning()) return;
  std::vector<TLengthJobRow> rows = SelectedRows();
  if (rows.empty()) return;
  batch_inputs_.rows = std::move(rows);
  StartBatchJob(WindowJob::kGetTime);
}

// Reads one disc at a time on the worker and posts each result as its own update, so the rows fill
// in while the run goes on.
void TForm1::GetTime() {
  const std::string remembered = batch_inputs_.status;
  const std::unique_ptr<RecordSource> source = BatchRecordSource();
  const std::vector<TLengthJobRow>& rows = batch_inputs_.rows;
  const size_t m = rows.size();
  for (size_t k = 1; k <= m; ++k) {
    const TLengthJobRow row = rows[k - 1];
    const TFreeDBrecord& entry = state_.Results[static_cast<size_t>(row.ResultIndex)];
    const DiscLength got = ReadDiscLength(*source, entry.Category, entry.DiscID);
    // Everything is captured by value, since the loop may be several discs further on when the
    // main thread runs this.
    PostToWindow([this, row, got, k, m] {
      if (row.Row < ResultRowCount()) {
        // A disc that was not found keeps the cells it had, but the list still scrolls to it and
        // the progress text still counts it.
        if (got.found) {
          SetResultCell(row.Row, 1, SecondsToMinSec(got.length, true));
          SetResultCell(row.Row, 2, got.year);
        }
        ListView1->scrollTo(ListView1->model()->index(row.Row, 0), QAbstractItemView::EnsureVisible);
      }
      SetStatusText(0, GettingDiscLengthText(k, m));
    });
    // Tested after the post, so a disc being read when the cancel comes is still shown, and the
    // remembered status text is put back below in either case.
    if (state_.CancelRequested) break;
  }
  PostToWindow([this, remembered] { SetStatusText(0, remembered); });
}

void TForm1::SaveAllSelected1Click() {
  if (JobRunning()) return;
  std::vector<TLengthJobRow> rows = SelectedRows();
  if (rows.empty()) return;
  std::string chosen;
  if (!ExecuteSaveDialog(kChooseFolderAndType, kChooseFolderAndType, &chosen)) return;
  const size_t slash = chosen.rfind(kPathSeparator);
  // Only the folder and the extension of the chosen name are used. The separator is kept:
  // "/music/x.cue" gives "/music/".
  batch_inputs_.folder = slash == std::string::npos ? std::string(".") : chosen.substr(0, slash + 1);
  batch_inputs_.extension_upper = UpperExtensionOf(chosen);
  batch_inputs_.rows = std::move(rows);
  StartBatchJob(WindowJob::kSaveAll);
}

// Announces each disc before reading it, unlike GetTime, which reports a disc once it is read.
// Cancelling takes effect between discs, so the one in hand is finished first.
void TForm1::SAveAllThread() {
  PostToWindow([this] { SetStatusText(0, kSavingAlbumsInfoText); });
  const std::unique_ptr<RecordSource> source = BatchRecordSource();
  const std::vector<TLengthJobRow>& rows = batch_inputs_.rows;
  const size_t m = rows.size();
  BatchNamer namer(batch_inputs_.folder);
  bool stopped = false;
  for (size_t n = 1; n <= m && !stopped; ++n) {
    PostToWindow([this, n, m] { SetStatusText(0, SavingAlbumText(n, m)); });
    TFreeDBrecord& entry = state_.Results[static_cast<size_t>(rows[n - 1].ResultIndex)];
    const SavedDisc saved = SaveDiscToFolder(*source, namer, batch_inputs_.extension_upper, true, &entry);
    // A disc whose record cannot be read stops the run; a file that cannot be written ends the
    // job with its error.
    if (saved.outcome == SavedDisc::kUnreadable) stopped = true;
    // The exception leaves the loop at once, so no closing text is posted; its message reaches
    // OnSearchTerminated2 as the job's failure.
    if (saved.outcome == SavedDisc::kWriteFailed) throw std::runtime_error("Unable to save " + saved.error);
    if (state_.CancelRequested) stopped = true;
  }
  // ESC during the last disc stops the run too.
  if (state_.CancelRequested) stopped = true;
  // The count m is used only when the loop ran to its end. With five rows and a cancel during the
  // third, the loop leaves after n = 3 and the aborted text is chosen.
  const std::string final_text =
      stopped ? std::string(kProcessAbortedText) : SavedDiscsText(m, ExportTypeOfName(batch_inputs_.extension_upper));
  // When the text is empty, the panel keeps the progress text of the last disc.
  if (!final_text.empty()) PostToWindow([this, final_text] { SetStatusText(0, final_text); });
}

}  // namespace melvaro
