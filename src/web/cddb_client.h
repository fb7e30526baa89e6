// The CDDB protocol over HTTP (level 6, UTF-8 texts), as the gnudb service and other CDDB servers
// answer it: one GET per command, through the program's one HTTP client.
//
// The request:  <server URL>?cmd=<command>&hello=<user>+<host>+Melvaro+1.2.0.0&proto=6
// where the command's words and the hello's parts are joined by "+", and every byte other than an
// ASCII letter, a digit, "-", "." or "_" is written %XX. The user and host are the two parts of the
// user's e-mail address: the services ask every client for the real address, and may ban one that
// sends a made-up one, so without an address nothing is sent at all.
//
// The answer: a status line "CCC text" (a three-digit code), and for the codes whose second digit
// is 1 a list of lines ending with a line holding only ".".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/proxy_record.h"
#include "records/disc_record.h"
#include "records/disc_toc.h"
#include "records/record_source.h"
#include "web/http_client.h"

namespace melvaro {

// The gnudb service's CDDB address, the default server.
inline constexpr char kDefaultCddbUrl[] = "http://gnudb.gnudb.org/~cddb/cddb.cgi";
// The web address of the service's page of a disc: this + category + "/" + disc ID.
inline constexpr char kCddbDiscPageBase[] = "https://gnudb.org/cd/";

// Where the CDDB commands go and who sends them.
struct CddbServer {
  std::string Url = kDefaultCddbUrl;
  std::string Email;
};

// The e-mail address split into the hello's user and host parts: true for one "@" with text on
// both sides, and no blank, control character or second "@".
bool SplitEmailAddress(std::string_view email, std::string* user, std::string* host);

// One text as a request parameter: blanks as "+", bytes but letters, digits and "-._" as %XX.
std::string CddbEscape(std::string_view text);

// The address of one command; empty when the e-mail address does not split or the server URL is
// not http(s).
std::string CddbRequestUrl(const CddbServer& server, std::string_view command);

// A server's answer.
struct CddbReply {
  int Code = 0;                    // 0: the answer did not begin with a three-digit code
  std::string Status;              // the status line after the code and its blank
  std::vector<std::string> Lines;  // the list of a "x1x" answer, without the closing "."
  bool Complete = false;           // a "x1x" list ended with its "."; other codes: always true
  std::string Failure;             // kUnreachable: what went wrong, naming the server
};

// Reads an answer's text (lines end with CR LF, CR or LF).
CddbReply ParseCddbReply(std::string_view body);

// What became of one command.
enum class CddbOutcome {
  kOk,
  kNotFound,     // 401 (read) or 202 (query): the server has no such disc
  kNoEmail,      // nothing was sent: no usable e-mail address
  kUnreachable,  // no answer: name look-up, connection or HTTP failure
  kServerError,  // an error code, an unknown answer, or a list cut before its "."
};

// The message for an outcome other than kOk and kNotFound; `reply` gives the server's own words.
std::string CddbOutcomeMessage(CddbOutcome outcome, const CddbReply& reply);

// The text shown when a CDDB command is refused for want of an address.
inline constexpr char kCddbNoEmailMessage[] =
    "The CDDB server asks every program for its user's e-mail address. Set your e-mail address "
    "(Options, Server) before using the CDDB server.";

// The word search, which the protocol does not offer: the box and the status text.
inline constexpr char kCddbNoWordSearchMessage[] =
    "The CDDB server cannot search by words: it finds a disc by its disc ID or by the table of "
    "contents of the CD in hand.\rUse \"Search by Disc ID\" or \"Identify Disc in Drive\" in the "
    "Freedb menu, or search a local Freedb database.";
inline constexpr char kCddbNoWordSearchStatus[] = "No word search on the CDDB server";

// One disc a query found.
struct CddbMatch {
  std::string Category;
  std::string DiscID;
  std::string Title;
  bool Exact = false;
};

// The matches as result entries (Category, DiscID and Title), in order.
TArrayFreeDBrecord MatchesAsResults(const std::vector<CddbMatch>& matches);

class CddbClient {
 public:
  // `client` must outlive this. `proxy` and `server` are called at every command for the
  // settings in force.
  CddbClient(HttpClient& client, std::function<TProxyRecord()> proxy, std::function<CddbServer()> server);

  // Sends `command` and reads the answer into *reply.
  CddbOutcome Send(std::string_view command, CddbReply* reply);

  // "cddb read CATEGORY DISCID": the record's lines (210) into *lines.
  CddbOutcome Read(const std::string& category, const std::string& disc_id, std::vector<std::string>* lines,
                   CddbReply* reply);

  // "cddb query DISCID NTRKS OFF1 ... OFFn NSECS": 200 (one exact match), 210 (exact matches),
  // 211 (inexact matches), 202 (none: kNotFound).
  CddbOutcome Query(const DiscToc& toc, std::vector<CddbMatch>* matches, CddbReply* reply);

  // "cddb lscat": the server's categories.
  CddbOutcome ListCategories(std::vector<std::string>* categories, CddbReply* reply);

  HttpClient& Http() { return client_; }

 private:
  HttpClient& client_;
  std::function<TProxyRecord()> proxy_;
  std::function<CddbServer()> server_;
};

// Record reads through "cddb read", for the disc view, the exports, the batch jobs and the search
// by disc ID.
class CddbRecordSource : public RecordSource {
 public:
  explicit CddbRecordSource(CddbClient& client) : client_(client) {}

  // True with the record's lines for 210; false otherwise, with *lines empty. With
  // `show_error_box`, a failure other than "no such disc" shows its message.
  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override;

  CddbOutcome LastOutcome() const { return last_outcome_; }
  const CddbReply& LastReply() const { return last_reply_; }

 private:
  CddbClient& client_;
  CddbOutcome last_outcome_ = CddbOutcome::kOk;
  CddbReply last_reply_;
};

// The categories of a scan of all of them: the standard eleven in their usual order where the
// server lists them, then the server's others in its order.
std::vector<std::string> ScanCategories(const std::vector<std::string>& server_categories);

// The categories a scan of all of them goes through: the standard eleven without a server
// (`client` null), else ScanCategories of the server's list. Anything but kOk leaves *categories
// as it was (*reply tells why).
CddbOutcome CategoriesToScan(CddbClient* client, std::vector<std::string>* categories, CddbReply* reply);

// The service's web page of a disc.
std::string CddbDiscPage(std::string_view category, std::string_view disc_id);

}  // namespace melvaro
