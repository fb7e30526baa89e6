// The rows of the result list and the track list as plain data, and what the user does with
// them: sorting by a column and removing duplicate titles. The window copies its rows into this
// model, runs an operation and puts the rows back in the new order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// One row of a report list: the caption (column 0) and the sub-items (columns 1, 2, ...).
struct ResultRow {
  std::string Caption;
  std::vector<std::string> SubItems;  // a missing sub-item reads as the empty text
  int32_t ResultIndex = -1;           // the row's entry in Results (result list only)
  size_t Position = 0;                // where the row stood before the operation (for the caller)
  bool Selected = false;
};

// Compares two texts byte by byte after turning ASCII a-z into A-Z; every other byte compares by
// its code. Negative when `a` goes first, 0 when equal, positive otherwise. A text that is the
// start of the other goes first.
int CompareAsciiNoCase(std::string_view a, std::string_view b);

// The text of `row` in `column`: the caption for 0, otherwise sub-item column - 1 (empty when
// the row has no such sub-item or the column is negative).
std::string_view ColumnText(const ResultRow& row, int32_t column);

// Compares two rows by their texts in `sort_column` with CompareAsciiNoCase. Every column
// compares as text, so "100:00" goes before "45:00" and empty cells go first.
int CompareRows(const ResultRow& a, const ResultRow& b, int32_t sort_column);

// Sorts `rows` ascending by `sort_column`; rows that compare equal keep their order.
void SortRows(std::vector<ResultRow>& rows, int32_t sort_column);

// Removes duplicate titles from the result list's rows. Does nothing to an empty list. Otherwise
// sorts by Year (column 2), then stably by Title (column 0), then walks the list and removes a
// row whenever the next row's caption is the same after upper-casing both with the locale's
// rules (LocaleUpper). Of each run of equal titles the last row stays. Sets *sort_column to 0.
// Returns the number of rows removed.
size_t ClearDuplicates(std::vector<ResultRow>& rows, int32_t* sort_column);

// "Found : " N " Discs (without Duplicates)": the status after Clear Duplicates.
std::string WithoutDuplicatesText(size_t rows);

// Sets each row's Position to its place in `rows` (0, 1, 2, ...).
void NumberRows(std::vector<ResultRow>& rows);

}  // namespace melvaro
