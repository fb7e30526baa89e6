// Where the commands of melvaro-cli read discs: a local database (--db), the gnudb web site
// (--gnudb URL), a CDDB server (--cddb URL, with the user's address from --email or MELVARO_EMAIL)
// or a site with the FreeDB site's pages, directly or through a proxy (--proxy, --proxy-user,
// MELVARO_PROXY_PASSWORD). Without --db, --gnudb and --cddb the online source is the one the
// program's settings file chooses ([Online] Source, GnudbUrl, CddbUrl, Email), as in the window:
// the gnudb web site when it chooses none, or the FreeDB-kind site at MELVARO_SITE_BASE when that
// is set.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cli_args.h"
#include "core/proxy_record.h"
#include "local/record_offsets.h"
#include "records/record_source.h"
#include "web/cddb_client.h"
#include "web/gnudb_site.h"
#include "web/http_client.h"
#include "web/musicbrainz.h"

namespace melvaro::cli {

// The environment variable that holds the proxy password (never taken from the command line).
inline constexpr char kProxyPasswordVariable[] = "MELVARO_PROXY_PASSWORD";
// The scheme and host of a site with the FreeDB site's pages (a mirror of them; tests point it at
// a loopback server): when set and not empty it is the online source the settings' Source does
// not name.
inline constexpr char kSiteBaseVariable[] = "MELVARO_SITE_BASE";

// A disc whose record could not be had.
inline constexpr char kUnableToGetDiscInfo[] = "Unable to get Disc Info!";

// The options every reading command takes.
inline constexpr OptionSpec kDbOption{"--db", true};
inline constexpr OptionSpec kProxyOption{"--proxy", true};
inline constexpr OptionSpec kProxyUserOption{"--proxy-user", true};
inline constexpr OptionSpec kCddbOption{"--cddb", true};
inline constexpr OptionSpec kGnudbOption{"--gnudb", true};
inline constexpr OptionSpec kMusicBrainzOption{"--musicbrainz", true};
inline constexpr OptionSpec kEmailOption{"--email", true};
inline constexpr OptionSpec kSettingsOption{"--settings", true};
// The environment variable that holds the user's e-mail address for the CDDB server.
inline constexpr char kEmailVariable[] = "MELVARO_EMAIL";

// The options of the commands that read single discs (--db, the proxy, the CDDB server), then
// `extra`.
std::vector<OptionSpec> SourceOptions(std::initializer_list<OptionSpec> extra = {});

struct DiscLocation {
  bool local = false;
  std::string db;                 // the database folder, local only
  TProxyRecord proxy;             // online only; UseProxy false for a direct connection
  bool cddb = false;              // online through a CDDB server rather than the FreeDB site
  CddbServer server;              // cddb only
  bool gnudb = false;             // online on the gnudb web site
  std::string gnudb_url;          // gnudb only: its base, without a trailing "/"
  bool musicbrainz = false;       // online on the MusicBrainz web service
  std::string musicbrainz_url;    // musicbrainz only: its base, with one trailing "/"
  std::string musicbrainz_email;  // musicbrainz only: the contact its User-Agent names, when any
  FetchLimits limits;             // online only: the bounds of every fetch, from the settings
};

// The settings file the window program beside this one uses (see core/program_places.h), or the
// one --settings names.
std::string SettingsPath(const ParsedArgs& args);

// From --db, --proxy HOST:PORT, --proxy-user, --gnudb URL, --cddb URL, --email (else
// MELVARO_EMAIL, else the settings' Email) and the settings' online source. Throws UsageError for
// a proxy, gnudb or CDDB option together with --db, --gnudb together with --cddb, --proxy-user
// without --proxy, --email when the source is not a CDDB server, an empty --db, a --cddb or
// --gnudb URL that is not http(s)://, or a --proxy that is not HOST:PORT with a port of 1 to 65535.
DiscLocation LocationFromArgs(const ParsedArgs& args);

// MELVARO_SITE_BASE when set and not empty (without a trailing "/"), otherwise the FreeDB site.
std::string SiteBase();

// The local-mode checks of the database folder; on failure prints the check's message ("Local
// Freedb Path Not Valid!" or "M.V.R. Index not found! Please Create It!") and returns false.
bool CheckDatabase(const std::string& db);

// The message for a failed fetch: what went wrong when the user can act on it (FetchFailureText:
// a line break in the address, a time-out, a page too large, a proxy refusing the credentials),
// otherwise the program's connection error message.
std::string FetchErrorMessage(const HttpClient& client);

// Whether discs can be read from `location`: locally CheckDatabase; with a CDDB server, a usable
// e-mail address (otherwise it prints why nothing is sent and returns false).
bool CheckSource(const DiscLocation& location);

// The lines of the text file at `path` (CR LF, CR or LF); false, with "PATH: reason" printed, when
// it cannot be read, is not a plain file or is larger than 64 MiB.
bool ReadInputFile(const std::string& path, std::vector<std::string>* lines);

// Throws UsageError for a category that is not a plain folder name.
void CheckCategory(const std::string& category);

// The checks of a command given one disc ID: "Disc ID is not valid!" (kExitUsage), then
// CheckSource (kExitFailed); kExitOk when both pass.
int CheckDiscIdAndSource(const std::string& disc_id, const DiscLocation& location);

// The record source of a command. Reads never show a box; the source counts the reads that
// failed before any record text was had (a failed fetch online; not found locally), and among
// them those that found the site unreachable (online, any failure but the site's 404 answer,
// which says it does not have the record).
class CommandRecordSource;

// The disc ID of a row or command: eight hex digits, or with the MusicBrainz web service (category
// "musicbrainz") a medium key.
bool IsDiscKey(const std::string& category, const std::string& disc_id);

// The connection to the MusicBrainz web service of `location` (its base, contact and proxy).
MusicBrainzConnection MusicBrainzConnectionOf(const DiscLocation& location);

// The search by disc ID in `categories` through `source` (FindDiscByID); false, with the message
// printed, when a record fails to convert or, online, when not one category could be read.
bool FindDiscInCategories(CommandRecordSource& source, const std::vector<std::string>& categories,
                          const std::string& disc_id, TArrayFreeDBrecord* found);

// Prints one row per disc on standard output and "Found : N Discs" on standard error.
void PrintFoundDiscs(const TArrayFreeDBrecord& found);

class CommandRecordSource : public RecordSource {
 public:
  // `many_discs`: locally, keep where the records of each data file start (RecordOffsets), so
  // that each further disc is one short read.
  explicit CommandRecordSource(const DiscLocation& location, bool many_discs = false);
  ~CommandRecordSource() override;

  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

