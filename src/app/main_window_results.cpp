// The result list and the disc view: showing a disc, sorting, duplicates, selection, the search
// box's Copy and Paste, and the FreeDB pages.
#include <QApplication>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_wait.h"
#include "app/result_list_model.h"
#include "app/wait_cursor.h"
#include "core/message_boxes.h"
#include "core/shell.h"
#include "core/text.h"
#include "records/disc_info.h"
#include "ui/result_list.h"

namespace melvaro {

namespace {

constexpr char kUnableToGetDiscInfo[] = "Unable to get Disc Info!";

}  // namespace

// Prefers the bytes SetCell stored beside the text, so the trip to QString and back cannot alter
// them; the shown text is converted only for a cell that has none.
std::string TForm1::CellBytes(const QTreeWidgetItem* item, int column) {
  const QVariant bytes = item->data(column, kBytesRole);
  if (bytes.isValid()) return bytes.toByteArray().toStdString();
  return FromQString(item->text(column));
}

void TForm1::SetCell(QTreeWidgetItem* item, int column, const std::string& bytes) {
  item->setText(column, ToQString(bytes));
  // A title too long for its column is cut with "…"; the row's tooltip shows it whole.
  if (column == 0) item->setToolTip(0, item->text(0));
  // The size is given explicitly, so a zero byte inside the text does not cut it short.
  item->setData(column, kBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (column > 0) item->setTextAlignment(column, Qt::AlignCenter);
}

// The index is kept on column 1. Rows without one, such as those ShowTracks makes, give -1.
int32_t TForm1::ResultIndexOf(const QTreeWidgetItem* item) {
  const QVariant index = item->data(1, kResultIndexRole);
  return index.isValid() ? index.toInt() : -1;
}

std::vector<ResultRow> TForm1::ListRows(QTreeWidget* list) const {
  std::vector<ResultRow> rows;
  const int count = list->topLevelItemCount();
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    ResultRow row;
    row.Caption = CellBytes(item, 0);
    for (int column = 1; column < list->columnCount(); ++column) {
      row.SubItems.push_back(CellBytes(item, column));
    }
    row.ResultIndex = ResultIndexOf(item);
    // PutRows finds the row's widget item by this number, so the list must not change between the
    // two calls.
    row.Position = static_cast<size_t>(i);
    row.Selected = item->isSelected();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Rearranges the existing items to match rows and deletes those no longer named. With three items
// and rows at Positions 2 and 0, items 2 and 0 return in that order and item 1 is deleted. Each
// Position must be in range and occur once.
void TForm1::PutRows(QTreeWidget* list, std::vector<ResultRow>& rows) {
  // Read before the items are taken out, since that loses the list's current item.
  QTreeWidgetItem* current = list->currentItem();
  // Taking the children hands their ownership to this method, so each must be put back or deleted.
  QList<QTreeWidgetItem*> old = list->invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> ordered;
  ordered.reserve(static_cast<qsizetype>(rows.size()));
  std::vector<bool> kept(static_cast<size_t>(old.size()), false);
  for (const ResultRow& row : rows) {
    ordered.append(old[static_cast<qsizetype>(row.Position)]);
    kept[row.Position] = true;
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) {
      // Forgotten before the delete, or the pointer would dangle when the current item is restored
      // below.
      if (old[static_cast<qsizetype>(i)] == current) current = nullptr;
      delete old[static_cast<qsizetype>(i)];
    }
  }
  list->addTopLevelItems(ordered);
  // NoUpdate moves the current item without selecting it; the selection is restored separately,
  // once the items are back in the list.
  if (current != nullptr) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Selected) ordered[static_cast<qsizetype>(i)]->setSelected(true);
  }
}

int TForm1::ListView1Compare(const ResultRow& a, const ResultRow& b) const {
  return CompareRows(a, b, state_.SortColumn);
}

void TForm1::SortList(QTreeWidget* list, int32_t column) {
  std::vector<ResultRow> rows = ListRows(list);
  if (rows.empty()) return;
  // Set before sorting, because ListView1Compare reads the column from here.
  state_.SortColumn = column;
  // Stable, so rows that compare equal keep the order an earlier sort gave them.
  std::stable_sort(rows.begin(), rows.end(),
                   [this](const ResultRow& a, const ResultRow& b) { return ListView1Compare(a, b) < 0; });
  PutRows(list, rows);
}

