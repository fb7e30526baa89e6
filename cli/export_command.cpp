// melvaro-cli export and lengths: the window's "Save Discs As ..." and "Get Discs Length" for
// scripts, over the rows that search and find-id print.
#include <signal.h>

#include <iostream>
#include <optional>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/files.h"
#include "core/text.h"
#include "disc_sources.h"
#include "local/database.h"
#include "records/disc_info.h"
#include "ui/batch_jobs.h"
#include "web/http_client.h"

namespace melvaro::cli {
namespace {

constexpr char kExportUsage[] =
    "Usage: melvaro-cli export [--db DBDIR | --gnudb URL | --cddb URL [--email ADDR]]\n"
    "                          [--proxy HOST:PORT] [--proxy-user USER] --format xmcd|cue\n"
    "                          --dir OUTDIR\n"
    "\n"
    "Saves discs as XMCD files or CUE sheets in OUTDIR (which must exist), as the program's\n"
    "\"Save Discs As ...\" does. Reads rows CATEGORY<TAB>DISCID[<TAB>TITLE] from standard input,\n"
    "as search and find-id print them; lines that are empty or begin with \"#\" are passed over.\n"
    "Each file is named after the row's title (the record's title when the row has none): \"/\"\n"
    "becomes \"-\", characters a file name may not hold become \"_\", and a name already taken in\n"
    "OUTDIR (upper and lower case alike) gets \"_1\", \"_2\", ...; no file is ever overwritten.\n"
    "Prints each written file's path on standard output. A disc that cannot be read or written\n"
    "and a malformed input line get one line on standard error and the run goes on; the exit\n"
    "code is then 1.\n"
    "\n"
    "  --format xmcd|cue   the record text as it is, or the CUE sheet built from it\n"
    "  --dir OUTDIR        the folder the files go to\n"
    "  --db DBDIR          read the local database in DBDIR; without it the online source of\n"
    "                      the settings (the gnudb web site unless they choose another)\n"
    "  --gnudb URL         read the record pages of the gnudb web site at URL\n"
    "                      (https://gnudb.org)\n"
    "  --cddb URL          read from the CDDB server at URL\n"
    "  --email ADDR        your e-mail address, which the CDDB server asks for (else the\n"
    "                      environment variable MELVARO_EMAIL); without one nothing is sent\n"
    "  --settings FILE     without --db, --gnudb and --cddb, the settings file whose [Online] section\n"
    "                      chooses the server (default: the program's own)\n"
    "  --proxy HOST:PORT   online: go through this HTTP proxy\n"
    "  --proxy-user USER   online: the proxy user; the password is read from the environment\n"
    "                      variable MELVARO_PROXY_PASSWORD\n";

constexpr char kLengthsUsage[] =
    "Usage: melvaro-cli lengths [--db DBDIR | --gnudb URL | --cddb URL [--email ADDR]]\n"
    "                           [--proxy HOST:PORT] [--proxy-user USER]\n"
    "\n"
    "Reads the year and length of discs, as the program's \"Get Discs Length\" does. Reads rows\n"
    "CATEGORY<TAB>DISCID[<TAB>TITLE] from standard input, as search and find-id print them; lines\n"
    "that are empty or begin with \"#\" are passed over. Prints CATEGORY<TAB>DISCID<TAB>YEAR<TAB>\n"
    "LENGTH for each disc, the length as mm:ss (the year is empty when the record has no DYEAR\n"
    "line). A disc that cannot be read and a malformed input line get one line on standard error\n"
    "and the run goes on; the exit code is then 1. The options are those of export.\n";

// One input line split at its first two tabs; any further tabs stay in the title.
struct InputRow {
  std::string category;
  std::string disc_id;
  std::string title;  // empty when the row has none
};

// Calls `each` for every well-formed row of standard input, in order; reports the malformed ones.
// Returns false when any line was malformed.
template <typename Each>
bool ForEachInputRow(Each each) {
  // Tells only of malformed lines. What happens to a row inside `each` is not seen here, so
  // callers keep a flag of their own for discs that fail.
  bool all_good = true;
  std::string line;
  // Passed-over lines are counted too, so the number in a message is the line's place in the
  // input. Rows are handled as they are read: those before a malformed line have already been
  // processed when it is reported.
  for (long number = 1; std::getline(std::cin, line); ++number) {
    // Input with CR LF line ends would otherwise leave a CR on the last field and spoil the disc
    // ID or the title. A line holding only a CR becomes empty and is passed over.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    const size_t second = tab == std::string::npos ? std::string::npos : line.find('\t', tab + 1);
    InputRow row;
    std::string problem;
    if (tab == std::string::npos) {
      problem = "expected CATEGORY<TAB>DISCID[<TAB>TITLE]";
    } else {
      row.category = line.substr(0, tab);
      // In "rock<TAB>1234abcd<TAB>A / B" the tabs are at 4 and 13, so the ID is the 13 - 4 - 1 = 8
      // characters from 5 and the title starts at 14. Without a second tab the ID runs to the end
      // of the line.
      row.disc_id = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
      if (second != std::string::npos) row.title = line.substr(second + 1);
      // The category is judged first because the form of a valid disc ID depends on it; only the
      // first problem found is reported.
      if (!IsPlainCategoryName(row.category)) {
        problem = "category '" + row.category + "' is not valid";
      } else if (!IsDiscKey(row.category, row.disc_id)) {
        problem = "disc ID '" + row.disc_id + "' is not valid";
      }
    }
    if (!problem.empty()) {
      PrintMessage("line " + std::to_string(number) + ": " + problem);
      all_good = false;
      continue;
    }
    each(row);
  }
  return all_good;
}

// The one line of a disc that could not be read.
void ReportUnreadable(const InputRow& row, const CommandRecordSource& source) {
  // The source remembers only its latest read, so this must run before the next disc is read.
  PrintMessage(row.category + " " + row.disc_id + ": " + source.LastFailureMessage());
}

DiscLocation CheckedLocation(const ParsedArgs& parsed, bool* ok) {
  // Option errors throw before CheckSource runs, so a bad command line is reported as such and not
  // as a source that cannot be used. The location is returned even when *ok is false, and the
  // caller has to test that before reading.
  DiscLocation location = LocationFromArgs(parsed);
  ExpectPositionals(parsed, 0, 0, "");
  *ok = CheckSource(location);
  return location;
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given =
      ParseCommandArgs(args, SourceOptions({{"--format", true}, {"--dir", true}}), kExportUsage);
  // No result means the help was asked for and has been printed, which is a success.
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  if (!parsed.Has("--format")) throw UsageError("--format xmcd|cue is needed");
  const std::string& format = parsed.Value("--format");
  if (format != "xmcd" && format != "cue") throw UsageError("unknown format '" + format + "' (formats: xmcd, cue)");
  if (!parsed.Has("--dir")) throw UsageError("--dir OUTDIR is needed");
  const std::string& dir = parsed.Value("--dir");
  // The folder is tested before any input is read, so a wrong --dir fails once instead of once for
  // each disc.
  if (!DirectoryExists(dir)) throw UsageError("--dir '" + dir + "' is not a folder");
  // This flag has two uses: CheckedLocation fills it, and once the test below has passed it is
  // true and turns false for the first disc that fails.
  bool ok = false;
  const DiscLocation location = CheckedLocation(parsed, &ok);
  if (!ok) return kExitFailed;

  // A write beyond the file-size limit fails with EFBIG, like a full disk, instead of killing us
  // with a hidden half-written file left behind.
  signal(SIGXFSZ, SIG_IGN);
  // Rows may name many discs, so the local source is asked to keep record offsets between reads.
  CommandRecordSource source(location, true);
  const std::string extension = format == "xmcd" ? ".XMCD" : ".CUE";
  BatchNamer namer(dir);
  // Only a written file returns early; every other outcome, and a failed conversion, falls through
  // to the end, where the disc is marked as failed. Nothing is undone, so files already saved
  // stay.
  bool all_done = ForEachInputRow([&](const InputRow& row) {
    TFreeDBrecord entry;
    entry.Category = row.category;
    entry.DiscID = row.disc_id;
    // An empty title is passed on as it is, and the file is then named after the record's own
    // title. SaveDiscToFolder gets a pointer to this copy, so messages can still quote the row as
    // it was given.
    entry.Title = row.title;
    try {
      const SavedDisc saved = SaveDiscToFolder(source, namer, extension, false, &entry);
      switch (saved.outcome) {
        case SavedDisc::kWritten:
          // The path is printed only after the file is written, so standard output lists just the
          // files a script can go on to use.
          WriteOut(saved.path + "\n");
          return;
        case SavedDisc::kUnreadable:
          ReportUnreadable(row, source);
          break;
        case SavedDisc::kWriteFailed:
          PrintMessage("Unable to save " + saved.error);
          break;
        case SavedDisc::kNotWritten:
          break;
      }
    } catch (const ConversionError& e) {
      PrintMessage(row.category + " " + row.disc_id + ": " + e.what());
    }
    ok = false;
  });
  // all_done stands for well-formed lines and ok for saved discs. Two discs saved and one
  // malformed line still give kExitFailed.
  return all_done && ok ? kExitOk : kExitFailed;
}

int RunLengths(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given = ParseCommandArgs(args, SourceOptions(), kLengthsUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  bool ok = false;
  const DiscLocation location = CheckedLocation(parsed, &ok);
  if (!ok) return kExitFailed;

  // One source serves every row, so locally the record offsets learned for one disc help with the
  // next.
  CommandRecordSource source(location, true);
  bool all_done = ForEachInputRow([&](const InputRow& row) {
    const DiscLength got = ReadDiscLength(source, row.category, row.disc_id);
    // Tested before any output is built, so an unreadable disc leaves no partial row on standard
    // output, only its line on standard error.
    if (!got.record_read) {
      ReportUnreadable(row, source);
      ok = false;
      return;
    }
    std::string line = row.category + "\t" + row.disc_id + "\t";
    // A tab inside the year would add a column and shift the length, so it becomes a space:
    // "1999<TAB>x" is printed as "1999 x". An empty year still leaves its column in place between
    // two tabs.
    for (char c : got.year) line.push_back(c == '\t' ? ' ' : c);
    line += '\t';
    line += SecondsToMinSec(got.length, true);
    line += '\n';
    WriteOut(line);
  });
  // As in export, a malformed line or an unreadable disc fails the run, though the rows of the
  // other discs have been printed.
  return all_done && ok ? kExitOk : kExitFailed;
}

}  // namespace melvaro::cli