  bool Online() const { return !location_.local; }
  // The categories a search of every one reads: the standard eleven, or, from a CDDB server, those
  // it lists (the standard ones in their usual order first). False, with the reason printed, when
  // the server's list cannot be had.
  bool AllCategories(std::vector<std::string>* categories);
  // "cddb query" of a CDDB server (CddbClient::Query); only for a CDDB location.
  CddbOutcome Query(const DiscToc& toc, std::vector<CddbMatch>* matches, CddbReply* reply);
  // Why the last read failed: the connection error or the CDDB server's answer; "Unable to get
  // Disc Info!" for a record that is not there.
  std::string LastFailureMessage() const;
  int Reads() const { return reads_; }
  int FailedReads() const { return failed_reads_; }
  int UnreachableReads() const { return unreachable_reads_; }

 private:
  DiscLocation location_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<CddbClient> cddb_;
  CddbRecordSource* cddb_source_ = nullptr;                // source_, when it reads from a CDDB server
  GnudbRecordSource* gnudb_source_ = nullptr;              // source_, when it reads from the gnudb web site
  MusicBrainzRecordSource* musicbrainz_source_ = nullptr;  // source_, when it reads from MusicBrainz
  std::unique_ptr<RecordOffsets> offsets_;
  std::unique_ptr<RecordSource> source_;
  int reads_ = 0;
  int failed_reads_ = 0;
  int unreachable_reads_ = 0;
  bool last_unreachable_ = false;
};

}  // namespace melvaro::cli
