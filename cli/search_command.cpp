// melvaro-cli search: the word search, on the local index (--db), the gnudb web site or a site
// with the FreeDB site's pages.
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "commands.h"
#include "core/format.h"
#include "core/text.h"
#include "core/timing.h"
#include "disc_sources.h"
#include "interrupt.h"
#include "local/local_search.h"
#include "ui/disc_search.h"
#include "ui/search_summary.h"
#include "web/http_client.h"
#include "web/search_url.h"

namespace melvaro::cli {
namespace {

// Runs word searches, one from the command line or many from standard input, on the source the
// options or settings choose. RunSearch turns the options into fields and limits, refuses
// combinations the source cannot serve, and hands them to a Searcher. Its Run fills one request
// per query, has SearchDiscs carry it out, and prints rows on standard output and the summary on
// standard error. The Searcher lives for all queries, so the index in memory, the HTTP client and
// the stop flag are shared between them.
constexpr char kSearchUsage[] =
    "Usage: melvaro-cli search [--db DBDIR | --gnudb URL | --musicbrainz URL] [--fields LIST]\n"
    "                          [--limit N | --no-limit] [--exact-accents]\n"
    "                          [--stdin] [--proxy HOST:PORT] [--proxy-user USER] [--settings FILE]\n"
    "                          WORDS...\n"
    "\n"
    "Finds the discs whose fields hold every word (upper and lower case alike, and accents alike:\n"
    "\"bjork\" also finds the name written with an o umlaut). One line per disc\n"
    "on standard output, CATEGORY<TAB>DISCID<TAB>TITLE, in the order found; the summary\n"
    "(\"Found : ...\") on standard error.\n"
    "\n"
    "  --db DBDIR          search the M.V.R. index of the local database in DBDIR; without it the\n"
    "                      online source of the settings is searched (the gnudb web site unless\n"
    "                      they choose another)\n"
    "  --gnudb URL         search the gnudb web site at URL (https://gnudb.org), page after page\n"
    "  --musicbrainz URL   search the MusicBrainz web service at URL (https://musicbrainz.org/ws/2/),\n"
    "                      100 releases a page; artist and album are its artist: and release:\n"
    "                      terms, tracks its recording search, rest its plain query. A row is one\n"
    "                      medium: musicbrainz<TAB>MBID:POSITION<TAB>TITLE\n"
    "  --fields LIST       comma-separated fields the words may match: artist, album, and online\n"
    "                      also tracks and rest (default: artist,album). The gnudb site searches\n"
    "                      whole records: with only artist and/or album, the discs whose listed\n"
    "                      \"artist / title\" holds every word in those parts are kept\n"
    "  --limit N           local, gnudb and musicbrainz: list at most N discs (default 1000)\n"
    "  --no-limit          local, gnudb and musicbrainz: list every disc found (gnudb: at most 200\n"
    "                      pages, musicbrainz 100)\n"
    "  --exact-accents     local and gnudb: accented letters match only themselves (upper and\n"
    "                      lower case still alike)\n"
    "  --stdin             read the queries from standard input, one per line, and run them in one\n"
    "                      process; each query's rows follow a line \"# \" and the query\n"
    "  --proxy HOST:PORT   online: go through this HTTP proxy\n"
    "  --proxy-user USER   online: the proxy user; the password is read from the environment\n"
    "                      variable MELVARO_PROXY_PASSWORD\n"
    "  --settings FILE     the settings file to follow (default: the program's own); a CDDB\n"
    "                      server chosen there, or with --cddb, cannot search by words\n"
    "\n"
    "Ctrl+C during a gnudb or musicbrainz search stops it after the page in hand; the discs read\n"
    "are listed.\n";

// The parts of a record the words may match. All start as false, so FieldsFromArgs has to set at
// least one.
struct SearchFields {
  bool artist = false;
  bool album = false;
  bool tracks = false;
  bool rest = false;
};

// Reads the comma-separated list into flags. A name given twice does no harm, as it sets the same
// flag again, and an unknown name ends the command as a usage error.
SearchFields FieldsFromArgs(const ParsedArgs& args, bool local) {
  SearchFields fields;
  if (!args.Has("--fields")) {
    fields.artist = fields.album = true;
    return fields;
  }
  const std::string& list = args.Value("--fields");
  size_t start = 0;
  // The comparison includes the end so that an empty last piece is seen too. For \"artist,\" the
  // first pass ends with start at 7, the size of the text; the second pass finds an empty name and
  // refuses it.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    // Blanks around a name are dropped, so \"artist, album\" in quotes works like
    // \"artist,album\".
    std::string name(TrimBlanks(std::string_view(list).substr(start, comma - start)));
    if (name == "artist") {
      fields.artist = true;
    } else if (name == "album") {
      fields.album = true;
    } else if ((name == "tracks" || name == "rest") && !local) {
      (name == "tracks" ? fields.tracks : fields.rest) = true;
    } else if (name == "tracks" || name == "rest") {
      // Online searches took these two names in the branch before, so only a local search gets
      // here. It has a message of its own because the names are valid elsewhere.
      throw UsageError("a local search matches only the fields artist and album");
    } else {
      throw UsageError("unknown field '" + name + "' (fields: artist, album, tracks, rest)");
    }
    // After the last piece comma equals the size, so start goes one past it and the loop ends.
    start = comma + 1;
  }
  return fields;
}

// Fills the one settings object that serves local, gnudb and MusicBrainz searches alike, despite
// the names of its members. limited_source tells whether the chosen source can obey a limit at
// all.
LocalSearchSettings LimitFromArgs(const ParsedArgs& args, bool limited_source) {
  LocalSearchSettings settings;
  bool limit = args.Has("--limit");
  bool no_limit = args.Has("--no-limit");
  if ((limit || no_limit) && !limited_source)
    throw UsageError("--limit and --no-limit apply to --db, gnudb and musicbrainz only");
  if (limit && no_limit) throw UsageError("--limit and --no-limit exclude each other");
  if (limit) {
    int32_t n = -1;
    const std::string& text = args.Value("--limit");
    // The first character must be a digit, so a sign or a leading blank is refused before the
    // conversion: \"-5\" and \"+5\" both fail. \"0\" passes and sets a limit of 0.
    if (text.empty() || text[0] < '0' || text[0] > '9' || !TryStrToInt(text, &n) || n < 0) {
      throw UsageError("--limit needs a whole number of 0 or more, got '" + text + "'");
    }
    // Set only when --limit was given; otherwise the default of LocalSearchSettings stays.
    settings.LocalSearchLimit = static_cast<uint32_t>(n);
  }
  // Limiting is on unless --no-limit turns it off, so a plain search is limited too.
  settings.IsLocalSearchLimited = !no_limit;
  settings.Options.exact_accents = args.Has("--exact-accents");
  return settings;
}

// One query after another, sharing what the program shares: the index held in memory locally,
// the HTTP client (and so the cookies the site sets) online.
class Searcher {
 public:
  // Takes its own copies of the settings, and asks for the site base once so that all queries use
  // the same one.
  Searcher(DiscLocation location, SearchFields fields, LocalSearchSettings settings)
      : location_(std::move(location)), fields_(fields), settings_(settings), site_base_(SiteBase()) {}

