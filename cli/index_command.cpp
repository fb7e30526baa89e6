// melvaro-cli index DBDIR: builds the M.V.R. index as the program's builder does.
#include <unistd.h>

#include <map>
#include <optional>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/format.h"
#include "core/timing.h"
#include "interrupt.h"
#include "local/index_builder.h"

namespace melvaro::cli {
namespace {

// Builds the index of a local database and reports its progress, for the index command and for an
// import that has just finished. BuildIndex prepares the builder, runs it with a progress callback
// while Ctrl+C is caught, and then has FinishBuild conclude the work. ProgressPrinter gathers the
// builder's partial updates into one status line. The calls must keep the order StartBuild,
// ImportaTutto, FinishBuild on the same builder.
constexpr char kIndexUsage[] =
    "Usage: melvaro-cli index DBDIR\n"
    "\n"
    "Builds the M.V.R. index of the FreeDB database in DBDIR (a folder in the Freedb Win format:\n"
    "one sub-folder per category of data files). Index files already there are replaced. Progress\n"
    "goes to standard error; at the end the records imported and the time go to standard output.\n"
    "The new index files replace the old ones only when the build is complete: when it fails, or\n"
    "Ctrl+C or SIGTERM stops it (after the data file in hand), the old index stays as it was.\n";

// Shows the builder's statistics: on a terminal one line rewritten in place, otherwise one line
// per data file done.
class ProgressPrinter {
 public:
  ProgressPrinter() : terminal_(isatty(STDERR_FILENO) == 1) {}

  // An update may carry just some of the statistics, so the texts are merged into texts_ and the
  // line is made from the latest of each kind.
  void Show(const std::vector<BuildStatUpdate>& updates) {
    bool before_file = false;
    for (const BuildStatUpdate& update : updates) {
      // A batch with the remaining time is taken as the one sent before a data file. Its texts are
      // stored, but outside a terminal no line is printed for it, which keeps the log to one line
      // per file.
      if (update.what == BuildStat::kTimeRemaining) before_file = true;
      if (update.what != BuildStat::kProgress) texts_[update.what] = update.text;
    }
    // Nothing is shown until the count of files is known.
    if (texts_.find(BuildStat::kFilesProcessed) == texts_.end()) return;
    std::string line;
    // This list fixes the order on the line, whatever order the updates came in; a kind with no
    // text yet is skipped together with its separator.
    for (BuildStat what : {BuildStat::kFilesProcessed, BuildStat::kBytesProcessed, BuildStat::kRecordsImported,
                           BuildStat::kTimeRemaining}) {
      auto found = texts_.find(what);
      if (found == texts_.end()) continue;
      if (!line.empty()) line += " | ";
      line += found->second;
    }
    if (terminal_) {
      PrintStatus("\r" + line + "\033[K");
      shown_ = true;
    } else if (!before_file) {
      PrintStatus(line + "\n");
    }
  }

  void End() {
    if (shown_) PrintStatus("\n");
    shown_ = false;
  }

 private:
  bool terminal_;
  bool shown_ = false;
  std::map<BuildStat, std::string> texts_;
};

}  // namespace

int RunIndex(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> parsed = ParseCommandArgs(args, {}, kIndexUsage);
  if (!parsed) return kExitOk;
  ExpectPositionals(*parsed, 1, 1, "DBDIR");
  return BuildIndex(parsed->positionals[0]);
}

// Also called by the import command, so it prints its own results and returns an exit code. No
// other CtrlCStops may be alive during the call.
int BuildIndex(const std::string& folder) {
  IndexBuilder builder;
  switch (StartBuild(builder, folder)) {
    case BuildStartResult::kReady:
      break;
    case BuildStartResult::kDeclined:  // the question is always answered Yes
    case BuildStartResult::kInvalidPath:
    case BuildStartResult::kNotDatabase:
    case BuildStartResult::kBusy:
      return kExitFailed;  // the builder has printed its message
  }

  // A write beyond the file-size limit fails with EFBIG, like a full disk, instead of killing us.
  signal(SIGXFSZ, SIG_IGN);

  ProgressPrinter printer;
  TTimerRecord timer;
  TimerStart(timer);
  {
    // The builder is declared outside this block and so outlives the handlers that write to its
    // flag.
    CtrlCStops ctrl_c(builder.BuildInterrupt);
    builder.ImportaTutto([&printer](const std::vector<BuildStatUpdate>& updates) { printer.Show(updates); });
  }
  // Stopped before FinishBuild, so the time printed covers the import of the data files only.
  TimerStop(timer);
  printer.End();

  // Called after an interrupted run too. Its answer alone decides the exit code, and the figures
  // are printed either way.
  bool done = FinishBuild(builder);
  WriteOut("Records Imported : " + std::to_string(builder.BuildRecords.load()) + "\n");
  WriteOut("Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(GetElapsedMs(timer) / 1000)) + " (" +
           FloatToStrDec(3, static_cast<double>(GetElapsedMs(timer)) / 1000.0) + " seconds)\n");
  return done ? kExitOk : kExitFailed;
}

}  // namespace melvaro::cli
