// melvaro-cli import [--no-index] [--update | --replace] SOURCE DBDIR: makes a local database in the Win layout
// from a FreeDB dump in the Unix layout, then builds its index.
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/format.h"
#include "core/timing.h"
#include "interrupt.h"
#include "local/database.h"
#include "local/dump_import.h"

namespace melvaro::cli {
namespace {

// Runs a dump import from the command line and then, unless told otherwise, the index build.
// RunImport settles what may happen to a database already in DBDIR before it starts the importer,
// which reports back through a callback to ImportPrinter. The printer also keeps the clock for the
// whole run. Only a completed import reaches the summary and BuildIndex; a cancelled or failed one
// returns before them.
constexpr char kImportUsage[] =
    "Usage: melvaro-cli import [--no-index] [--update | --replace] SOURCE DBDIR\n"
    "\n"
    "Makes a local FreeDB database in DBDIR from a FreeDB dump in the Unix format: SOURCE is a tar\n"
    "archive (bzip2, gzip, xz, zstd or not compressed) or a folder holding one file per disc,\n"
    "CATEGORY/DISCID. DBDIR gets one folder per category with sixteen data files each (the Freedb\n"
    "Win format), and then the M.V.R. index as 'index' builds it. The archive is read as it streams,\n"
    "never unpacked; bzip2 archives are decompressed with lbzip2 on every core when it is installed.\n"
    "Entries that are not disc files are skipped and counted. DBDIR must be missing, empty or a\n"
    "database; a database there is replaced only with --replace (without it, and without --update,\n"
    "the import refuses). The new database is built beside DBDIR and put in place only when\n"
    "complete, so a failed or interrupted import leaves DBDIR as it was.\n"
    "\n"
    "  --update     merge SOURCE into the database in DBDIR: its discs replace the same discs of\n"
    "               the same category, every other record stays\n"
    "  --replace    replace the database in DBDIR by the one made from SOURCE\n"
    "  --no-index   do not build the index\n"
    "\n"
    "Progress goes to standard error; Ctrl+C stops the import and leaves DBDIR as it was.\n";

// On a terminal one line rewritten in place; otherwise a plain line every few seconds.
class ImportPrinter {
 public:
  // The clock starts with the object, so build the printer right before the work it is to time.
  ImportPrinter() : terminal_(isatty(STDERR_FILENO) == 1) { TimerStart(timer_); }

  void Show(const DumpImportProgress& progress) {
    int64_t elapsed = ElapsedMs();
    // The final state, with files_written equal to files_total in the writing phase, is let
    // through at any time, so that a log does not end on a stale line.
    bool last = progress.phase == DumpPhase::kWritingFiles && progress.files_written == progress.files_total;
    if (!terminal_ && elapsed - last_line_ms_ < 5000 && !last) return;
    last_line_ms_ = elapsed;
    DumpProgressTexts texts = FormatDumpProgress(progress, elapsed);
    std::string line =
        texts.bytes + " | " + texts.entries + " | " + texts.records + " | " + texts.speed + " | " + texts.remaining;
    if (terminal_) {
      // The carriage return goes back to the start of the line and the escape sequence clears to
      // its end; without the latter, the tail of a longer earlier line would stay visible.
      PrintStatus("\r" + line + "\033[K");
      shown_ = true;
    } else {
      PrintStatus(line + "\n");
    }
  }

  void End() {
    // Moves off the line rewritten in place, so that later messages start on a fresh one. With
    // plain lines shown_ stays false and nothing is added.
    if (shown_) PrintStatus("\n");
    shown_ = false;
  }

  // May be called repeatedly, during the work and after it: the timer is started only in the
  // constructor, so readings count from there.
  int64_t ElapsedMs() {
    TimerStop(timer_);
    return GetElapsedMs(timer_);
  }

 private:
  bool terminal_;
  bool shown_ = false;
  // Starts one interval in the past so the first report is printed at once: at 0 ms, 0 - (-5000)
  // is 5000, not below the limit. After that, a report at 3000 ms is dropped and one at 5000 ms is
  // printed.
  int64_t last_line_ms_ = -5000;
  TTimerRecord timer_;
};

}  // namespace

int RunImport(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given =
      ParseCommandArgs(args, {{"--no-index", false}, {"--update", false}, {"--replace", false}}, kImportUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  ExpectPositionals(parsed, 2, 2, "SOURCE and DBDIR");
  const std::string& source = parsed.positionals[0];
  const std::string& dbdir = parsed.positionals[1];
  DumpImportOptions options;
  options.update = parsed.Has("--update");
  if (options.update && parsed.Has("--replace")) throw UsageError("--update and --replace exclude each other");
  // A database already there is never replaced unasked.
  const int64_t files = CountDatabaseFiles(dbdir);
  // An --update run passes whatever is there, since it merges. Otherwise a count above 0 needs
  // --replace, and the refusal comes before the importer exists, so nothing has been touched.
  if (!options.update && files > 0 && !parsed.Has("--replace")) {
    throw UsageError(dbdir + " already holds a Freedb database (" + std::to_string(files) +
                     (files == 1 ? " file" : " files") + "); give --replace to replace it, or --update to merge " +
                     source + " into it");
  }

  // A write beyond the file-size limit fails with EFBIG, like a full disk, instead of killing us
  // with the staging folder left behind.
  signal(SIGXFSZ, SIG_IGN);
  DumpImporter importer;
  ImportPrinter printer;
  DumpImportResult result;
  {
    // The handlers are in place only inside this block. They must be gone before BuildIndex makes
    // its own CtrlCStops, because the flag pointer is shared by all objects of that class and a
    // destructor clears it.
    CtrlCStops ctrl_c(importer.Abort);
    result = importer.Run(source, dbdir, options,
                          [&printer](const DumpImportProgress& progress) { printer.Show(progress); });
  }
  // Must come before any message below, or the message would be written onto the progress line.
  printer.End();

  switch (result) {
    case DumpImportResult::kCancelled:
      PrintMessage("Import aborted; " + dbdir + " is as it was.");
      return kExitFailed;
    case DumpImportResult::kFailed:
      PrintMessage(importer.Error());
      return kExitFailed;
    case DumpImportResult::kDone:
      break;
  }
  // Read once, before the index build, so both figures below agree and cover the import alone.
  int64_t elapsed = printer.ElapsedMs();
  WriteOut(DumpImportSummary(importer.Progress(), "\n") + "\n");
  // The first figure drops the milliseconds and the second keeps them: 83456 ms gives 83 whole
  // seconds and 83.456.
  WriteOut("Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(elapsed / 1000)) + " (" +
           FloatToStrDec(3, static_cast<double>(elapsed) / 1000.0) + " seconds)\n");
  if (parsed.Has("--no-index")) return kExitOk;
  // The exit code is now that of the index build, so the command can fail here although the import
  // itself is complete.
  return BuildIndex(dbdir);
}

}  // namespace melvaro::cli