// Serves both lists: the results are sorted through their proxy model, the tracks by rearranging
// widget items. Clicking the same column again does not reverse the order.
void TForm1::ListView1ColumnClick(QTreeView* list, int column) {
  state_.SortColumn = column;
  if (list == ListView1) {
    SortResults(column);
  } else {
    SortList(ListView2, column);
  }
}

// ---- The result list ----

int TForm1::SourceRow(int row) const { return results_proxy_->mapToSource(results_proxy_->index(row, 0)).row(); }

// Row numbers in this section are the proxy's, as seen in the view. SourceRow translates them
// before the model is asked, since sorting makes the two differ.
int TForm1::ResultRowCount() const { return results_proxy_->rowCount(); }

std::string TForm1::ResultCell(int row, int column) const {
  if (row < 0 || row >= ResultRowCount() || column < 0 || column >= ResultListModel::kColumns) return std::string();
  return results_model_->RowAt(SourceRow(row)).cells[column];
}

// Gives the row's place in state_.Results, or -1 for a row that does not exist.
int32_t TForm1::ResultIndexAt(int row) const {
  if (row < 0 || row >= ResultRowCount()) return -1;
  return results_model_->RowAt(SourceRow(row)).result_index;
}

void TForm1::SetResultCell(int row, int column, std::string bytes) {
  if (row < 0 || row >= ResultRowCount()) return;
  results_model_->SetCell(SourceRow(row), column, std::move(bytes));
}

void TForm1::ListResults() {
  std::vector<ResultListModel::Row> rows(state_.Results.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const TFreeDBrecord& result = state_.Results[i];
    rows[i].cells[0] = result.Title;
    // A listing that gives length and year fills them at once (the gnudb site's does).
    if (result.Length > 0) rows[i].cells[1] = SecondsToMinSec(result.Length, true);
    rows[i].cells[2] = result.Year;
    // The link back to state_.Results. It travels with the row, so sorting or removing rows never
    // requires reordering the records.
    rows[i].result_index = static_cast<int32_t>(i);
  }
  // Column -1 turns the proxy's sorting off, so the new rows appear in the order of the results.
  results_proxy_->sort(-1);
  results_model_->SetRows(std::move(rows));
}

// Empties only the list; state_.Results keeps its records.
void TForm1::ClearResults() { results_model_->Clear(); }

void TForm1::SortResults(int32_t column) {
  // Recorded even when the list is empty.
  state_.SortColumn = column;
  if (ResultRowCount() == 0) return;
  // The selection and the current row go with their rows.
  results_proxy_->sort(column, Qt::AscendingOrder);
}

