// The M.V.R. index builder engine: lists the data files of a database folder, imports them one
// after the other into one index file per category, and reports statistics as it goes.
//
// The dialog (or the command-line tool) drives a build in three steps:
//   1. StartBuild(builder, folder)           on the main thread: the checks and the overwrite
//                                             question; kReady means the worker may start;
//   2. builder.ImportaTutto(progress)         on a worker thread; BuildAbort may be set meanwhile;
//   3. FinishBuild(builder)                   on the main thread after the worker has ended: shows
//                                             the outcome and says whether LocalPath := BuildPath.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timing.h"
#include "local/data_file_import.h"
#include "local/entry_cache.h"

namespace melvaro {

inline constexpr char kIndexExistsQuestion[] = "M.V.R. Index already exists. Overwrite?";
inline constexpr char kBuildAbortedMessage[] = "Freedb Index Creation Aborted!";
inline constexpr char kBuildDoneMessage[] = "Freedb Index Creation Successfully!";
inline constexpr char kCancelBuildQuestion[] = "Are You Sure ?";
inline constexpr char kBuildBusyMessage[] = "Another M.V.R. Index build is running on this folder.";
// Added to the outcome of a build that was interrupted or could not write its files.
inline constexpr char kIndexKeptMessage[] = "The M.V.R. Index files were left as they were.";

// The progress bar runs from 0 to this value.
inline constexpr int32_t kBuildProgressMax = 10000;

// One statistics item of the builder dialog, named by the control that shows it.
enum class BuildStat {
  kFilesProcessed,   // Label2 "Files Processed : "
  kRecordsImported,  // Label3 "Records Imported : "
  kTimeElapsed,      // Label4 "Time Elapsed : "
  kBytesProcessed,   // Label7 "Bytes Processed : "
  kTimeRemaining,    // Label5 "Time Remaining : "
  kRecordsSpeed,     // Label1 "Records Speed : "
  kBytesSpeed,       // Label6 "Bytes Speed : "
  kProgress,         // ProgressBar1: `position` 0..kBuildProgressMax, `text` empty
};

struct BuildStatUpdate {
  BuildStat what;
  std::string text;      // the control's whole new caption
  int32_t position = 0;  // for kProgress only
};

// Receives one group of updates at a time, in the order they are to be shown: one group with the
// progress position 0 when the build starts, one before each data file (Label2, Label3, Label4,
// Label7, Label5, progress, then Label1 and Label6 once a second has passed) and one after each
// data file (Label2, Label3, Label4, Label7). Called on the thread that runs ImportaTutto; the
// callee should hand the group over to its display thread and return.
using BuildProgressCallback = std::function<void(const std::vector<BuildStatUpdate>& updates)>;

// Seconds still to go, estimated before a file: elapsed x (total - done) / done, rounded to the
// nearest integer (halves to even); `previous` when nothing is done yet.
int64_t BuildRemaining(int64_t elapsed, int64_t total_bytes, int64_t bytes_done, int64_t previous);
// Progress position: elapsed x 10000 / (elapsed + remaining), rounded; elapsed x 10000 (that is 0)
// when both are 0.
int32_t BuildProgressPosition(int64_t elapsed, int64_t remaining);

class IndexBuilder;

// The statistics of a build that has finished after `elapsed_ms`: nothing remaining, the speeds
// over the whole build (measured in milliseconds, so a build of less than a second has them too)
// and the bar at kBuildProgressMax.
std::vector<BuildStatUpdate> BuildEndStats(const IndexBuilder& builder, int64_t elapsed_ms);

class IndexBuilder {
 public:
  IndexBuilder() = default;
  ~IndexBuilder();
  IndexBuilder(const IndexBuilder&) = delete;
  IndexBuilder& operator=(const IndexBuilder&) = delete;

  // Prepared on the main thread before the worker starts; only read while it runs.
  std::string BuildPath;
  std::vector<std::string> BuildFiles;  // full paths, category folders then files, in name order
  int64_t BuildTotalBytes = 0;
  Clock BuildClock;  // what the statistics' timer reads (the system clock when empty)

  std::atomic<int64_t> BuildRecords{0};  // entries added so far in this build (worker writes)
  std::atomic<bool> BuildAbort{false};   // set by the main thread; seen after each data file
  // Set from anywhere (a signal handler too) to stop after the data file in hand and leave the
  // index files as they were.
  std::atomic<bool> BuildInterrupt{false};
  std::atomic<bool> BuildRunning{false};
  // When the record starts of the data files read (RecordOffsets) and the entry starts of the index
  // files written (KeptEntryStarts) are kept for later look-ups and searches; none: nothing is
  // kept.
  std::optional<KeptStartsRules> BuildKeptStarts = KeptStartsRules{};

