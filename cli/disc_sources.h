// Where the commands of melvaro-cli read discs: a local database (--db) or the FreeDB site,
// directly or through a proxy (--proxy, --proxy-user, MELVARO_PROXY_PASSWORD).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli_args.h"
#include "core/proxy_record.h"
#include "local/record_offsets.h"
#include "records/record_source.h"
#include "web/http_client.h"

namespace melvaro::cli {

// The environment variable that holds the proxy password (never taken from the command line).
inline constexpr char kProxyPasswordVariable[] = "MELVARO_PROXY_PASSWORD";
// Undocumented: the scheme and host of the site to use instead of the FreeDB site (tests point it
// at a loopback server).
inline constexpr char kSiteBaseVariable[] = "MELVARO_SITE_BASE";

// The options every reading command takes.
inline constexpr OptionSpec kDbOption{"--db", true};
inline constexpr OptionSpec kProxyOption{"--proxy", true};
inline constexpr OptionSpec kProxyUserOption{"--proxy-user", true};

struct DiscLocation {
  bool local = false;
  std::string db;      // the database folder, local only
  TProxyRecord proxy;  // online only; UseProxy false for a direct connection
};

// From --db, --proxy HOST:PORT and --proxy-user. Throws UsageError for a proxy option together
// with --db, --proxy-user without --proxy, an empty --db, or a --proxy that is not HOST:PORT with
// a port of 1 to 65535.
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

// The record source of a command. Reads never show a box; the source counts the reads that
// failed before any record text was had (a failed fetch online; not found locally), and among
// them those that found the site unreachable (online, any failure but the site's 404 answer,
// which says it does not have the record).
class CommandRecordSource : public RecordSource {
 public:
  // `many_discs`: locally, keep where the records of each data file start (RecordOffsets), so
  // that each further disc is one short read.
  explicit CommandRecordSource(const DiscLocation& location, bool many_discs = false);
  ~CommandRecordSource() override;

  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

  bool Online() const { return !location_.local; }
  int Reads() const { return reads_; }
  int FailedReads() const { return failed_reads_; }
  int UnreachableReads() const { return unreachable_reads_; }
  // True when the last read failed because the site could not be reached.
  bool LastReadUnreachable() const { return last_unreachable_; }
  // What to say when the site could not be reached: FetchErrorMessage of the last fetch.
  std::string UnreachableMessage() const;

 private:
  DiscLocation location_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<RecordOffsets> offsets_;
  std::unique_ptr<RecordSource> source_;
  int reads_ = 0;
  int failed_reads_ = 0;
  int unreachable_reads_ = 0;
  bool last_unreachable_ = false;
};

}  // namespace melvaro::cli
