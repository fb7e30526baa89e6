#include "app/result_list_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

namespace {

// The first eight bytes of `text` with a-z as A-Z, the first byte highest: two texts whose
// prefixes differ compare as CompareAsciiNoCase compares them.
uint64_t UpperPrefix(const std::string& text) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    unsigned char byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 'a' + 'A');
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

}  // namespace

void ResultSortProxy::sort(int column, Qt::SortOrder order) {
  const auto* model = static_cast<const ResultListModel*>(sourceModel());
  if (model != nullptr && column >= 0 && column < ResultListModel::kColumns) {
    // The rows are put in order once here, from compact keys and the texts only where the keys
    // tie; the proxy's own sort then compares places, not texts. Sorting the rows in their
    // present list order with a stable sort keeps equal rows as they stand.
    struct Key {
      uint64_t prefix;
      int row;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(rowCount()));
    for (int i = 0; i < rowCount(); ++i) {
      const int row = mapToSource(index(i, 0)).row();
      keys.push_back(Key{UpperPrefix(model->RowAt(row).cells[column]), row});
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return CompareAsciiNoCase(model->RowAt(a.row).cells[column], model->RowAt(b.row).cells[column]) < 0;
    });
    ranks_.assign(static_cast<size_t>(model->rowCount()), 0);
    for (size_t i = 0; i < keys.size(); ++i) ranks_[static_cast<size_t>(keys[i].row)] = static_cast<int>(i);
  }
  QSortFilterProxyModel::sort(column, order);
  ranks_.clear();
}

bool ResultSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!ranks_.empty()) return ranks_[static_cast<size_t>(left.row())] < ranks_[static_cast<size_t>(right.row())];
  // Straight from the rows' bytes: no display text is made for a comparison.
  const auto* model = static_cast<const ResultListModel*>(sourceModel());
  const int column = left.column();
  return CompareAsciiNoCase(model->RowAt(left.row()).cells[column], model->RowAt(right.row()).cells[column]) < 0;
}

}  // namespace melvaro
