// melvaro-cli show and cue: one disc's record as the disc view shows it, as XMCD text or as a
// CUE sheet.
#include <optional>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/text.h"
#include "disc_sources.h"
#include "records/cue_sheet.h"
#include "records/disc_info.h"

namespace melvaro::cli {
namespace {

// The formats listed here must stay in step with FormatFromArgs, and the described summary lines
// with SummaryText.
constexpr char kShowUsage[] =
    "Usage: melvaro-cli show [--db DBDIR | --gnudb URL | --cddb URL [--email ADDR]]\n"
    "                        [--proxy HOST:PORT] [--proxy-user USER] [--format summary|xmcd|cue]\n"
    "                        CATEGORY DISCID\n"
    "\n"
    "Reads the record of a disc from the local database in DBDIR, from the gnudb web site at URL\n"
    "(--gnudb https://gnudb.org), from the CDDB server at URL (with your e-mail address from\n"
    "--email or MELVARO_EMAIL), or else from the online source of the settings\n"
    "(through the proxy if given; the password is read from MELVARO_PROXY_PASSWORD), and prints it:\n"
    "  summary   title, category, disc ID, year, length (mm:ss), then one line per track: its\n"
    "            entry and its duration (mm:ss:ff), separated by a TAB (the default)\n"
    "  xmcd      the record text, CR LF after every line\n"
    "  cue       the CUE sheet, CR LF after every line\n"
    "\n"
    "Without --db, --gnudb and --cddb the settings file of the program (or --settings FILE)\n"
    "chooses: [Online] Source=gnudb (or no Source) the gnudb web site at GnudbUrl, Source=cddb\n"
    "the CDDB server at CddbUrl with Email, Source=web the FreeDB-kind site (MELVARO_SITE_BASE).\n";

// The DISCID= rule told here is carried out by the loop in RunCue, so a change to one needs the
// other.
constexpr char kCueUsage[] =
    "Usage: melvaro-cli cue XMCDFILE\n"
    "\n"
    "Prints the CUE sheet of a saved XMCD file (CR LF after every line). The disc ID of its REM\n"
    "line is the text after \"DISCID=\" on the file's first line that begins with \"DISCID=\".\n"
    "XMCDFILE must be a plain file of at most 64 MiB.\n";

enum class ShowFormat { kSummary, kXmcd, kCue };

// Without --format the summary is chosen. Names are compared exactly, so "CUE" is refused like any
// unknown name, by a UsageError that RunShow leaves to its caller.
ShowFormat FormatFromArgs(const ParsedArgs& args) {
  if (!args.Has("--format")) return ShowFormat::kSummary;
  const std::string& name = args.Value("--format");
  if (name == "summary") return ShowFormat::kSummary;
  if (name == "xmcd") return ShowFormat::kXmcd;
  if (name == "cue") return ShowFormat::kCue;
  throw UsageError("unknown format '" + name + "' (formats: summary, xmcd, cue)");
}

// The disc view's texts, one per line.
std::string SummaryText(const TFreeDBrecord& record) {
  std::string out;
  out += "Disc :  " + record.Title + "\n";
  out += "Category :  " + record.Category + "\n";
  out += "ID : " + record.DiscID + "\n";
  out += "Year : " + record.Year + "\n";
  out += "Length :  " + SecondsToMinSec(record.Length, true) + "\n";
  out += "Tracks : " + std::to_string(record.Tracks.size()) + "\n";
  for (size_t i = 0; i < record.Tracks.size(); ++i) {
    out += record.Tracks[i];
    out += '\t';
    // Tracks decides how many lines are printed. When TrackTimes is shorter, the TAB still ends
    // the entry and the duration stays blank, so each track line keeps its two columns.
    if (i < record.TrackTimes.size()) out += record.TrackTimes[i];
    out += '\n';
  }
  return out;
}

}  // namespace

int RunShow(const std::vector<std::string>& args) {
  // An empty result means there is nothing left to run, and the command ends with success.
  std::optional<ParsedArgs> given = ParseCommandArgs(args, SourceOptions({{"--format", true}}), kShowUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  DiscLocation location = LocationFromArgs(parsed);
  ShowFormat format = FormatFromArgs(parsed);
  // Two calls, so that a missing argument is reported by its own name: none given fails on
  // CATEGORY, one given fails on DISCID. Both must come before positionals[0] and positionals[1]
  // are read.
  ExpectPositionals(parsed, 1, 2, "CATEGORY");
  ExpectPositionals(parsed, 2, 2, "DISCID");
  const std::string& category = parsed.positionals[0];
  const std::string& disc_id = parsed.positionals[1];
  CheckCategory(category);
  if (int code = CheckDiscIdAndSource(disc_id, location); code != kExitOk) return code;

  CommandRecordSource source(location);
  TFreeDBrecord record;
  // The summary prints these two fields, so they are set from the arguments before the record is
  // read.
  record.Category = category;
  record.DiscID = disc_id;
  std::vector<std::string> lines;
  try {
    // One read fills both forms: lines holds the record text for xmcd and for CueRefusal, record
    // the parsed fields for the summary and the CUE sheet.
    if (!GetDiscInfo(source, category, disc_id, &lines, false, &record)) {
      PrintMessage(source.LastFailureMessage());
      return kExitFailed;
    }
  } catch (const ConversionError& e) {
    PrintMessage(e.what());
    return kExitFailed;
  }
  switch (format) {
    case ShowFormat::kSummary:
      WriteOut(SummaryText(record));
      break;
    case ShowFormat::kXmcd:
      WriteOut(JoinLinesCrLf(lines));
      break;
    case ShowFormat::kCue:
      // The refusal is judged on the record's lines, not the parsed fields, and before any output,
      // so a refused disc leaves no partial sheet. The other two formats still print such a
      // record.
      if (const std::string refusal = CueRefusal(lines); !refusal.empty()) {
        PrintMessage(refusal);
        return kExitFailed;
      }
      WriteOut(JoinLinesCrLf(MakeCueSheet(record)));
      break;
  }
  return kExitOk;
}

// Works like show with the cue format, but on a saved file: parse the lines, take the disc ID from
// them, then refuse or print.
int RunCue(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> parsed = ParseCommandArgs(args, {}, kCueUsage);
  if (!parsed) return kExitOk;
  ExpectPositionals(*parsed, 1, 1, "XMCDFILE");
  std::vector<std::string> lines;
  if (!ReadInputFile(parsed->positionals[0], &lines)) return kExitFailed;
  TFreeDBrecord record;
  try {
    // Runs before the refusal check, so a number that cannot be converted is reported first.
    ParseDiscRecord(lines, &record);
  } catch (const ConversionError& e) {
    PrintMessage(e.what());
    return kExitFailed;
  }
  for (const std::string& line : lines) {
    // Matches only at the start of a line and in capitals. The 7 is the length of "DISCID=", so
    // "DISCID=0a0b0c0d" gives "0a0b0c0d"; the rest of the line is kept whole, and later DISCID=
    // lines are ignored.
    if (line.rfind("DISCID=", 0) == 0) {
      record.DiscID = line.substr(7);
      break;
    }
  }
  if (const std::string refusal = CueRefusal(lines); !refusal.empty()) {
    PrintMessage(refusal);
    return kExitFailed;
  }
  WriteOut(JoinLinesCrLf(MakeCueSheet(record)));
  return kExitOk;
}

}  // namespace melvaro::cli
