// melvaro-cli index DBDIR: builds the M.V.R. index as the program's builder does.
#include <signal.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/format.h"
#include "core/timing.h"
#include "local/index_builder.h"

namespace melvaro::cli {
namespace {

constexpr char kIndexUsage[] =
    "Usage: melvaro-cli index DBDIR\n"
    "\n"
    "Builds the M.V.R. index of the FreeDB database in DBDIR (a folder in the Freedb Win format:\n"
    "one sub-folder per category of data files). Index files already there are replaced. Progress\n"
    "goes to standard error; at the end the records imported and the time go to standard output.\n"
    "Ctrl+C stops the build after the data file in hand.\n";

IndexBuilder* g_builder = nullptr;

void OnInterrupt(int) {
  if (g_builder != nullptr) g_builder->BuildAbort.store(true);
}

// Shows the builder's statistics: on a terminal one line rewritten in place, otherwise one line
// per data file done.
class ProgressPrinter {
 public:
  ProgressPrinter() : terminal_(isatty(STDERR_FILENO) == 1) {}

  void Show(const std::vector<BuildStatUpdate>& updates) {
    bool before_file = false;
    for (const BuildStatUpdate& update : updates) {
      if (update.what == BuildStat::kTimeRemaining) before_file = true;
      if (update.what != BuildStat::kProgress) texts_[update.what] = update.text;
    }
    if (texts_.find(BuildStat::kFilesProcessed) == texts_.end()) return;
    std::string line;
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

  IndexBuilder builder;
  switch (StartBuild(builder, parsed->positionals[0])) {
    case BuildStartResult::kReady:
      break;
    case BuildStartResult::kDeclined:  // the question is always answered Yes
    case BuildStartResult::kInvalidPath:
    case BuildStartResult::kNotDatabase:
      return kExitFailed;  // the builder has printed its message
  }

  g_builder = &builder;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the program at once
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  sigaction(SIGINT, &action, &old_action);

  ProgressPrinter printer;
  TTimerRecord timer;
  TimerStart(timer);
  builder.ImportaTutto([&printer](const std::vector<BuildStatUpdate>& updates) { printer.Show(updates); });
  TimerStop(timer);
  printer.End();

  sigaction(SIGINT, &old_action, nullptr);
  g_builder = nullptr;

  bool done = FinishBuild(builder);
  WriteOut("Records Imported : " + std::to_string(builder.BuildRecords.load()) + "\n");
  WriteOut("Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(GetElapsedMs(timer) / 1000)) + " (" +
           FloatToStrDec(3, static_cast<double>(GetElapsedMs(timer)) / 1000.0) + " seconds)\n");
  return done ? kExitOk : kExitFailed;
}

}  // namespace melvaro::cli
