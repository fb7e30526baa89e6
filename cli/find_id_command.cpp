// melvaro-cli find-id: the search by disc ID, in one category or in every one.
#include <optional>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "disc_sources.h"
#include "records/disc_info.h"

namespace melvaro::cli {
namespace {

// Takes one disc ID through a fixed path: parse the options, settle the source, check the ID, make
// a category list, search it, print the rows. A single given category and the full list go through
// the same search call, so the two cases differ only in how the list is made. Misuse leaves as a
// thrown UsageError, which main turns into exit code 2, while a failed step returns its exit code
// directly.
constexpr char kFindIdUsage[] =
    "Usage: melvaro-cli find-id [--db DBDIR | --gnudb URL | --cddb URL [--email ADDR]]\n"
    "                           [--proxy HOST:PORT] [--proxy-user USER] [--category CATEGORY]\n"
    "                           DISCID\n"
    "\n"
    "Looks for the disc ID in CATEGORY, or in every category in this order: blues, classical,\n"
    "country, data, folk, jazz, misc, newage, reggae, rock, soundtrack (with --cddb: those the\n"
    "server lists, the standard ones first in that order). Reads the local database in DBDIR,\n"
    "the gnudb web site at URL (--gnudb; its record pages), the CDDB server at URL (your e-mail\n"
    "address from --email or MELVARO_EMAIL), or else the online source of the settings. One line\n"
    "per disc found on standard output,\n"
    "CATEGORY<TAB>DISCID<TAB>TITLE; \"Found : N Discs\" on standard error.\n"
    "\n"
    "Without --db, --gnudb and --cddb the settings file of the program (or --settings FILE)\n"
    "chooses: [Online] Source=gnudb (or no Source) the gnudb web site at GnudbUrl, Source=cddb\n"
    "the CDDB server at CddbUrl with Email, Source=web the FreeDB-kind site (MELVARO_SITE_BASE).\n";

}  // namespace

int RunFindId(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given = ParseCommandArgs(args, SourceOptions({{"--category", true}}), kFindIdUsage);
  // The reference is valid because the optional was just tested; an empty one has already ended
  // the command with success.
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  DiscLocation location = LocationFromArgs(parsed);
  ExpectPositionals(parsed, 1, 1, "DISCID");
  if (location.musicbrainz) {
    // MusicBrainz keeps no freedb disc IDs to look up: it knows discs by their table of contents.
    throw UsageError("MusicBrainz finds discs by their table of contents, not by a freedb disc ID: use identify");
  }
  const std::string& disc_id = parsed.positionals[0];
  if (parsed.Has("--category")) CheckCategory(parsed.Value("--category"));
  // The check's own exit code is passed on, so a refused ID or source stops here, before
  // CommandRecordSource is built.
  if (int code = CheckDiscIdAndSource(disc_id, location); code != kExitOk) return code;

  CommandRecordSource source(location);
  std::vector<std::string> categories;
  // With --category the source is not asked for its list. Without it, a list that cannot be had
  // ends the command, since there would be nothing to search.
  if (parsed.Has("--category")) {
    categories = {parsed.Value("--category")};
  } else if (!source.AllCategories(&categories)) {
    return kExitFailed;
  }
  TArrayFreeDBrecord found;
  // On failure the discs collected so far are not printed here, so no partial list passes for a
  // complete one.
  if (!FindDiscInCategories(source, categories, disc_id, &found)) return kExitFailed;
  PrintFoundDiscs(found);
  return kExitOk;
}

}  // namespace melvaro::cli
