// melvaro-cli find-id: the search by disc ID, in one category or in every one.
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "disc_sources.h"
#include "local/database.h"
#include "records/disc_info.h"
#include "web/http_client.h"

namespace melvaro::cli {
namespace {

constexpr char kFindIdUsage[] =
    "Usage: melvaro-cli find-id [--db DBDIR] [--proxy HOST:PORT] [--proxy-user USER]\n"
    "                           [--category CATEGORY] DISCID\n"
    "\n"
    "Looks for the disc ID in CATEGORY, or in every category in this order: blues, classical,\n"
    "country, data, folk, jazz, misc, newage, reggae, rock, soundtrack. Reads the local database\n"
    "in DBDIR, or without --db the FreeDB site. One line per disc found on standard output,\n"
    "CATEGORY<TAB>DISCID<TAB>TITLE; \"Found : N Discs\" on standard error.\n";

// The categories of the standard database, in the order a scan of all of them takes.
constexpr const char* kCategories[] = {"blues", "classical", "country", "data", "folk",      "jazz",
                                       "misc",  "newage",    "reggae",  "rock", "soundtrack"};

}  // namespace

int RunFindId(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {kDbOption, kProxyOption, kProxyUserOption, {"--category", true}});
  if (parsed.help) {
    WriteOut(kFindIdUsage);
    return kExitOk;
  }
  DiscLocation location = LocationFromArgs(parsed);
  ExpectPositionals(parsed, 1, 1, "DISCID");
  const std::string& disc_id = parsed.positionals[0];
  std::vector<std::string> categories(std::begin(kCategories), std::end(kCategories));
  if (parsed.Has("--category")) {
    const std::string& category = parsed.Value("--category");
    if (!IsPlainCategoryName(category)) throw UsageError("category '" + category + "' is not valid");
    categories = {category};
  }
  if (!IsValidDiscID(disc_id)) {
    PrintMessage(kDiscIdNotValidMessage);
    return kExitUsage;
  }
  if (location.local && !CheckDatabase(location.db)) return kExitFailed;

  CommandRecordSource source(location);
  TArrayFreeDBrecord found;
  try {
    found = FindDiscByID(source, categories, disc_id);
  } catch (const ConversionError& e) {
    PrintMessage(e.what());  // the search stops and lists nothing, as in the program
    return kExitFailed;
  }
  // A category that cannot be read is passed over; only when not one could be fetched is the
  // site taken as unreachable.
  if (source.Online() && source.UnreachableReads() == source.Reads()) {
    PrintMessage(source.UnreachableMessage());
    return kExitFailed;
  }
  for (const TFreeDBrecord& entry : found) WriteResultRow(entry);
  PrintStatusLine("Found : " + std::to_string(found.size()) + " Discs");
  return kExitOk;
}

}  // namespace melvaro::cli
