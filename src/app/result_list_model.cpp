#include "app/result_list_model.h"

#include "app/qt_text.h"

namespace melvaro {

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= kColumns) {
    return QVariant();
  }
  const Row& row = rows_[static_cast<size_t>(index.row())];
  const std::string& bytes = row.cells[index.column()];
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(bytes);
    case Qt::ToolTipRole:
      // A title too long for its column is cut with "…"; the row's tooltip shows it whole.
      return index.column() == 0 ? QVariant(ToQString(bytes)) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() > 0 ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case kBytesRole:
      return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    case kResultIndexRole:
      return index.column() == 1 ? QVariant(row.result_index) : QVariant();
    default:
      return QVariant();
  }
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return QVariant();
  static const char* const kCaptions[kColumns] = {"Title", "Length", "Year"};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kCaptions[section]);
  if (role == Qt::TextAlignmentRole && section > 0) return int(Qt::AlignCenter);
  return QVariant();
}

void ResultListModel::SetRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void ResultListModel::SetCell(int row, int column, std::string bytes) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kColumns) return;
  rows_[static_cast<size_t>(row)].cells[column] = std::move(bytes);
  const QModelIndex changed = index(row, column);
  emit dataChanged(changed, changed);
}

ResultSortProxy::ResultSortProxy(QObject* parent) : QSortFilterProxyModel(parent) { setDynamicSortFilter(false); }

bool ResultSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Straight from the rows' bytes: no display text is made for a comparison.
  const auto* model = static_cast<const ResultListModel*>(sourceModel());
  const int column = left.column();
  return CompareAsciiNoCase(model->RowAt(left.row()).cells[column], model->RowAt(right.row()).cells[column]) < 0;
}

}  // namespace melvaro
