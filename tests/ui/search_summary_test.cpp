/*
 * Checks the one-line search summary text: the scanned count shows up when the first argument is
 * true, and the elapsed milliseconds become seconds with the caller's decimal separator.
 */
#include "ui/search_summary.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(SearchSummaryTextTest, BothModes) {
  EXPECT_EQ(SearchSummaryText(true, 25, 1234567, 3141, '.'), "Found : 25 on 1.234.567 Discs in 3.141 seconds");
  EXPECT_EQ(SearchSummaryText(false, 7, 0, 500, '.'), "Found : 7 Discs in 0.5 seconds");
}

// Thousandths are kept but trailing zeros go: 500 gives 0.5, and 2000 gives 2 with no separator.
TEST(SearchSummaryTextTest, SecondsAreCutAndUseTheDecimalSeparator) {
  const struct {
    int64_t ms;
    char separator;
    const char* seconds;
  } cases[] = {{1234, '.', "1.234"}, {1234, ',', "1,234"}, {500, '.', "0.5"},     {2000, '.', "2"},
               {0, '.', "0"},        {1999, ',', "1,999"}, {61001, '.', "61.001"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SearchSummaryText(false, 1, 0, c.ms, c.separator),
              std::string("Found : 1 Discs in ") + c.seconds + " seconds")
        << c.ms;
  }
}

// The comma reaches only the seconds; the disc count keeps its dots, as in 1.234.567.
TEST(SearchSummaryTextTest, DiscsExaminedAreGroupedWithDotsWhateverTheSeparator) {
  const struct {
    int32_t scanned;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SearchSummaryText(true, 0, c.scanned, 1234, ','),
              std::string("Found : 0 on ") + c.text + " Discs in 1,234 seconds")
        << c.scanned;
  }
}

}  // namespace
}  // namespace melvaro