  // Makes a fresh BuildFiles and BuildTotalBytes from BuildPath; true when the folder passes the
  // database test (IsFreedbWinDatabase on the listed files).
  bool CreaEContaListaFiles();

  // The import loop: every category folder of BuildPath in order, every data file in order; one
  // index file per category. Temporary files left by builds that were killed are removed first.
  // Each category is written, as its entries come, to a temporary file beside its index file,
  // flushed to disk when the category ends; only when the loop ends do they replace the index:
  // all put in place at once, then every other index file of the folder removed (all or nothing:
  // should one fail, those put in place are changed back, and the failure is a write error; only
  // files that cannot be changed back stay replaced, listed in ReplacedFiles). That happens when
  // the build ran to its end, and when BuildAbort (the user's confirmed cancel) ended it after a
  // file: the categories done and the one being filled are written, later categories have no
  // index file. When BuildInterrupt ended it, or an index file could not be written (the build
  // then stops after the file in hand), the temporary files are removed and the old index files
  // stay byte for byte. Data files are read and imported ahead on two threads; the index files,
  // the statistics and their order are those of a build that reads one file at a time. Data files
  // that cannot be read, or that end inside a record, are counted (UnreadableFiles,
  // TruncatedFiles); an index file that cannot be written is listed in WriteErrors.
  void ImportaTutto(const BuildProgressCallback& progress);

  // Reads one data file and appends its entries to `category_text` (the same entries as
  // ImportDataText over the whole file; nothing when the file cannot be read); adds them to
  // BuildRecords.
  ImportFileResult ImportaFile(const std::string& path, std::string* category_text);

  // Held from StartBuild to FinishBuild: one build at a time per database folder, so no build
  // removes the temporary files of another. False when another build holds the folder.
  bool LockFolder();
  void ReleaseFolder();

  // Outcome of the last ImportaTutto.
  int32_t UnreadableFiles() const { return unreadable_files_; }
  int32_t TruncatedFiles() const { return truncated_files_; }
  // Index files that could not be written, each "path: reason".
  const std::vector<std::string>& WriteErrors() const { return write_errors_; }
  // Index files (paths) a failed commit could not put back as they were: empty unless the new
  // files could not all be put in place and undoing those put in place failed too.
  const std::vector<std::string>& ReplacedFiles() const { return replaced_files_; }
  // Index files (paths) of the last build whose entry starts were not kept: written too shortly
  // before they were put in place (KeepWrittenEntryStarts).
  const std::vector<std::string>& StartsLeftOut() const { return starts_left_out_; }

 private:
  int32_t unreadable_files_ = 0;
  int32_t truncated_files_ = 0;
  std::vector<std::string> write_errors_;
  std::vector<std::string> replaced_files_;
  std::vector<std::string> starts_left_out_;
  int folder_lock_ = -1;
};

enum class BuildStartResult {
  kReady,        // BuildRecords 0, BuildAbort false, BuildRunning true: start the worker
  kInvalidPath,  // "Please Select a valid Path!" was shown
  kDeclined,     // the user answered No to the overwrite question
  kNotDatabase,  // "This is not a valid Freedb Win Format Database!" was shown
  kBusy,         // kBuildBusyMessage was shown: another build holds the folder
};

// Steps of "Create Index" before the worker starts: BuildPath := folder; the folder test; the
// overwrite question (AskYesNo) when the folder holds ".mvr" files; CreaEContaListaFiles and the
// database test; the folder's lock. Nothing is deleted here: the old index files are replaced
// only when the build ends (ImportaTutto). Boxes go through core/message_boxes.h.
BuildStartResult StartBuild(IndexBuilder& builder, const std::string& folder);

// The text the completion shows: kBuildAbortedMessage or kBuildDoneMessage, followed (CR LF
// separated) by a line naming the data files skipped because they could not be read or ended
// inside a record, when there were any; after an interruption kBuildAbortedMessage and
// kIndexKeptMessage.
std::string BuildCompletionMessage(const IndexBuilder& builder);

// After write errors: kIndexKeptMessage when the old index files stayed as they were, otherwise a
// text naming the files in `replaced` (IndexBuilder::ReplacedFiles).
std::string IndexReplacedMessage(const std::vector<std::string>& replaced);

// Completion on the main thread: BuildRunning := false, the folder's lock released, then
// ShowError with the write errors (and IndexReplacedMessage) when an index file could not be
// written, otherwise ShowInfo(BuildCompletionMessage). True when the build ran to its end and
// every index file was written: the caller then sets LocalPath := BuildPath.
bool FinishBuild(IndexBuilder& builder);

}  // namespace melvaro
