// The status texts of the search command.
#pragma once

#include <cstdint>
#include <string>

namespace melvaro {

inline constexpr char kSearchingText[] = "Searching ... Please Wait ...";
inline constexpr char kSearchAbortedText[] = "Search Aborted!";
inline constexpr char kOver1000Question[] = "Over 1000 Results! Continue?";
// More results than this ask before they are listed (when the warning is on).
inline constexpr size_t kOver1000Limit = 1000;

// The status after a search:
//   local:  "Found : " N " on " M " Discs in " S " seconds"
//   online: "Found : " N " Discs in " S " seconds"
// N is `rows` in plain digits; M is `discs_scanned` grouped by threes with "." whatever the
// locale; S is `elapsed_ms` taken as a signed 32-bit count, divided by 1000 and written with at
// most three decimals (cut, not rounded, no trailing zeros) and `decimal_separator`.
std::string SearchSummaryText(bool local, int64_t rows, int32_t discs_scanned, int64_t elapsed_ms,
                              char decimal_separator);

}  // namespace melvaro
