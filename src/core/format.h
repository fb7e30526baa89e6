// Number and time formatting shared by status texts, the disc view and the index builder.
#pragma once

#include <cstdint>
#include <string>

namespace melvaro {

// The decimal separator of the process locale (LC_NUMERIC), "." under the C locale.
char LocaleDecimalSeparator();

// Hours, minutes and seconds, two digits each at least, joined by ":" (3725 -> "01:02:05";
// hours are not capped: 360000 -> "100:00:00").
std::string SecondsToHMS(int32_t seconds);

// The decimal text of `number` with "0"s in front up to `width` characters (7, 2 -> "07").
// A text already `width` or more characters long comes back unchanged.
std::string IntToStrZero(int32_t number, int32_t width);

// `value` in the general format with 15 significant digits (plain notation, or exponent notation
// such as "1E-6" for magnitudes of 1e15 and more or below 0.00001), then cut - never rounded -
// to at most `decimals` characters after the first decimal separator.
// 1.23456, 3 -> "1.234"; 0.5 -> "0.5"; 2.0 -> "2".
std::string FloatToStrDec(uint8_t decimals, double value, char decimal_separator);
std::string FloatToStrDec(uint8_t decimals, double value);  // the locale's separator

// A byte count in one unit: "N Bytes" below 1024 (negative counts too), whole "N KB" below
// 1 MiB, then MB and GB with FloatToStrDec, and TB from 2^40 on.
std::string BytesToStr(uint8_t decimals, int64_t bytes, char decimal_separator);
std::string BytesToStr(uint8_t decimals, int64_t bytes);

// `value` in decimal with `separator` between groups of `group` digits counted from the right
// (3, '.', 1234567 -> "1.234.567"). A minus sign stays in front of the first group.
std::string GroupDigits(uint16_t group, char separator, int64_t value);

}  // namespace melvaro
