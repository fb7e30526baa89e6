// Importing a FreeDB dump in the Unix layout (one file per disc, CATEGORY/DISCID, in a tar archive
// or a folder) into a database folder in the Win layout:
//   DBDIR/<category>/00to0f ... f0toff   sixteen data files per category, every one created;
//                                         records in ascending disc-ID order, each a
//                                         "#FILENAME=<id>" line and the disc file's lines, CR LF
//                                         after every line.
// Records stream to one spill file per data file; at the end each spill file is sorted and
// written. The whole database is built in a hidden folder beside DBDIR and swapped in only when
// complete, so a failed or cancelled import leaves an existing DBDIR as it was.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace melvaro {

// Why a source entry was skipped.
enum class DumpSkip {
  kBadName,       // not CATEGORY/DISCID with a valid disc ID (or a category name not usable)
  kUnsafePath,    // absolute, or holding ".."
  kNotPlainFile,  // link, device, FIFO
  kNested,        // deeper than CATEGORY/DISCID
  kEmpty,         // an empty file
  kNotText,       // holds a NUL byte
  kTooLarge,      // larger than kMaxDiscFileBytes
  kCount
};

// A disc file larger than this is not a disc record (the largest real ones are a few ten KB).
inline constexpr int64_t kMaxDiscFileBytes = 4 << 20;

// How the skipped entries of one kind are named in the summary.
const char* DumpSkipName(DumpSkip kind);

enum class DumpPhase {
  kReadingDatabase,  // --update: the records already in DBDIR
  kReadingSource,    // the archive or the folder
  kWritingFiles,     // sorting and writing the data files
};

struct DumpImportProgress {
  DumpPhase phase = DumpPhase::kReadingSource;
  int64_t bytes_read = 0;   // of the archive file (compressed), or of the disc files of a folder
  int64_t total_bytes = 0;  // the same, in all
  int64_t entries = 0;      // source entries seen (folders not counted)
  int64_t records = 0;      // disc records taken from the source
  int64_t replaced = 0;     // records dropped for a later record of the same disc in the category
  std::array<int64_t, static_cast<size_t>(DumpSkip::kCount)> skipped{};
  int32_t files_written = 0;  // data files written so far
  int32_t files_total = 0;    // data files to write (16 per category); known from kWritingFiles on
  std::string last_entry;     // the name of the last source entry read in full

  int64_t SkippedTotal() const;
};

// The texts the statistics show, each the whole caption of its line.
struct DumpProgressTexts {
  std::string bytes;      // "Bytes Processed : 12.50 MB of 1.00 GB"
  std::string entries;    // "Entries : 1.234 (5 skipped)"
  std::string records;    // "Records Imported : 1.229"
  std::string elapsed;    // "Time Elapsed : 00:01:02"
  std::string speed;      // "Records Speed : 21.345 rec/s"
  std::string remaining;  // "Time Remaining : 00:03:10", or the data files written
  int32_t position = 0;   // the progress bar, 0..kDumpProgressMax
};
inline constexpr int32_t kDumpProgressMax = 10000;

DumpProgressTexts FormatDumpProgress(const DumpImportProgress& progress, int64_t elapsed_ms);

// The closing summary: records, replaced records, skipped entries by kind, one per line.
std::string DumpImportSummary(const DumpImportProgress& progress, std::string_view line_end = "\r\n");

struct DumpImportOptions {
  bool update = false;  // merge into the existing database in DBDIR instead of replacing it
  // Decompress bzip2 archives with the external lbzip2 (both cores) when it is installed.
  bool external_bzip2 = true;
};

enum class DumpImportResult { kDone, kCancelled, kFailed };

class DumpImporter {
 public:
  // Set from any thread to stop the import after the entry in hand; nothing is put in place.
  std::atomic<bool> Abort{false};

  // Called on the importing thread with the statistics, a few times a second and once at the end.
  using ProgressCallback = std::function<void(const DumpImportProgress&)>;

  // Imports `source` (a tar archive, compressed or not, or a folder in the Unix layout) into
  // `dbdir`. Without `update`, dbdir must be missing, empty or a Win-layout database, which the
  // import replaces (plain files beside its category folders, other than index files, are kept).
  // With `update` it must be a Win-layout database; its records stay unless the source holds the
  // same disc in the same category. Returns kFailed with Error() on any failure.
  DumpImportResult Run(const std::string& source, const std::string& dbdir, const DumpImportOptions& options,
                       const ProgressCallback& progress);

  const std::string& Error() const { return error_; }
  // The statistics at the end of the last Run.
  const DumpImportProgress& Progress() const { return progress_; }

 private:
  std::string error_;
  DumpImportProgress progress_;
};

// Removes the hidden staging folders that killed imports into `dbdir` (or behind it, when it is a
// symbolic link) left beside it: every one that no running import holds locked. An import, an
// index build and the window's start on the folder call it.
void RemoveLeftOverImports(std::string dbdir);

// True when an lbzip2 program is found on PATH.
bool ExternalBzip2Available();

}  // namespace melvaro