  // Prints the rows and the summary; false when the site could not be reached.
  bool Run(std::string_view words) {
    // Built afresh for each query, so nothing of the previous query's words or flags can carry
    // over.
    DiscSearchRequest request;
    request.local = location_.local;
    if (request.local) {
      request.words = std::string(words);
      request.artist = fields_.artist;
      request.album = fields_.album;
      request.local_path = location_.db;
      request.lean_results = true;
    } else {
      // Filled in for any online source. The gnudb and MusicBrainz blocks below add a request of
      // their own, with the words and fields passed separately and not as this URL.
      request.url = BuildSearchUrl(words, fields_.artist, fields_.album, fields_.tracks, fields_.rest, site_base_);
      request.proxy = location_.proxy;
      request.site_base = site_base_;
    }
    if (location_.gnudb) {
      request.gnudb = true;
      GnudbSearchRequest& gnudb = request.gnudb_request;
      gnudb.base = location_.gnudb_url;
      gnudb.words = std::string(words);
      gnudb.artist = fields_.artist;
      gnudb.album = fields_.album;
      gnudb.tracks = fields_.tracks;
      gnudb.rest = fields_.rest;
      // The limit counts only together with this flag: with --no-limit the number is still passed
      // on, but limited is false.
      gnudb.limited = settings_.IsLocalSearchLimited;
      gnudb.limit = settings_.LocalSearchLimit;
      gnudb.proxy = location_.proxy;
      gnudb.exact_accents = settings_.Options.exact_accents;
      // Hands over the address of a member, so the Searcher must stay alive during the search. The
      // flag is not cleared between queries.
      request.stop_paging = &stop_;
    }
    if (location_.musicbrainz) {
      request.musicbrainz = true;
      MusicBrainzSearchRequest& musicbrainz = request.musicbrainz_request;
      // Made from the same location as in the identify command, so both reach the service with the
      // same connection data.
      musicbrainz.connection = MusicBrainzConnectionOf(location_);
      musicbrainz.words = std::string(words);
      musicbrainz.artist = fields_.artist;
      musicbrainz.album = fields_.album;
      musicbrainz.tracks = fields_.tracks;
      musicbrainz.rest = fields_.rest;
      musicbrainz.limited = settings_.IsLocalSearchLimited;
      musicbrainz.limit = settings_.LocalSearchLimit;
      request.stop_paging = &stop_;
    }
    // An HTTP client only for online work.
    if (!request.local && client_ == nullptr) {
      client_ = std::make_unique<HttpClient>();
      client_->SetLimits(location_.limits);
    }
    const DiscSearchOutcome outcome = SearchDiscs(request, settings_, memory_, client_.get());
    if (outcome.failed) {
      // A message from the search itself comes first; without one, the text is made from the state
      // of the HTTP client.
      PrintMessage(outcome.failure_message.empty() ? FetchErrorMessage(*client_) : outcome.failure_message);
      return false;
    }
    // A notice is not a failure: the rows and the summary still follow, and the query counts as
    // done.
    if (!outcome.notice.empty()) PrintMessage(outcome.notice);
    // Rows may come in either of two containers, so both are written out, one after the other.
    outcome.local_results.ForEach(
        [](const LocalResults::Item& item) { WriteResultRow(item.category, item.disc_id, item.title); });
    for (const TFreeDBrecord& record : outcome.results) WriteResultRow(record);
    // Count() gives the number of discs for the summary, so the text does not depend on which
    // container held the rows.
    PrintStatusLine(SearchSummaryText(request.local, static_cast<int64_t>(outcome.Count()), outcome.discs_scanned,
                                      GetElapsedMs(outcome.timer), LocaleDecimalSeparator()));
    return true;
  }

