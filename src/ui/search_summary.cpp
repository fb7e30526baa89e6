/*
 * Composes the status line shown after a search; 1234 rows in 1500 ms, searched online, read
 * "Found : 1234 Discs in 1.5 seconds" with "." as the separator.
 */
#include "ui/search_summary.h"

#include "core/format.h"

namespace melvaro {

std::string SearchSummaryText(bool local, int64_t rows, int32_t discs_scanned, int64_t elapsed_ms,
                              char decimal_separator) {
  const auto ms = static_cast<int32_t>(elapsed_ms);
  std::string text = "Found : " + std::to_string(rows);
  if (local) text += " on " + GroupDigits(3, '.', discs_scanned);
  text += " Discs in ";
  text += FloatToStrDec(3, ms / 1000.0, decimal_separator);
  text += " seconds";
  return text;
}

}  // namespace melvaro
