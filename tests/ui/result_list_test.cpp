/*
 * Checks the order of the result list's rows and the removal of rows with equal titles.
 * CompareAsciiNoCase sets the order, SortRows applies it to one column, and ClearDuplicates sorts
 * by title and thins out neighbours that match. The tests build rows with Row, run one of these on
 * the vector in place, and read back captions, column texts or the ResultIndex given at the start.
 */
#include "ui/result_list.h"

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace melvaro {
namespace {

// Column 0 is the caption, column 1 the length and column 2 the year. The index marks a row, so a
// test can tell which of several equal titles was kept.
ResultRow Row(std::string title, std::string length = "", std::string year = "", int32_t index = 0) {
  ResultRow row;
  row.Caption = std::move(title);
  row.SubItems = {std::move(length), std::move(year)};
  row.ResultIndex = index;
  return row;
}

std::vector<std::string> Captions(const std::vector<ResultRow>& rows) {
  std::vector<std::string> captions;
  for (const ResultRow& row : rows) captions.push_back(row.Caption);
  return captions;
}

std::vector<std::string> Column(const std::vector<ResultRow>& rows, int32_t column) {
  std::vector<std::string> texts;
  for (const ResultRow& row : rows) texts.emplace_back(ColumnText(row, column));
  return texts;
}

// Texts compare byte by byte, so "100:00" comes before "45:00" because "1" is below "4". The last
// case needs bytes taken as unsigned: 0xE9 is 233 and follows "z", but as a signed char it would
// be negative and come first.
TEST(CompareAsciiNoCaseTest, IgnoresOnlyTheCaseOfAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"abba", "ABBA", 0},
               {"Abba / Gold", "abba / gold", 0},
               {"a", "b", -1},
               {"B", "a", 1},
               {"", "a", -1},
               {"ab", "a", 1},
               {"100:00", "45:00", -1},
               {"05:30", "100:00", -1},
               {"", "", 0},
               // "_" (95) lies between "Z" (90) and "a" (97): upper-casing puts letters before it.
               {"a", "_", -1},
               {"Z", "_", -1},
               // Bytes above 127 compare by their codes, with no case folding.
               {"\xc3\xa9", "\xc3\x89", 1},
               {"\xe9", "\xc9", 1},
               {"z", "\xe9", -1}};
  for (const auto& c : cases) {
    const int result = CompareAsciiNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    const int sign = (result > 0) - (result < 0);
    EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(SortRowsTest, LengthColumnSortsAsText) {
  std::vector<ResultRow> rows = {Row("a", "05:30"), Row("b", ""), Row("c", "45:00"), Row("d", "100:00")};
  SortRows(rows, 1);
  EXPECT_EQ(Column(rows, 1), (std::vector<std::string>{"", "05:30", "100:00", "45:00"}));
}

TEST(SortRowsTest, IsStableAndAscendingOnly) {
  std::vector<ResultRow> rows = {Row("x", "", "1999", 0), Row("y", "", "1985", 1), Row("z", "", "1999", 2),
                                 Row("w", "", "", 3)};
  SortRows(rows, 2);
  // The empty year comes first, then 1985; "x" and "z" share 1999 and stay in the order they were
  // given.
  EXPECT_EQ(Captions(rows), (std::vector<std::string>{"w", "y", "x", "z"}));
  // Sorting again by the same column gives the same order: there is no descending order.
  SortRows(rows, 2);
  EXPECT_EQ(Captions(rows), (std::vector<std::string>{"w", "y", "x", "z"}));
  // Rows equal ignoring case keep their order.
  std::vector<ResultRow> same = {Row("Gold", "", "", 0), Row("GOLD", "", "", 1), Row("gold", "", "", 2)};
  SortRows(same, 0);
  EXPECT_EQ(same[0].ResultIndex, 0);
  EXPECT_EQ(same[1].ResultIndex, 1);
  EXPECT_EQ(same[2].ResultIndex, 2);
}

// The two-digit numbers at the front make text order the same as track order.
TEST(SortRowsTest, TrackTitlesSortBackIntoTrackOrder) {
  std::vector<ResultRow> tracks;
  for (const char* title : {"03. Third", "10. Tenth", "01. First", "02. second"}) {
    ResultRow row;
    row.Caption = title;
    row.SubItems = {"01:00:00"};
    tracks.push_back(row);
  }
  SortRows(tracks, 0);
  EXPECT_EQ(Captions(tracks), (std::vector<std::string>{"01. First", "02. second", "03. Third", "10. Tenth"}));
}

// A row may have fewer sub-items than the list has columns: a column it lacks, or a negative one,
// reads as empty text and sorts first.
TEST(SortRowsTest, MissingSubItemsReadEmpty) {
  ResultRow bare;
  bare.Caption = "bare";
  std::vector<ResultRow> rows = {Row("full", "01:00", "2001"), bare};
  SortRows(rows, 2);
  EXPECT_EQ(Captions(rows), (std::vector<std::string>{"bare", "full"}));
  EXPECT_EQ(ColumnText(bare, 5), "");
  EXPECT_EQ(ColumnText(bare, -1), "");
}

// The return value is the number of rows removed. Sorted by title, the rows have indexes 2, 0, 1;
// the last two match ignoring case and index 1 stays. sort_column goes from 1 to 0 because the
// list is now in title order.
TEST(ClearDuplicatesTest, KeepsTheLastOfEachRunOfEqualTitles) {
  int32_t sort_column = 1;
  std::vector<ResultRow> rows = {Row("abba / gold", "", "", 0), Row("ABBA / Gold", "", "", 1),
                                 Row("Abba / Arrival", "", "", 2)};
  EXPECT_EQ(ClearDuplicates(rows, &sort_column), 1u);
  EXPECT_EQ(Captions(rows), (std::vector<std::string>{"Abba / Arrival", "ABBA / Gold"}));
  EXPECT_EQ(sort_column, 0);
  EXPECT_EQ(WithoutDuplicatesText(rows.size()), "Found : 2 Discs (without Duplicates)");
}

// The kept row was first in the input, so the year decides and not the input order: among the
// equal titles the years run empty, 1985, 2001, and the last stays.
TEST(ClearDuplicatesTest, TheRowWithTheGreatestYearStays) {
  int32_t sort_column = 0;
  std::vector<ResultRow> rows = {Row("Band / Live", "", "2001", 0), Row("band / live", "", "", 1),
                                 Row("BAND / LIVE", "", "1985", 2), Row("Band / Best", "", "", 3)};
  ClearDuplicates(rows, &sort_column);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ResultIndex, 3);
  EXPECT_EQ(rows[1].ResultIndex, 0);  // year 2001 sorts last among the equal titles
}

TEST(ClearDuplicatesTest, OneRowAndNoRows) {
  int32_t sort_column = 2;
  std::vector<ResultRow> none;
  EXPECT_EQ(ClearDuplicates(none, &sort_column), 0u);
  EXPECT_EQ(sort_column, 2);  // an empty list is left alone
  std::vector<ResultRow> one = {Row("Solo / One")};
  EXPECT_EQ(ClearDuplicates(one, &sort_column), 0u);
  EXPECT_EQ(one.size(), 1u);
  // A single row has nothing to lose, yet the list still counts as sorted by title.
  EXPECT_EQ(sort_column, 0);
  EXPECT_EQ(WithoutDuplicatesText(one.size()), "Found : 1 Discs (without Duplicates)");
}

TEST(ClearDuplicatesTest, AccentedCaseCountsOnlyBetweenNeighbours) {
  const char* old_locale = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the text that the pointer refers to.
  const std::string saved = old_locale ? old_locale : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // "été" and "ÉTÉ" differ for the sort (bytes above 127) but are equal upper-cased.
  int32_t sort_column = 0;
  std::vector<ResultRow> next_to_each_other = {Row("X / \xc3\xa9t\xc3\xa9", "", "", 0),
                                               Row("X / \xc3\x89T\xc3\x89", "", "", 1)};
  ClearDuplicates(next_to_each_other, &sort_column);
  ASSERT_EQ(next_to_each_other.size(), 1u);
  EXPECT_EQ(next_to_each_other[0].ResultIndex, 0);  // "\xc3\xa9" sorts after "\xc3\x89"

  // With a title sorting between them they are no longer neighbours and both stay.
  std::vector<ResultRow> apart = {Row("X / \xc3\xa9t\xc3\xa9", "", "", 0), Row("X / \xc3\x8az", "", "", 1),
                                  Row("X / \xc3\x89T\xc3\x89", "", "", 2)};
  ClearDuplicates(apart, &sort_column);
  EXPECT_EQ(apart.size(), 3u);
  // The locale belongs to the whole process, so later tests need the earlier one back.
  std::setlocale(LC_CTYPE, saved.c_str());
}

// NumberRows counts from 0 before the sort, and the numbers move with their rows: "a" keeps 1 and
// "B" keeps 2, while "b" with 0 is removed.
TEST(ClearDuplicatesTest, PositionsTellWhereTheRowsCameFrom) {
  int32_t sort_column = 0;
  std::vector<ResultRow> rows = {Row("b"), Row("a"), Row("B")};
  NumberRows(rows);
  ClearDuplicates(rows, &sort_column);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Position, 1u);
  EXPECT_EQ(rows[1].Position, 2u);
}

}  // namespace
}  // namespace melvaro