std::vector<ResultRow> TForm1::ResultListRows() const {
  std::vector<ResultRow> rows;
  const int count = ResultRowCount();
  rows.reserve(static_cast<size_t>(count));
  const QItemSelectionModel* selection = ListView1->selectionModel();
  for (int i = 0; i < count; ++i) {
    const ResultListModel::Row& source = results_model_->RowAt(SourceRow(i));
    ResultRow row;
    row.Caption = source.cells[0];
    row.SubItems = {source.cells[1], source.cells[2]};
    row.ResultIndex = source.result_index;
    row.Position = static_cast<size_t>(i);
    // The selection model works in view rows, so i is used without SourceRow.
    row.Selected = selection->isRowSelected(i, QModelIndex());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Replaces the whole list with rows, in their given order, then restores the current row and the
// selection, which do not survive the change of model contents. Position must still hold the row's
// place in the list before the change.
void TForm1::PutResultRows(const std::vector<ResultRow>& rows) {
  const QModelIndex current = ListView1->currentIndex();
  const int current_row = current.isValid() ? current.row() : -1;
  int new_current = -1;
  std::vector<ResultListModel::Row> model_rows(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const ResultRow& row = rows[i];
    model_rows[i].cells[0] = row.Caption;
    // SubItems start at the second column, so sub 0 goes to cell 1; entries beyond the last column
    // are ignored.
    for (size_t sub = 0; sub < row.SubItems.size() && sub + 1 < ResultListModel::kColumns; ++sub) {
      model_rows[i].cells[sub + 1] = row.SubItems[sub];
    }
    model_rows[i].result_index = row.ResultIndex;
    // Follows the current row to its new place: if it was row 5 and one row above it was dropped,
    // it is now 4. If it was dropped itself, no row is made current.
    if (static_cast<int>(row.Position) == current_row) new_current = static_cast<int>(i);
  }
  // Sorting must be off here: the rows are already in order, and the code below takes i as the
  // proxy's row.
  results_proxy_->sort(-1);
  results_model_->SetRows(std::move(model_rows));
  QItemSelectionModel* selection = ListView1->selectionModel();
  if (new_current >= 0)
    selection->setCurrentIndex(results_proxy_->index(new_current, 0), QItemSelectionModel::NoUpdate);
  // The selected rows, as runs of neighbours.
  QItemSelection selected;
  // Selected rows 1, 2, 3 and 5 become two ranges, 1 to 3 and 5 alone, so a large selection needs
  // few ranges and a single select call.
  for (size_t i = 0; i < rows.size();) {
    if (!rows[i].Selected) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end + 1 < rows.size() && rows[end + 1].Selected) ++end;
    selected.select(results_proxy_->index(static_cast<int>(i), 0),
                    results_proxy_->index(static_cast<int>(end), ResultListModel::kColumns - 1));
    i = end + 1;
  }
  if (!selected.isEmpty()) selection->select(selected, QItemSelectionModel::Select);
}

// Selection ranges come in no promised order, so the smallest top is sought; -1 means nothing is
// selected.
int TForm1::FirstSelectedRow() const {
  int first = -1;
  for (const QItemSelectionRange& range : ListView1->selectionModel()->selection()) {
    if (first < 0 || range.top() < first) first = range.top();
  }
  return first;
}

void TForm1::ListView1Click() {
  // Events are still handled during the read below, so another click could arrive before the first
  // has finished; it is ignored.
  if (reading_disc_) return;
  const int row = FirstSelectedRow();
  if (row < 0) return;
  const int32_t index = ResultIndexAt(row);
  // Guards the lookup below against a row without a record.
  if (index < 0 || static_cast<size_t>(index) >= state_.Results.size()) return;

  WaitCursor cursor;
  // The disc is read into a copy: the shown disc and its record text change only on success.
  TFreeDBrecord disc = state_.Results[static_cast<size_t>(index)];
  std::vector<std::string> lines;
  // Rows an identify found on MusicBrainz are read there whatever the mode.
  RecordSource& source =
      disc.Category == kMusicBrainzCategory ? static_cast<RecordSource&>(musicbrainz_source_) : DiscSource();
  bool read = false;
  try {
    // The read may wait long for a slow server: the window stays painted and its close box works.
    reading_disc_ = true;
    // The lambda writes to locals of this method by reference, and read is tested right
    // afterwards, so this call must not return while the lambda can still run.
    RunKeepingWindowsPainted([&] { read = GetDiscInfo(source, disc.Category, disc.DiscID, &lines, true, &disc); });
    reading_disc_ = false;
  } catch (const ConversionError& error) {
    reading_disc_ = false;
    // No message box is raised over a window that is closing.
    if (!closing_) ShowError(error.what());
    return;
  }
  if (closing_) return;  // closed meanwhile: the read was cut short
  if (!read) {
    ShowError(kUnableToGetDiscInfo);
    return;
  }
  // From here on disc and lines are moved-from; the code below reads state_.CurrentDisc instead.
  state_.CurrentDisc = std::move(disc);
  state_.CurrentDiscLines = std::move(lines);

  ShowTracks();
  AggiornaInfo();
  // Fills in the length and year that the listing may have lacked.
  SetResultCell(row, 1, SecondsToMinSec(state_.CurrentDisc.Length, true));
  SetResultCell(row, 2, state_.CurrentDisc.Year);
}

void TForm1::ShowTracks() {
  const TFreeDBrecord& disc = state_.CurrentDisc;
  ListView2->clear();
  QList<QTreeWidgetItem*> rows;
  for (size_t i = 0; i < disc.Tracks.size(); ++i) {
    auto* item = new QTreeWidgetItem();
    SetCell(item, 0, disc.Tracks[i]);
    // There may be fewer times than tracks; the tracks left over get a blank time.
    SetCell(item, 1, i < disc.TrackTimes.size() ? disc.TrackTimes[i] : std::string());
    rows.append(item);
  }
  // The list takes ownership of the items here.
  ListView2->addTopLevelItems(rows);
  GroupBox2->setTitle(QStringLiteral("Tracks : %1").arg(ListView2->topLevelItemCount()));
}

void TForm1::AggiornaInfo() {
  const TFreeDBrecord& disc = state_.CurrentDisc;
  Edit2->setText(ToQString(disc.DiscID));
  // Setting the text leaves the cursor at its end, which would scroll a long ID to its tail; this
  // shows its beginning.
  Edit2->setCursorPosition(0);
  Label2->setText(ToQString("Category :  " + disc.Category));
  Label5->setText(ToQString("Length :  " + SecondsToMinSec(disc.Length, true)));
  Label4->setText(ToQString("Year : " + disc.Year));
  // The uncut caption is kept so that ShowDiscCaption can shorten it afresh for another width.
  disc_caption_ = "Disc :  " + disc.Title;
  ShowDiscCaption();
}

void TForm1::ShowDiscCaption() {
  const QString whole = ToQString(disc_caption_);
  // The room a group box gives its caption: its width less the frame and the caption's margins.
  const int room = std::max(0, GroupBox1->width() - 24);
  const QString shown = GroupBox1->fontMetrics().elidedText(whole, Qt::ElideRight, room);
  QString caption = shown;
  // A single ampersand in a title marks a shortcut letter and is not shown, so "Rock & Roll" is
  // passed as "Rock && Roll". This follows the cutting, so the width is measured on the text as it
  // appears.
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  GroupBox1->setTitle(caption);
  // The tooltip is set only when the caption was cut, and cleared otherwise so that an earlier
  // disc's does not linger.
  GroupBox1->setToolTip(shown == whole ? QString() : whole);
}

void TForm1::ClearDuplicates1Click() {
  std::vector<ResultRow> rows = ResultListRows();
  if (rows.empty()) return;
  // Takes the sort column by address, so it can change it as well as shorten rows. The count shown
  // below is therefore of the rows that remain; state_.Results is not touched.
  ClearDuplicates(rows, &state_.SortColumn);
  PutResultRows(rows);
  SetStatusText(0, WithoutDuplicatesText(rows.size()));
}

void TForm1::SelectAll1Click() {
  ListView1->setFocus();
  ListView1->selectAll();
}

void TForm1::SelectNone1Click() { ListView1->clearSelection(); }

void TForm1::Copy1Click() { Edit1->copy(); }

void TForm1::Paste1Click() { Edit1->paste(); }

void TForm1::Label1Click() {
  // Opens nothing while the search box is blank or no address is set.
  if (TrimBlanks(FromQString(Edit1->text())).empty() || search_url_.empty()) return;
  ShellOpen(search_url_);
}

// Opens the web page of the shown disc. The disc's own category is tested before the mode, because
// a MusicBrainz disc can be shown in another mode and its key would not suit that service's page.
void TForm1::Button2Click() {
  if (state_.CurrentDisc.Category == kMusicBrainzCategory) {
    // The release's page on the service in use.
    std::string mbid;
    int position = 0;
    // The key holds a release ID and a medium position. Only the release ID is needed for the
    // page; a key that cannot be split opens nothing.
    if (!SplitMusicBrainzMediumKey(state_.CurrentDisc.DiscID, &mbid, &position)) return;
    ShellOpen(MusicBrainzReleasePage(state_.MusicBrainzUrl, mbid));
    return;
  }
  if (CddbMode()) {
    // The service's page of the shown disc.
    if (state_.CurrentDisc.DiscID.empty()) return;
    ShellOpen(CddbDiscPage(state_.CurrentDisc.Category, state_.CurrentDisc.DiscID));
    return;
  }
  if (GnudbMode()) {
    // The site's page of the shown disc, on the site in use (also for a disc found by its ID).
    if (state_.CurrentDisc.DiscID.empty()) return;
    ShellOpen(GnudbDiscPage(state_.GnudbUrl, state_.CurrentDisc.Category, state_.CurrentDisc.DiscID));
    return;
  }
  // In the remaining mode the page is the link that came with the disc, if it has one.
  if (state_.CurrentDisc.Link.empty()) return;
  ShellOpen(state_.CurrentDisc.Link);
}

}  // namespace melvaro
