// melvaro-cli identify: names the disc in hand from its table of contents.
#include <optional>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "disc_sources.h"
#include "records/disc_drive.h"
#include "records/disc_info.h"
#include "records/disc_toc.h"
#include "web/gnudb_site.h"
#include "web/musicbrainz.h"

namespace melvaro::cli {
namespace {

// Names a disc by its table of contents. TocFromArgs gets the table from an option, a CUE sheet or
// the drive; RunIdentify derives the freedb disc ID from it and then takes one of four branches:
// MusicBrainz, CDDB, gnudb or a search by category. The branches fill the same list of found
// discs, which is printed once at the end. With --all-sources an empty list leads to one more
// lookup, at MusicBrainz, before the printing.
constexpr char kIdentifyUsage[] =
    "Usage: melvaro-cli identify [--device DEVICE | --toc \"FIRST LAST LEADOUT OFF1 ... OFFn\" |\n"
    "                             --cue CUEFILE --length TOTAL]\n"
    "                            [--db DBDIR | --gnudb URL | --cddb URL [--email ADDR] |\n"
    "                             --musicbrainz URL] [--all-sources]\n"
    "                            [--proxy HOST:PORT] [--proxy-user USER]\n"
    "\n"
    "Computes the freedb disc ID of a CD from its table of contents and looks the disc up. The\n"
    "table of contents comes from the CD drive DEVICE (the system's drive when none of the three\n"
    "is given), from --toc (frame offsets, 75 a second, counted from the start of the disc, so the\n"
    "first track of a CD starts at 150), or from a CUE sheet with the length of its audio\n"
    "(mm:ss, mm:ss:ff or seconds).\n"
    "\n"
    "With --cddb the CDDB server is asked (its exact and inexact matches are listed; your e-mail\n"
    "address from --email or MELVARO_EMAIL). With the gnudb web site (--gnudb URL) the record of\n"
    "the disc ID is read in each of the eleven categories, and a record whose track starts and\n"
    "disc length match the table of contents (within 75 frames) is a match; no registration or\n"
    "e-mail address is needed. Otherwise the disc ID is looked for in every category of the local\n"
    "database in DBDIR, or of the FreeDB-kind site. With the MusicBrainz web service\n"
    "(--musicbrainz URL, https://musicbrainz.org/ws/2/) its TOC lookup is asked: every medium of\n"
    "the releases it returns is listed, exact matches first (titles ending \"[exact]\"), then the\n"
    "loose ones (\"[near]\"). --all-sources asks MusicBrainz too when the chosen source finds\n"
    "nothing, and says which source each row came from (its category \"musicbrainz\").\n"
    "One line per disc found on standard\n"
    "output, CATEGORY<TAB>DISCID<TAB>TITLE; the disc ID and \"Found : N Discs\" on standard error.\n"
    "\n"
    "Without --db, --gnudb and --cddb the settings file of the program (or --settings FILE)\n"
    "chooses: [Online] Source=gnudb (or no Source) the gnudb web site at GnudbUrl, Source=cddb\n"
    "the CDDB server at CddbUrl with Email, Source=web the FreeDB-kind site (MELVARO_SITE_BASE),\n"
    "Source=musicbrainz the MusicBrainz web service at MusicBrainzUrl (Email names you to it).\n";

// The table of contents the options name; false with the reason printed.
bool TocFromArgs(const ParsedArgs& parsed, DiscToc* toc) {
  // The flags add up as 0 or 1: --toc with --cue gives 2 and is refused, while 0 is allowed and
  // falls through to the drive at the end.
  const int sources = parsed.Has("--device") + parsed.Has("--toc") + parsed.Has("--cue");
  if (sources > 1) throw UsageError("give one of --device, --toc and --cue");
  // The two flags differ when just one of the pair is given, so --length alone is refused as well
  // as --cue alone.
  if (parsed.Has("--cue") != parsed.Has("--length")) throw UsageError("--cue and --length go together");
  std::string error;
  if (parsed.Has("--toc")) {
    // The parser's reason is printed here, so the caller only has to return its exit code.
    if (ParseTocString(parsed.Value("--toc"), toc, &error)) return true;
    PrintMessage("bad table of contents: " + error);
    return false;
  }
  if (parsed.Has("--cue")) {
    const std::string& path = parsed.Value("--cue");
    std::vector<std::string> lines;
    if (!ReadInputFile(path, &lines)) return false;
    if (TocFromCueSheet(lines, parsed.Value("--length"), toc, &error)) return true;
    PrintMessage(path + ": " + error);
    return false;
  }
  // An empty device name stands for \"no --device\", which selects the system's drive.
  if (ReadDriveToc(parsed.Has("--device") ? parsed.Value("--device") : "", toc, &error)) return true;
  PrintMessage(error);
  return false;
}

}  // namespace

// The order of steps matters to the user: the table of contents is read first, the disc ID is
// printed next, and only then is the source checked. The ID is therefore shown even when the
// lookup cannot take place.
int RunIdentify(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given = ParseCommandArgs(
      args,
      SourceOptions(
          {{"--device", true}, {"--toc", true}, {"--cue", true}, {"--length", true}, {"--all-sources", false}}),
      kIdentifyUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  const DiscLocation location = LocationFromArgs(parsed);
  ExpectPositionals(parsed, 0, 0, "");
  DiscToc toc;
  if (!TocFromArgs(parsed, &toc)) return kExitFailed;
  const std::string disc_id = FreedbDiscId(toc);
  PrintStatusLine("Disc ID : " + disc_id);
  if (!CheckSource(location)) return kExitFailed;

  if (location.local && parsed.Has("--all-sources")) throw UsageError("--all-sources applies to online sources");
  CommandRecordSource source(location);
  TArrayFreeDBrecord found;
  // The TOC lookup of MusicBrainz; false, with the message printed, when it failed.
  auto ask_musicbrainz = [&location, &toc, &found] {
    // Each call makes its own client, declared before the service that uses it so that it is
    // destroyed after it.
    HttpClient client;
    client.SetLimits(location.limits);
    MusicBrainzService service(client);
    const MusicBrainzIdentifyOutcome outcome = service.Identify(MusicBrainzConnectionOf(location), toc);
    if (outcome.failed) {
      PrintMessage(outcome.message);
      return false;
    }
    // The notice is for rows that are all loose matches; with no rows at all it stays silent and
    // the count line tells the result.
    if (!outcome.exact && !outcome.discs.empty()) PrintStatusLine("No exact match; the nearest discs follow");
    // This assigns and does not append. No rows are lost by it, because the lookup runs either as
    // the first source or after another source left the list empty.
    found = outcome.discs;
    return true;
  };
  if (location.musicbrainz) {
    if (!ask_musicbrainz()) return kExitFailed;
  } else if (location.cddb) {
    std::vector<CddbMatch> matches;
    CddbReply reply;
    const CddbOutcome outcome = source.Query(toc, &matches, &reply);
    // kNotFound is a proper answer from the server, so it passes on with no message; any other
    // outcome except kOk is reported.
    if (outcome != CddbOutcome::kOk && outcome != CddbOutcome::kNotFound) {
      PrintMessage(CddbOutcomeMessage(outcome, reply));
      // With --all-sources a failed server does not end the run: its message is printed, and
      // MusicBrainz can still be asked below.
      if (!parsed.Has("--all-sources")) return kExitFailed;
    }
    found = MatchesAsResults(matches);
    // The first match decides for the whole list whether the notice is shown.
    if (!matches.empty() && !matches.front().Exact) PrintStatusLine("No exact match; the nearest discs follow");
  } else if (location.gnudb) {
    // This branch compares records with the table of contents, so it passes the table and not the
    // disc ID.
    found = IdentifyByRecords(source, toc);
    // The site counts as failed only when no read got through. With 11 reads, 11 unreachable is a
    // failure, but 10 is not. The test for more than 0 reads keeps 0 == 0 from looking like one.
    if (source.Reads() > 0 && source.UnreachableReads() == source.Reads()) {
      PrintMessage(source.LastFailureMessage());
      if (!parsed.Has("--all-sources")) return kExitFailed;
    }
  } else {
    std::vector<std::string> categories;
    source.AllCategories(&categories);
    // Here the disc ID alone is searched for; the track offsets play no part in this call.
    if (!FindDiscInCategories(source, categories, disc_id, &found)) return kExitFailed;
  }
  // When MusicBrainz was the chosen source it is not asked a second time.
  if (found.empty() && parsed.Has("--all-sources") && !location.musicbrainz) {
    PrintStatusLine("Nothing found there; asking MusicBrainz (" + location.musicbrainz_url + ")");
    if (!ask_musicbrainz()) return kExitFailed;
  }
  // An empty list also comes here and ends with success: finding no disc is a result, not an
  // error.
  PrintFoundDiscs(found);
  return kExitOk;
}

}  // namespace melvaro::cli
