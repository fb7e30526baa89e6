// The result list's rows as a table model (title, length, year, and the entry of Results each row
// stands for), and the sort proxy the list shows them through. The texts are kept as bytes, as
// the records and pages held them; they become display text only when a row is painted.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/result_list.h"

namespace melvaro {

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A cell's bytes; on column 1 also the row's ResultIndex (kResultIndexRole).
  static constexpr int kBytesRole = Qt::UserRole;
  static constexpr int kResultIndexRole = Qt::UserRole + 1;
  static constexpr int kColumns = 3;  // "Title", "Length", "Year"

  struct Row {
    std::string cells[kColumns];
    int32_t result_index = -1;
  };

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces every row.
  void SetRows(std::vector<Row> rows);
  void Clear() { SetRows({}); }
  const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
  // Sets one cell of `row` (columns 1 and 2: the length and the year).
  void SetCell(int row, int column, std::string bytes);

 private:
  std::vector<Row> rows_;
};

// Sorts the result list's rows by one column, ascending, as text with ASCII letter case ignored
// (CompareAsciiNoCase): every column, the length and year too, so empty cells come first. Rows
// that compare equal keep the order they had. Sorting happens only when asked (a header click,
// a local search's end); cells filled later do not move their rows.
class ResultSortProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ResultSortProxy(QObject* parent = nullptr);

  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  // During sort: each source row's place in the new order.
  std::vector<int> ranks_;
};

}  // namespace melvaro
