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

constexpr char kFindIdUsage[] =
    "Usage: melvaro-cli find-id [--db DBDIR | --cddb URL [--email ADDR]] [--proxy HOST:PORT]\n"
    "                           [--proxy-user USER] [--category CATEGORY] DISCID\n"
    "\n"
    "Looks for the disc ID in CATEGORY, or in every category in this order: blues, classical,\n"
    "country, data, folk, jazz, misc, newage, reggae, rock, soundtrack (with --cddb: those the\n"
    "server lists, the standard ones first in that order). Reads the local database in DBDIR,\n"
    "the CDDB server at URL (your e-mail address from --email or MELVARO_EMAIL), or else the\n"
    "FreeDB site. One line per disc found on standard output,\n"
    "CATEGORY<TAB>DISCID<TAB>TITLE; \"Found : N Discs\" on standard error.\n"
    "\n"
    "Without --db and --cddb the settings file of the program (or --settings FILE) chooses: with\n"
    "[Online] Source=cddb its CddbUrl and Email are used, else the FreeDB site.\n";

}  // namespace

int RunFindId(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given = ParseCommandArgs(args, SourceOptions({{"--category", true}}), kFindIdUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  DiscLocation location = LocationFromArgs(parsed);
  ExpectPositionals(parsed, 1, 1, "DISCID");
  const std::string& disc_id = parsed.positionals[0];
  if (parsed.Has("--category")) CheckCategory(parsed.Value("--category"));
  if (int code = CheckDiscIdAndSource(disc_id, location); code != kExitOk) return code;

  CommandRecordSource source(location);
  std::vector<std::string> categories;
  if (parsed.Has("--category")) {
    categories = {parsed.Value("--category")};
  } else if (!source.AllCategories(&categories)) {
    return kExitFailed;
  }
  TArrayFreeDBrecord found;
  if (!FindDiscInCategories(source, categories, disc_id, &found)) return kExitFailed;
  PrintFoundDiscs(found);
  return kExitOk;
}

}  // namespace melvaro::cli
