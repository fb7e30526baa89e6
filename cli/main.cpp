// melvaro-cli: Melvaro's searches, disc records, CUE sheets and index builds from the command line.
#include <clocale>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/message_boxes.h"
#include "core/program_info.h"

namespace melvaro::cli {
namespace {

// Picks the command named by the first argument, runs it and turns its outcome into the exit code
// of the process. main sets the locale and the message boxes, then calls Main, which looks the
// name up in kCommands and passes on the remaining arguments. Commands report misuse by throwing
// UsageError and other trouble by a return code or another exception, and these are caught in one
// place. Standard output is finished on each path that may have written to it, since a failed
// write must not end as success.
constexpr char kUsage[] =
    "Usage: melvaro-cli COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  index DBDIR                  build the M.V.R. index of a local FreeDB database\n"
    "  import [OPTIONS] SOURCE DBDIR\n"
    "                               make a local FreeDB database from a dump in the Unix\n"
    "                               format (.tar.bz2 or a folder), then its index\n"
    "  search [OPTIONS] WORDS...    find discs by words, locally (--db) or online (the gnudb web\n"
    "                               site unless the settings choose another source)\n"
    "  show [OPTIONS] CATEGORY DISCID\n"
    "                               print a disc: summary, XMCD record or CUE sheet\n"
    "  find-id [OPTIONS] DISCID     find a disc by its ID in one category or in all\n"
    "  cue XMCDFILE                 print the CUE sheet of a saved XMCD file\n"
    "  export [OPTIONS] --format xmcd|cue --dir OUTDIR\n"
    "                               save the discs of rows read from standard input as files\n"
    "  lengths [OPTIONS]            print year and length of the discs of rows read from\n"
    "                               standard input\n"
    "  identify [OPTIONS]           name the disc in the CD drive (or of a TOC or CUE sheet)\n"
    "\n"
    "The commands that read discs follow the online source of the program's settings ([Online]\n"
    "Source, GnudbUrl, CddbUrl, Email; the gnudb web site when they choose none) unless --db,\n"
    "--gnudb or --cddb is given.\n"
    "\n"
    "'melvaro-cli COMMAND --help' describes a command. Exit codes: 0 success (also a search\n"
    "without results), 1 not found or failed, 2 usage error.\n";

// A name and the function that runs it. The function gets the arguments after the name and returns
// an exit code.
struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>&);
};

// A new command needs a row here and its lines in kUsage; the help text is not made from this
// table.
constexpr Command kCommands[] = {
    {"index", RunIndex},   {"import", RunImport},   {"search", RunSearch},
    {"show", RunShow},     {"find-id", RunFindId},  {"cue", RunCue},
    {"export", RunExport}, {"lengths", RunLengths}, {"identify", RunIdentify},
};

// A command ended by an exception: one line naming the command and the reason, and exit 1 (what
// was written before stays written).
int Failed(std::string_view command, std::string_view reason) {
  // Comes first so that rows already written are brought out before the reason for the failure is
  // printed.
  FinishOutput();
  // An exception may carry an empty text, which would leave a bare command name and colon.
  PrintMessage(std::string(command) + ": " + std::string(reason.empty() ? "unexpected failure" : reason));
  return kExitFailed;
}

int Main(int argc, char** argv) {
  // The program's own name is left out, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintMessage("missing command (see melvaro-cli --help)");
    return kExitUsage;
  }
  // Looked for in first place only: in \"search --help\" the word belongs to the command, which
  // has its own text.
  if (args[0] == "--help" || args[0] == "-h") {
    WriteOut(kUsage);
    return FinishOutput() ? kExitOk : kExitFailed;
  }
  if (args[0] == "--version") {
    WriteOut(std::string(kProgramNameAndVersion) + "\n");
    return FinishOutput() ? kExitOk : kExitFailed;
  }
  for (const Command& command : kCommands) {
    if (command.name != args[0]) continue;
    try {
      int code = command.run(std::vector<std::string>(args.begin() + 1, args.end()));
      // FinishOutput stands first in the condition so that it runs even when the command failed.
      // It can turn success into failure, but a code that already tells of a failure is kept.
      if (!FinishOutput() && code == kExitOk) code = kExitFailed;
      return code;
    } catch (const UsageError& e) {
      // For a search without words this makes \"search: missing WORDS (see melvaro-cli search
      // --help)\".
      PrintMessage(std::string(command.name) + ": " + e.what() + " (see melvaro-cli " + std::string(command.name) +
                   " --help)");
      return kExitUsage;
    } catch (const std::bad_alloc&) {
      // bad_alloc derives from std::exception, so its handler has to stand before the general one
      // to give this wording.
      return Failed(command.name, "out of memory");
    } catch (const std::exception& e) {
      return Failed(command.name, e.what());
    } catch (...) {
      return Failed(command.name, "unexpected failure");
    }
  }
  // Reached only when no row of the table matched, since a match returns from inside the loop.
  PrintMessage("unknown command '" + args[0] + "' (see melvaro-cli --help)");
  return kExitUsage;
}

}  // namespace
}  // namespace melvaro::cli

int main(int argc, char** argv) {
  // Words are upper-cased and numbers written by the user's locale, as in the program.
  std::setlocale(LC_ALL, "");
  melvaro::cli::PrintedMessageBoxes boxes;
  // The boxes are registered by address and live on this stack frame, so they are set before any
  // command runs and taken out again before they are destroyed.
  melvaro::SetMessageBoxes(&boxes);
  int code = melvaro::cli::Main(argc, argv);
  melvaro::SetMessageBoxes(nullptr);
  return code;
}