  // With several queries the local index is read once and searched in memory.
  void KeepIndexInMemory() { settings_.IndexInMemory = true; }

  // Set by Ctrl+C: a gnudb search reads no further page.
  std::atomic<bool>& StopFlag() { return stop_; }

 private:
  DiscLocation location_;
  SearchFields fields_;
  LocalSearchSettings settings_;
  std::string site_base_;
  // Passed to SearchDiscs with each query. It has to be a member, because an index read for one
  // query must still be there for the next.
  MemoryIndex memory_;
  // Null until the first online query.
  std::unique_ptr<HttpClient> client_;
  // Atomic because the signal handler sets it while a search may be reading it.
  std::atomic<bool> stop_{false};
};

}  // namespace

// Checks everything that can be judged from the options before the first search, so a wrong option
// never leaves half of the output behind.
int RunSearch(const std::vector<std::string>& args) {
  std::optional<ParsedArgs> given = ParseCommandArgs(args,
                                                     SourceOptions({{"--fields", true},
                                                                    {"--limit", true},
                                                                    {"--no-limit", false},
                                                                    {"--exact-accents", false},
                                                                    {"--stdin", false}}),
                                                     kSearchUsage);
  if (!given) return kExitOk;
  const ParsedArgs& parsed = *given;
  DiscLocation location = LocationFromArgs(parsed);
  // A CDDB server cannot search by words. This ends with exit code 1 and not as a usage error,
  // since the server may have been chosen by the settings and not by an option.
  if (location.cddb) {
    PrintMessage(kCddbNoWordSearchMessage);
    return kExitFailed;
  }
  SearchFields fields = FieldsFromArgs(parsed, location.local);
  // Of the sources still possible here, only the site with FreeDB pages takes no limit.
  LocalSearchSettings settings = LimitFromArgs(parsed, location.local || location.gnudb || location.musicbrainz);
  bool from_stdin = parsed.Has("--stdin");
  std::string words;
  // Separate arguments become one query with single blanks between them: pink and floyd give
  // \"pink floyd\".
  for (const std::string& word : parsed.positionals) words += (words.empty() ? "" : " ") + word;
  if (from_stdin && !parsed.positionals.empty()) {
    throw UsageError("--stdin reads the words from standard input: give none on the command line");
  }
  // The trim also catches a quoted argument that holds nothing but blanks.
  if (!from_stdin && TrimBlanks(words).empty()) throw UsageError("missing WORDS");
  if (location.local && !CheckDatabase(location.db)) return kExitFailed;

  Searcher searcher(location, fields, settings);
  // Declared after the searcher and therefore destroyed before it, so the old signal handlers are
  // back before the flag they would write to is gone.
  std::optional<CtrlCStops> ctrl_c;
  // Only these two sources read page after page and look at the flag. For the others the handler
  // is not installed, so Ctrl+C keeps its usual effect.
  if (location.gnudb || location.musicbrainz) ctrl_c.emplace(searcher.StopFlag());
  if (!from_stdin) return searcher.Run(words) ? kExitOk : kExitFailed;

  // Must come before the first query, as it changes the settings that Run passes on. One query
  // alone does not ask for it.
  searcher.KeepIndexInMemory();
  bool all_ok = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with Windows line ends leaves a carriage return after getline, which would otherwise
    // become part of the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (TrimBlanks(line).empty()) continue;  // a blank search does nothing
    // Written before the search, so a query without rows, or one that fails, still has its heading
    // and a reader can tell which rows belong to which query.
    WriteOut("# " + line + "\n");
    // A failed query does not stop the ones after it; it is remembered and makes the exit code 1
    // at the end.
    if (!searcher.Run(line)) all_ok = false;
  }
  return all_ok ? kExitOk : kExitFailed;
}

}  // namespace melvaro::cli
