/*
 * Turns numbers, durations and byte counts into text. Fractional values pass through
 * GeneralFormat, which builds plain or exponent notation from snprintf's digits, and FloatToStrDec
 * then cuts that text; BytesToStr picks a unit and relies on the same cut. The overloads without a
 * separator ask the process locale for one at each call.
 */
#include "format.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace melvaro {

char LocaleDecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0') return '.';
  return conv->decimal_point[0];
}

std::string SecondsToHMS(int32_t seconds) {
  int32_t minutes = seconds / 60;
  int32_t secs = seconds % 60;
  int32_t hours = 0;
  if (minutes >= 60) {
    hours = minutes / 60;
    minutes = minutes % 60;
  }
  return IntToStrZero(hours, 2) + ":" + IntToStrZero(minutes, 2) + ":" + IntToStrZero(secs, 2);
}

std::string IntToStrZero(int32_t number, int32_t width) {
  std::string text = std::to_string(number);
  // The length is compared as a signed number, so a negative width adds nothing instead of turning
  // into a huge unsigned count.
  if (static_cast<int64_t>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

namespace {

// The general format of `value` with 15 significant digits: the shortest text without trailing
// zeros, plain notation from 0.00001 up to below 1e15, exponent notation ("1.5E-7") elsewhere.
std::string GeneralFormat(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // [-]d.dddddddddddddde[+-]x
  std::string text(buf);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  // The exponent is read after snprintf has rounded to 15 digits, so 999999999999999.9 arrives as
  // 1.00000000000000e+15 and takes the exponent form.
  int exponent = std::atoi(text.c_str() + e + 1);
  // Skips index 1, where snprintf puts the locale's decimal point, so the digits come out the same
  // whether that is a point or a comma.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out += digits.substr(1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(std::abs(exponent));
  } else if (exponent >= 0) {
    // The integer part has exponent + 1 digits: 1234.5 has digits "12345" and exponent 3, giving
    // "1234" and "5". For 100 the digits are just "1", so two zeros are added back.
    size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len);
      out += separator;
      out += digits.substr(int_len);
    }
  } else {
    out += '0';
    out += separator;
    // For 0.00123 the digits are "123" and the exponent is -3, so two zeros go between the
    // separator and the digits.
    out += std::string(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

std::string FloatToStrDec(uint8_t decimals, double value, char decimal_separator) {
  std::string text = GeneralFormat(value, decimal_separator);
  size_t pos = text.find(decimal_separator);
  if (pos == std::string::npos) return text;
  return text.substr(0, pos + 1 + decimals);
}

std::string FloatToStrDec(uint8_t decimals, double value) {
  return FloatToStrDec(decimals, value, LocaleDecimalSeparator());
}

std::string BytesToStr(uint8_t decimals, int64_t bytes, char decimal_separator) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = kKB * 1024;
  constexpr int64_t kGB = kMB * 1024;
  constexpr int64_t kTB = kGB * 1024;
  if (bytes < kKB) return std::to_string(bytes) + " Bytes";
  if (bytes < kMB) return std::to_string(bytes / kKB) + " KB";
  if (bytes < kGB) {
    // Dividing as double keeps the fraction that whole KB drop: 1572864 bytes give 1.5 MB.
    return FloatToStrDec(decimals, static_cast<double>(bytes) / kMB, decimal_separator) + " MB";
  }
  if (bytes < kTB) {
    return FloatToStrDec(decimals, static_cast<double>(bytes) / kGB, decimal_separator) + " GB";
  }
  return FloatToStrDec(decimals, static_cast<double>(bytes) / kTB, decimal_separator) + " TB";
}

std::string BytesToStr(uint8_t decimals, int64_t bytes) {
  return BytesToStr(decimals, bytes, LocaleDecimalSeparator());
}

std::string GroupDigits(uint16_t group, char separator, int64_t value) {
  // A group of 0 would divide by zero below, so it counts as 1.
  if (group == 0) group = 1;
  std::string digits = std::to_string(value);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string result;
  result.reserve(digits.size() + digits.size() / group + 1);
  size_t placed = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    result.insert(result.begin(), digits[i]);
    ++placed;
    // The test on i keeps a separator from landing before the first digit: 123456 in threes gives
    // "123.456", not ".123.456".
    if (placed % group == 0 && i > 0) result.insert(result.begin(), separator);
  }
  if (negative) result.insert(result.begin(), '-');
  return result;
}

}  // namespace melvaro
