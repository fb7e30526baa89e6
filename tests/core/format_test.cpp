/*
 * Checks the exact texts made from times, numbers and byte counts, mostly with tables of inputs
 * and expected results. The decimal separator is passed in nearly everywhere, so those results do
 * not hang on the locale; one test covers the default. Each table loop prints the failing input,
 * as the rows have no names.
 */
#include "core/format.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(SecondsToHMSTest, TwoDigitsEachAndUncappedHours) {
  const struct {
    int32_t seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"},    {59, "00:00:59"},   {60, "00:01:00"},
               {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToHMS(c.seconds), c.text) << c.seconds;
}

TEST(IntToStrZeroTest, PadsOnlyShortTexts) {
  EXPECT_EQ(IntToStrZero(7, 2), "07");
  EXPECT_EQ(IntToStrZero(123, 2), "123");
  EXPECT_EQ(IntToStrZero(5, 0), "5");
  EXPECT_EQ(IntToStrZero(42, 5), "00042");
}

// The cut works on the finished text and keeps at most the given number of characters after the
// separator. 0.0000015 is written 1.5E-6, and three characters after the point leave "1.5E-".
// Short fractions are not padded: 0.5 stays "0.5".
TEST(FloatToStrDecTest, CutsNeverRounds) {
  const struct {
    uint8_t decimals;
    double value;
    const char* text;
  } cases[] = {{3, 1.23456, "1.234"},   {3, 0.5, "0.5"},
               {3, 2.0, "2"},           {2, 1.14978, "1.14"},
               {3, 0.001, "0.001"},     {3, 1.9999, "1.999"},
               {3, 0.0, "0"},           {3, -2.5, "-2.5"},
               {3, 3.141, "3.141"},     {3, 1234.0, "1234"},
               {5, 0.00001, "0.00001"}, {3, 0.00001, "0.000"},
               {3, 0.0000015, "1.5E-"},  // exponent form, cut after three characters like any other text
               {3, 0.000001, "1E-6"},    // below 0.00001 without a separator: whole
               {3, 1e15, "1E15"},       {3, 999999999999999.0, "999999999999999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrDec(c.decimals, c.value, '.'), c.text) << c.value;
  }
}

TEST(FloatToStrDecTest, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(FloatToStrDec(3, 1.2345, ','), "1,234");
  EXPECT_EQ(FloatToStrDec(3, 2.0, ','), "2");
}

// Holds because a program starts in the C locale until it calls setlocale.
TEST(FloatToStrDecTest, DefaultsToTheCLocaleSeparator) {
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  EXPECT_EQ(FloatToStrDec(3, 0.5), "0.5");
}

// KB are shown whole, fractions start at MB: 1536 bytes are 1.5 KB but give "1 KB", while 1572864
// give "1.5 MB". One byte below a bound stays in the smaller unit, cut and not rounded up to 1024.
TEST(BytesToStrTest, OneUnitByBounds) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{-5, "-5 Bytes"},
               {0, "0 Bytes"},
               {500, "500 Bytes"},
               {1023, "1023 Bytes"},
               {1024, "1 KB"},
               {1536, "1 KB"},
               {1048575, "1023 KB"},
               {1048576, "1 MB"},
               {1572864, "1.5 MB"},
               {1073741823, "1023.99 MB"},
               {1073741824, "1 GB"},
               {1234567890, "1.14 GB"},
               {1099511627775, "1023.99 GB"},
               {1099511627776, "1 TB"}};
  for (const auto& c : cases) EXPECT_EQ(BytesToStr(2, c.bytes, '.'), c.text) << c.bytes;
}

// The minus sign is not counted as a digit, so -123 gets no separator in front of its first group.
TEST(GroupDigitsTest, SeparatorEveryGroupFromTheRight) {
  const struct {
    uint16_t group;
    int64_t value;
    const char* text;
  } cases[] = {{3, 0, "0"},
               {3, 123, "123"},
               {3, 999, "999"},
               {3, 1000, "1.000"},
               {3, 1234567, "1.234.567"},
               {3, 123456, "123.456"},
               {3, -123, "-123"},
               {3, -1234, "-1.234"},
               {1, 123, "1.2.3"},
               {4, 12345678, "1234.5678"}};
  for (const auto& c : cases) EXPECT_EQ(GroupDigits(c.group, '.', c.value), c.text) << c.value;
}

}  // namespace
}  // namespace melvaro
