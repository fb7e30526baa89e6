/*
 * Sorts rows of a list by the text of one column and thins out repeated titles. All ordering goes
 * through one ASCII case-blind comparison, and the stable sort lets one sort refine another, which
 * the duplicate removal relies on.
 */
#include "ui/result_list.h"

#include <algorithm>

#include "core/text.h"

namespace melvaro {

namespace {

unsigned char UpperAsciiByte(char c) {
  // Taken as unsigned so that bytes above 127 sort after ASCII; as a signed char they could be
  // negative and come first.
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

}  // namespace

int CompareAsciiNoCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = UpperAsciiByte(a[i]);
    const unsigned char y = UpperAsciiByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view ColumnText(const ResultRow& row, int32_t column) {
  if (column == 0) return row.Caption;
  if (column < 0) return {};
  const auto sub_item = static_cast<size_t>(column - 1);
  return sub_item < row.SubItems.size() ? std::string_view(row.SubItems[sub_item]) : std::string_view();
}

int CompareRows(const ResultRow& a, const ResultRow& b, int32_t sort_column) {
  return CompareAsciiNoCase(ColumnText(a, sort_column), ColumnText(b, sort_column));
}

void SortRows(std::vector<ResultRow>& rows, int32_t sort_column) {
  std::stable_sort(rows.begin(), rows.end(), [sort_column](const ResultRow& a, const ResultRow& b) {
    return CompareRows(a, b, sort_column) < 0;
  });
}

size_t ClearDuplicates(std::vector<ResultRow>& rows, int32_t* sort_column) {
  if (rows.empty()) return 0;
  *sort_column = 2;
  // The year sort must come first: the stable title sort keeps its order among equal titles, so
  // the row kept is the one whose year sorts last. "ABBA" 1990 and "Abba" 1975 end up as 1975,
  // 1990, and the 1990 row stays.
  SortRows(rows, *sort_column);
  *sort_column = 0;
  SortRows(rows, *sort_column);

  // Upper-case every caption once; the walk compares neighbours only.
  std::vector<std::string> upper;
  upper.reserve(rows.size());
  for (const ResultRow& row : rows) upper.push_back(LocaleUpper(row.Caption));

  std::vector<ResultRow> kept;
  kept.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row is dropped when the row after it carries the same title; the last of a run stays.
    if (i + 1 < rows.size() && upper[i] == upper[i + 1]) continue;
    // Moving the row out is harmless to the walk, which compares the copies in `upper` and not the
    // captions.
    kept.push_back(std::move(rows[i]));
  }
  const size_t removed = rows.size() - kept.size();
  rows = std::move(kept);
  return removed;
}

std::string WithoutDuplicatesText(size_t rows) {
  return "Found : " + std::to_string(rows) + " Discs (without Duplicates)";
}

void NumberRows(std::vector<ResultRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Position = i;
}

}  // namespace melvaro
