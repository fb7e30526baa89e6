/*
 * Settles where discs are read from and reads them there. LocationFromArgs merges the command
 * line, the environment and the settings file into one DiscLocation, CheckSource tells whether
 * reading may start, and CommandRecordSource builds the matching reader from the location's flags.
 * Those flags are tried in the order local, musicbrainz, gnudb, cddb, and a location with none set
 * means the site of SiteBase. ReadRecord counts reads and remembers whether the last one found the
 * source unreachable, which FindDiscInCategories and LastFailureMessage rely on. Bad options throw
 * UsageError, while later failures are printed and returned as false or an exit code.
 */
#include "disc_sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli_output.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/program_info.h"
#include "core/program_places.h"
#include "core/text.h"
#include "local/database.h"
#include "local/local_record.h"
#include "local/local_search.h"
#include "records/disc_info.h"
#include "ui/options_settings.h"
#include "web/online_record_source.h"

namespace melvaro::cli {

std::vector<OptionSpec> SourceOptions(std::initializer_list<OptionSpec> extra) {
  std::vector<OptionSpec> options{kDbOption,   kProxyOption, kProxyUserOption, kGnudbOption,
                                  kCddbOption, kEmailOption, kSettingsOption,  kMusicBrainzOption};
  options.insert(options.end(), extra.begin(), extra.end());
  return options;
}

// A path given with --settings is returned as typed; whether a usable file is there is found out
// only when LocationFromArgs loads it.
std::string SettingsPath(const ParsedArgs& args) {
  if (args.Has("--settings")) return args.Value("--settings");
  return ChooseWindowSettingsFile(ProgramFilePath()).Path;
}

namespace {

// A settings file named with --settings must be one, or nothing is done: a plain file that can be
// read and holds text. It is read here, once, for the command.
void LoadNamedSettings(IniFile* settings) {
  const std::string& path = settings->Path();
  struct stat info {};
  // stat follows symbolic links, so a link to a plain file is accepted as well.
  if (::stat(path.c_str(), &info) != 0) {
    throw UsageError("cannot read the settings file '" + path + "': " + std::strerror(errno));
  }
  // Folders, devices and pipes are refused before the load, since opening a pipe could wait for a
  // writer and reading a device might not end.
  if (!S_ISREG(info.st_mode)) throw UsageError("the settings file '" + path + "' is not a plain file");
  std::string error;
  bool holds_nul = false;
  if (!settings->Load(&error, &holds_nul)) throw UsageError("cannot read the settings file " + error);
  if (holds_nul) throw UsageError("the settings file '" + path + "' holds a NUL byte: it is not a settings file");
}

}  // namespace

DiscLocation LocationFromArgs(const ParsedArgs& args) {
  DiscLocation location;
  IniFile settings(SettingsPath(args));
  // A named file is loaded before --db is looked at, so a bad one stops the command even when the
  // local database needs nothing from it.
  if (args.Has("--settings")) LoadNamedSettings(&settings);
  // The local case returns early: proxy, server addresses and fetch limits keep their defaults,
  // and the program's own settings file is not loaded.
  if (args.Has("--db")) {
    if (args.Has("--proxy") || args.Has("--proxy-user") || args.Has("--cddb") || args.Has("--email") ||
        args.Has("--gnudb") || args.Has("--musicbrainz")) {
      throw UsageError(
          "--proxy, --proxy-user, --gnudb, --cddb, --musicbrainz and --email apply to servers, not to --db");
    }
    location.local = true;
    location.db = args.Value("--db");
    if (location.db.empty()) throw UsageError("--db needs a folder");
    return location;
  }
  if (args.Has("--proxy-user") && !args.Has("--proxy")) {
    throw UsageError("--proxy-user needs --proxy");
  }
  if (args.Has("--proxy")) {
    const std::string& proxy = args.Value("--proxy");
    // The last colon divides host and port, so a host with colons of its own, such as a bracketed
    // IPv6 address, stays whole.
    size_t colon = proxy.rfind(':');
    int32_t port = 0;
    // The tests run left to right, so the text after the colon is looked at only when there is a
    // colon with a host before it. The port must begin with a digit, whatever other number forms
    // TryStrToInt may take. "proxy:8080" gives host "proxy" and port 8080; ":8080", "proxy:0",
    // "proxy:65536" and "proxy:+80" all throw.
    if (colon == std::string::npos || colon == 0 || !TryStrToInt(proxy.substr(colon + 1), &port) || port < 1 ||
        port > 65535 || proxy[colon + 1] < '0' || proxy[colon + 1] > '9') {
      throw UsageError("--proxy needs HOST:PORT, got '" + proxy + "'");
    }
    location.proxy.Server = proxy.substr(0, colon);
    // The port is stored as the text typed; the parsed number serves only for the range check.
    location.proxy.Port = proxy.substr(colon + 1);
    location.proxy.UseProxy = true;
    if (args.Has("--proxy-user")) location.proxy.UserName = args.Value("--proxy-user");
    if (const char* password = std::getenv(kProxyPasswordVariable)) location.proxy.Password = password;
  }
  // The program's own file is loaded without looking at the result, so a missing one does not stop
  // the command. A file named with --settings was already loaded and checked above.
  if (!args.Has("--settings")) settings.Load();
  location.limits = ReadFetchLimits(settings);
  // Each Has counts as 0 or 1, so any two of the three options give 2 and throw.
  if (args.Has("--gnudb") + args.Has("--cddb") + args.Has("--musicbrainz") > 1) {
    throw UsageError("give one of --gnudb, --cddb and --musicbrainz");
  }
  const char* site_base = std::getenv(kSiteBaseVariable);
  const bool site_base_set = site_base != nullptr && *site_base != '\0';
  // The second argument is the kind used when the settings choose none. kWeb sets none of the
  // flags below, which leads to the site of SiteBase; a kind saved in the settings still wins over
  // the environment variable.
  const OnlineSource saved = ReadOnlineSource(settings, site_base_set ? OnlineKind::kWeb : OnlineKind::kGnudb);
  location.musicbrainz_url = saved.MusicBrainzUrl;
  // The contact address is assigned from the weakest source to the strongest: the settings, then a
  // variable that is not empty, then --email.
  location.musicbrainz_email = saved.Cddb.Email;
  if (const char* email = std::getenv(kEmailVariable); email != nullptr && *email != '\0') {
    location.musicbrainz_email = email;
  }
  if (args.Has("--email")) location.musicbrainz_email = args.Value("--email");
  // An option on the command line beats the saved kind: with MusicBrainz saved, --cddb makes this
  // false and the CDDB server is used. The branch returns before the --email check further down,
  // so --email is accepted here as the contact.
  if (args.Has("--musicbrainz") ||
      (!args.Has("--gnudb") && !args.Has("--cddb") && saved.Kind == OnlineKind::kMusicBrainz)) {
    location.musicbrainz = true;
    if (args.Has("--musicbrainz")) {
      location.musicbrainz_url = MusicBrainzBase(args.Value("--musicbrainz"));
      // The scheme is tested on the base that MusicBrainzBase returns, but the message quotes what
      // the user typed.
      if (location.musicbrainz_url.rfind("http://", 0) != 0 && location.musicbrainz_url.rfind("https://", 0) != 0) {
        throw UsageError("--musicbrainz needs an http:// or https:// address, got '" + args.Value("--musicbrainz") +
                         "'");
      }
    }
    return location;
  }
  // The saved kind counts only when --cddb is absent, so gnudb and cddb are never both set:
  // --gnudb with a saved CDDB server gives gnudb true here and cddb false below.
  location.gnudb = args.Has("--gnudb") || (!args.Has("--cddb") && saved.Kind == OnlineKind::kGnudb);
  if (location.gnudb) {
    location.gnudb_url = saved.GnudbUrl;
    if (args.Has("--gnudb")) {
      location.gnudb_url = GnudbBase(args.Value("--gnudb"));
      if (location.gnudb_url.rfind("http://", 0) != 0 && location.gnudb_url.rfind("https://", 0) != 0) {
        throw UsageError("--gnudb needs an http:// or https:// address, got '" + args.Value("--gnudb") + "'");
      }
    }
  }
  location.cddb = args.Has("--cddb") || (!location.gnudb && saved.Kind == OnlineKind::kCddb);
  if (!location.cddb) {
    // Without a CDDB server nothing would use the address, so it is refused rather than dropped in
    // silence. A saved address or one from the environment is simply left unused.
    if (args.Has("--email")) throw UsageError("--email needs --cddb (or [Online] Source=cddb in the settings)");
    return location;
  }
  // The saved server is the starting point and --cddb replaces only its Url, so the saved Email
  // still serves a server named on the command line.
  location.server = saved.Cddb;
  if (args.Has("--cddb")) {
    location.server.Url = args.Value("--cddb");
    if (location.server.Url.rfind("http://", 0) != 0 && location.server.Url.rfind("https://", 0) != 0) {
      throw UsageError("--cddb needs an http:// or https:// address, got '" + location.server.Url + "'");
    }
  }
  // --email wins even when it is empty: the variable is then not consulted, and CheckSource
  // refuses the empty address.
  if (args.Has("--email")) {
    location.server.Email = args.Value("--email");
  } else if (const char* email = std::getenv(kEmailVariable); email != nullptr && *email != '\0') {
    location.server.Email = email;
  }
  return location;
}

std::string SiteBase() {
  const char* base = std::getenv(kSiteBaseVariable);
  // An empty variable counts as unset. The loop below drops every trailing slash, so a base ending
  // in "//" loses both.
  std::string out = base != nullptr && *base != '\0' ? base : kFreedbSiteBase;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool CheckDatabase(const std::string& db) {
  LocalModeCheck check = CheckLocalDatabase(db);
  if (check == LocalModeCheck::kOk) return true;
  PrintMessage(LocalModeCheckMessage(check));
  return false;
}

std::string FetchErrorMessage(const HttpClient& client) {
  std::string text = FetchFailureText(client.LastFailure());
  return text.empty() ? ConnectionErrorMessage() : text;
}

bool CheckSource(const DiscLocation& location) {
  if (location.local) return CheckDatabase(location.db);
  std::string user, host;
  // Splitting the address serves only as a validity test; user and host are not used afterwards.
  // Other online sources pass here without any request, so an unreachable site shows up only at
  // the first read.
  if (location.cddb && !SplitEmailAddress(location.server.Email, &user, &host)) {
    PrintMessage(location.server.Email.empty()
                     ? std::string("the CDDB server asks for your e-mail address: give it with --email, ") +
                           kEmailVariable + " or Email= under [Online] in the settings; nothing was sent"
                     : "'" + location.server.Email + "' is not an e-mail address; nothing was sent");
    return false;
  }
  return true;
}

// Far beyond any disc's record or CUE sheet: a bigger file is refused rather than read into memory.
constexpr int64_t kMaxInputFileBytes = int64_t{64} << 20;

bool ReadInputFile(const std::string& path, std::vector<std::string>* lines) {
  std::string bytes;
  std::string reason;
  // A reason set here keeps ReadWholeFile from being called at all. The limit is 64 * 1,048,576 =
  // 67,108,864 bytes, and a file of exactly that size is still read. On failure *lines is left as
  // it was.
  if (DirectoryExists(path)) reason = "is a folder";
  if (GetFileSize64(path) > kMaxInputFileBytes)
    reason = "larger than 64 MiB, too large for a disc record or a CUE sheet";
  if (!reason.empty() || !ReadWholeFile(path, &bytes, &reason)) {
    PrintMessage(path + ": " + reason);
    return false;
  }
  *lines = SplitTextLines(bytes);
  return true;
}

// The closing test compares counts kept since the source was built, so earlier reads through it
// weigh in too. With 11 reads, 11 unreachable ones fail the search, while 10 and one "not found"
// answer let it succeed, even with nothing found. Online, no reads at all also counts as failure,
// since 0 equals 0.
bool FindDiscInCategories(CommandRecordSource& source, const std::vector<std::string>& categories,
                          const std::string& disc_id, TArrayFreeDBrecord* found) {
  try {
    *found = FindDiscByID(source, categories, disc_id);
  } catch (const ConversionError& e) {
    PrintMessage(e.what());  // the search stops and lists nothing, as in the program
    return false;
  }
  // A category that cannot be read is passed over; only when not one could be fetched is the
  // site taken as unreachable.
  if (source.Online() && source.UnreachableReads() == source.Reads()) {
    PrintMessage(source.LastFailureMessage());
    return false;
  }
  return true;
}

void PrintFoundDiscs(const TArrayFreeDBrecord& found) {
  for (const TFreeDBrecord& entry : found) WriteResultRow(entry);
  PrintStatusLine("Found : " + std::to_string(found.size()) + " Discs");
}

void CheckCategory(const std::string& category) {
  if (!IsPlainCategoryName(category)) throw UsageError("category '" + category + "' is not valid");
}

bool IsDiscKey(const std::string& category, const std::string& disc_id) {
  std::string mbid;
  int position = 0;
  // A medium key is accepted only under the MusicBrainz category; the same key under "rock" is not
  // valid. The parts split from it are discarded.
  return IsValidDiscID(disc_id) ||
         (category == kMusicBrainzCategory && SplitMusicBrainzMediumKey(disc_id, &mbid, &position));
}

MusicBrainzConnection MusicBrainzConnectionOf(const DiscLocation& location) {
  MusicBrainzConnection connection;
  connection.base = location.musicbrainz_url;
  connection.email = location.musicbrainz_email;
  connection.proxy = location.proxy;
  return connection;
}

int CheckDiscIdAndSource(const std::string& disc_id, const DiscLocation& location) {
  // No category is known here, so the location decides whether a medium key may be given. The ID
  // is checked before the source, so a malformed one yields kExitUsage whatever state the source
  // is in.
  if (!IsValidDiscID(disc_id) && !(location.musicbrainz && IsDiscKey(kMusicBrainzCategory, disc_id))) {
    PrintMessage(kDiscIdNotValidMessage);
    return kExitUsage;
  }
  return CheckSource(location) ? kExitOk : kExitFailed;
}

// source_ is built on the objects that client_, cddb_ and offsets_ own. The class declares it
// after them, so it is destroyed first; keep that order when adding members. The callbacks capture
// copies, not references to the caller's location.
CommandRecordSource::CommandRecordSource(const DiscLocation& location, bool many_discs) : location_(location) {
  if (location_.local && many_discs) {
    offsets_ = std::make_unique<RecordOffsets>();
    source_ = std::make_unique<CachedLocalRecordSource>(*offsets_, location_.db);
  } else if (location_.local) {
    source_ = std::make_unique<LocalRecordSource>([db = location_.db] { return db; });
  } else if (location_.musicbrainz) {
    client_ = std::make_unique<HttpClient>();
    client_->SetLimits(location_.limits);
    auto source = std::make_unique<MusicBrainzRecordSource>(
        *client_, [connection = MusicBrainzConnectionOf(location_)] { return connection; });
    // The typed pointer must be taken before the move empties `source`. It owns nothing and is
    // valid as long as source_ holds the object; ReadRecord and LastFailureMessage use it for
    // calls specific to MusicBrainz.
    musicbrainz_source_ = source.get();
    source_ = std::move(source);
  } else if (location_.gnudb) {
    client_ = std::make_unique<HttpClient>();
    client_->SetLimits(location_.limits);
    auto source = std::make_unique<GnudbRecordSource>(
        *client_, [proxy = location_.proxy] { return proxy; }, [url = location_.gnudb_url] { return url; });
    gnudb_source_ = source.get();
    source_ = std::move(source);
  } else if (location_.cddb) {
    client_ = std::make_unique<HttpClient>();
    client_->SetLimits(location_.limits);
    // Two layers share one HTTP client here: the record source reads through cddb_, and
    // AllCategories and Query use cddb_ directly.
    cddb_ = std::make_unique<CddbClient>(
        *client_, [proxy = location_.proxy] { return proxy; }, [server = location_.server] { return server; });
    auto source = std::make_unique<CddbRecordSource>(*cddb_);
    cddb_source_ = source.get();
    source_ = std::move(source);
  } else {
    client_ = std::make_unique<HttpClient>();
    client_->SetLimits(location_.limits);
    // SiteBase is read once, at construction. No typed pointer is kept for this source, so
    // ReadRecord judges its failures by the HTTP status.
    source_ = std::make_unique<OnlineRecordSource>(
        *client_, [proxy = location_.proxy] { return proxy; }, SiteBase());
  }
}

CommandRecordSource::~CommandRecordSource() = default;

bool CommandRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool,
                                     std::vector<std::string>* lines) {
  // Unreachable reads are a subset of the failed ones: after a success, a 404 and a 500 from a web
  // site, the counts are 3 reads, 2 failed, 1 unreachable.
  ++reads_;
  bool ok = source_->ReadRecord(category, disc_id, false, lines);
  if (cddb_source_ != nullptr) {
    last_unreachable_ = !ok && cddb_source_->LastOutcome() != CddbOutcome::kNotFound;
  } else if (musicbrainz_source_ != nullptr) {
    last_unreachable_ = !ok && musicbrainz_source_->LastUnreachable();
  } else if (gnudb_source_ != nullptr) {
    last_unreachable_ = !ok && gnudb_source_->LastUnreachable();
  } else {
    // Local sources have no client, so a failure there is never taken as unreachable.
    last_unreachable_ = !ok && client_ != nullptr && client_->LastStatus() != 404;
  }
  if (!ok) ++failed_reads_;
  if (last_unreachable_) ++unreachable_reads_;
  return ok;
}

bool CommandRecordSource::AllCategories(std::vector<std::string>* categories) {
  CddbReply reply;
  // cddb_ is null for every source but a CDDB server, and the standard categories are then used.
  const CddbOutcome outcome = CategoriesToScan(cddb_.get(), categories, &reply);
  if (outcome != CddbOutcome::kOk) {
    PrintMessage(CddbOutcomeMessage(outcome, reply));
    return false;
  }
  return true;
}

CddbOutcome CommandRecordSource::Query(const DiscToc& toc, std::vector<CddbMatch>* matches, CddbReply* reply) {
  // Only a CDDB location creates cddb_, so callers must make sure of that first.
  return cddb_->Query(toc, matches, reply);
}

std::string CommandRecordSource::LastFailureMessage() const {
  // This covers a record that is not there and also a call before any read, as last_unreachable_
  // starts out false. A later success resets it too.
  if (!last_unreachable_) return kUnableToGetDiscInfo;
  if (cddb_source_ != nullptr) return CddbOutcomeMessage(cddb_source_->LastOutcome(), cddb_source_->LastReply());
  if (musicbrainz_source_ != nullptr) return musicbrainz_source_->LastMessage();
  if (gnudb_source_ != nullptr) return GnudbFetchErrorMessage(gnudb_source_->LastFailure(), location_.gnudb_url);
  return client_ != nullptr ? FetchErrorMessage(*client_) : ConnectionErrorMessage();
}

}  // namespace melvaro::cli
