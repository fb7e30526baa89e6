// What a dump import shows while it runs and says when it ends.
#include <algorithm>
#include <string>

#include "core/format.h"
#include "local/dump_import.h"

namespace melvaro {

// Turns the counters of an import into the text that a progress display and a closing summary
// show. The functions keep no state and only read the statistics handed to them, so each call
// stands alone. The phase decides what the last caption says and how the bar moves, while both
// outputs take their skip total from the same per-kind array.
const char* DumpSkipName(DumpSkip kind) {
  switch (kind) {
    case DumpSkip::kBadName:
      return "names not CATEGORY/DISCID";
    case DumpSkip::kUnsafePath:
      return "absolute or \"..\" names";
    case DumpSkip::kNotPlainFile:
      return "links and devices";
    case DumpSkip::kNested:
      return "nested folders";
    case DumpSkip::kEmpty:
      return "empty files";
    case DumpSkip::kNotText:
      return "not text";
    case DumpSkip::kTooLarge:
      return "too large";
    // Listed without a default, so a compiler that checks enum switches can point out a newly
    // added kind that has no name here.
    case DumpSkip::kCount:
      break;
  }
  return "";
}

int64_t DumpImportProgress::SkippedTotal() const {
  int64_t total = 0;
  for (int64_t count : skipped) total += count;
  return total;
}

DumpProgressTexts FormatDumpProgress(const DumpImportProgress& progress, int64_t elapsed_ms) {
  DumpProgressTexts texts;
  texts.bytes =
      "Bytes Processed : " + BytesToStr(2, progress.bytes_read) + " of " + BytesToStr(2, progress.total_bytes);
  texts.entries = "Entries : " + GroupDigits(3, '.', progress.entries) + " (" +
                  GroupDigits(3, '.', progress.SkippedTotal()) + " skipped)";
  texts.records = "Records Imported : " + GroupDigits(3, '.', progress.records);
  int64_t seconds = elapsed_ms / 1000;
  texts.elapsed = "Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(seconds));
  // Multiplying first keeps the fraction of a second: 1500 records in 2500 ms give 600. Zero
  // elapsed time would divide by zero.
  int64_t speed = elapsed_ms > 0 ? progress.records * 1000 / elapsed_ms : 0;
  texts.speed = "Records Speed : " + GroupDigits(3, '.', speed) + " rec/s";
  switch (progress.phase) {
    case DumpPhase::kReadingDatabase:
      texts.remaining = "Time Remaining : reading the database";
      break;
    case DumpPhase::kReadingSource: {
      std::string remaining = "--:--:--";
      // A streamed archive has no known total, so total_bytes stays 0 and the dashes remain.
      if (progress.bytes_read > 0 && progress.total_bytes >= progress.bytes_read) {
        // Assumes the rest reads at the average rate so far: 25 of 100 bytes in 10 s leave 10 * 75
        // / 25 = 30 s.
        double left = static_cast<double>(elapsed_ms) / 1000.0 *
                      static_cast<double>(progress.total_bytes - progress.bytes_read) /
                      static_cast<double>(progress.bytes_read);
        remaining = SecondsToHMS(static_cast<int32_t>(left + 0.5));
      }
      texts.remaining = "Time Remaining : " + remaining;
      if (progress.total_bytes > 0) {
        // Reading is most of the work; writing the data files the last tenth.
        texts.position = static_cast<int32_t>(progress.bytes_read * (kDumpProgressMax * 9 / 10) / progress.total_bytes);
      }
      break;
    }
    case DumpPhase::kWritingFiles:
      texts.remaining = "Data Files Written : " + std::to_string(progress.files_written) + " of " +
                        std::to_string(progress.files_total);
      // Starts where reading ends, at 9000, and files fill the last 1000: 8 of 32 give 9250.
      texts.position = kDumpProgressMax * 9 / 10;
      if (progress.files_total > 0) {
        texts.position += progress.files_written * (kDumpProgressMax / 10) / progress.files_total;
      }
      break;
  }
  // A folder's files can grow after their sizes were summed, which would push the bar past its
  // end.
  texts.position = std::clamp(texts.position, 0, kDumpProgressMax);
  return texts;
}

std::string DumpImportSummary(const DumpImportProgress& progress, std::string_view line_end) {
  std::string text = "Records Imported : " + GroupDigits(3, '.', progress.records);
  text += std::string(line_end) + "Records Replaced : " + GroupDigits(3, '.', progress.replaced);
  text += std::string(line_end) + "Entries Skipped : " + GroupDigits(3, '.', progress.SkippedTotal());
  std::string kinds;
  // The index is the DumpSkip value, so kinds appear in enum order and those with no entries are
  // left out: "(nested folders 2, empty files 3)".
  for (size_t i = 0; i < progress.skipped.size(); ++i) {
    if (progress.skipped[i] == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::string(DumpSkipName(static_cast<DumpSkip>(i))) + " " + GroupDigits(3, '.', progress.skipped[i]);
  }
  if (!kinds.empty()) text += " (" + kinds + ")";
  return text;
}

}  // namespace melvaro
