/*
 * Speaks the CDDB protocol over HTTP: a command is escaped into a request address, fetched, and
 * its answer split into code, status and list lines. CddbClient::Send does this for every command
 * and sorts the result into an outcome; Read, Query and ListCategories then check the code they
 * expect and extract their data. The reply is handed back beside the outcome, because
 * CddbOutcomeMessage needs both to word an error. CddbRecordSource adapts Read for callers that
 * want record lines and, on request, an error box.
 */
#include "web/cddb_client.h"

#include <algorithm>
#include <utility>

#include "core/message_boxes.h"
#include "core/program_info.h"
#include "core/text.h"
#include "records/disc_info.h"
#include "web/gnudb_site.h"
#include "web/http_client.h"

namespace melvaro {
namespace {

// Accepts "210" and "210 text" but not "2100" or "210-text". ParseCddbReply relies on the three
// digits being there when it converts them.
bool IsCode(std::string_view text) {
  return text.size() >= 3 && std::all_of(text.begin(), text.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) &&
         (text.size() == 3 || text[3] == ' ');
}

// A category name the server may use in a command again: letters, digits, "-" and "_".
bool IsCategoryName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Whether a code's answer carries a list ending with ".".
bool HasList(int code) { return (code / 10) % 10 == 1; }

// "CATEGORY DISCID TITLE" of a query answer.
bool ParseMatch(std::string_view line, bool exact, CddbMatch* match) {
  line = TrimBlanks(line);
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  std::string_view category = line.substr(0, first);
  std::string_view rest = TrimBlanks(line.substr(first + 1));
  const size_t second = rest.find(' ');
  // With no second blank the whole rest is the disc ID and the title stays empty. Blanks inside
  // the title are kept, since only the first two separate fields.
  std::string_view disc_id = rest.substr(0, second);
  // Both fields are checked before *match is touched, because Read puts them unescaped between
  // blanks in a later command.
  if (!IsCategoryName(category) || !IsValidDiscID(disc_id)) return false;
  match->Category = std::string(category);
  match->DiscID = std::string(disc_id);
  match->Title = second == std::string_view::npos ? "" : std::string(TrimBlanks(rest.substr(second + 1)));
  match->Exact = exact;
  return true;
}

}  // namespace

// Requires exactly one "@" with text on both sides; *user and *host are written only on success.
bool SplitEmailAddress(std::string_view email, std::string* user, std::string* host) {
  const size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : email) {
    // A blank would become "+" in CddbEscape and so add a field to the hello of CddbRequestUrl.
    if (c <= ' ' || c == 127) return false;
  }
  *user = std::string(email.substr(0, at));
  *host = std::string(email.substr(at + 1));
  return true;
}

std::string CddbEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps the table index in range: byte 0xE9 gives 14 and 9, hence "%E9", where
  // a negative char would index before the table.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Returns an empty text unless the e-mail address splits into user and host and the server address
// starts with a lower-case http or https scheme.
std::string CddbRequestUrl(const CddbServer& server, std::string_view command) {
  std::string user;
  std::string host;
  if (!SplitEmailAddress(server.Email, &user, &host)) return "";
  if (server.Url.rfind("http://", 0) != 0 && server.Url.rfind("https://", 0) != 0) return "";
  std::string url = server.Url;
  // A server address that already has a query gets the command appended to it with "&".
  url += server.Url.find('?') == std::string::npos ? '?' : '&';
  url += "cmd=" + CddbEscape(command);
  // The "+" between the four hello fields is added outside CddbEscape, which would turn it into
  // "%2B" and join them into one.
  url += "&hello=" + CddbEscape(user) + "+" + CddbEscape(host) + "+" + CddbEscape(kProgramName) + "+" +
         CddbEscape(kProgramVersion);
  url += "&proto=6";
  return url;
}

// An answer without a leading code yields the untouched default reply, which the callers recognise
// by Code 0. A list without its closing "." keeps the lines read so far but is not Complete.
CddbReply ParseCddbReply(std::string_view body) {
  CddbReply reply;
  std::vector<std::string> lines = SplitTextLines(body);
  if (lines.empty() || !IsCode(lines[0])) return reply;
  reply.Code = std::stoi(lines[0].substr(0, 3));
  // The length test guards substr, which throws when the line is just the three digits.
  reply.Status = lines[0].size() > 4 ? lines[0].substr(4) : "";
  if (!HasList(reply.Code)) {
    reply.Complete = true;
    return reply;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == ".") {
      reply.Complete = true;
      break;
    }
    reply.Lines.push_back(std::move(lines[i]));
  }
  return reply;
}

// Gives an empty text for the outcomes that need no message. The remaining tests run from the
// least to the most known: no connection, no readable answer, a cut answer, and last a full answer
// explained by its code.
std::string CddbOutcomeMessage(CddbOutcome outcome, const CddbReply& reply) {
  switch (outcome) {
    case CddbOutcome::kOk:
    case CddbOutcome::kNotFound:
      return "";
    case CddbOutcome::kNoEmail:
      return kCddbNoEmailMessage;
    case CddbOutcome::kRefused:
      return CddbRefusedMessage(reply);
    case CddbOutcome::kUnreachable:
    case CddbOutcome::kServerError:
      break;
  }
  const std::string server = "CDDB server" + (reply.Server.empty() ? std::string() : " " + reply.Server);
  if (outcome == CddbOutcome::kUnreachable) {
    const std::string why = FetchFailureText(reply.Failure);
    if (!why.empty()) return server + ": " + why;
    return reply.Server.empty() ? ConnectionErrorMessage() : ConnectionErrorMessage(reply.Server);
  }
  if (reply.Code == 0) return "The answer of the " + server + " could not be understood.";
  if (!reply.Complete) return "The answer of the " + server + " was cut short.";
  std::string what;
  switch (reply.Code) {
    case 402:
      what = "server error";
      break;
    case 403:
      what = "the database entry is corrupt";
      break;
    case 409:
      what = "the server wants a hello first";
      break;
    default:
      what = reply.Code >= 500 ? "the server refused the command" : "unexpected answer";
      break;
  }
  return server + ": " + what + " (" + std::to_string(reply.Code) + (reply.Status.empty() ? "" : " " + reply.Status) +
         ")";
}

// Upper-cases the text first, so the phrases listed here have to be written in capitals to match.
bool IsCddbRefusalText(std::string_view text) {
  const std::string upper = UpperAscii(text);
  for (const char* words : {"UNKNOWN DEVELOPER", "UNKNOWN CLIENT", "NOT REGISTERED", "UNREGISTERED", "REGISTER YOUR",
                            "REGISTRATION REQUIRED"}) {
    if (upper.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string CddbRefusedMessage(const CddbReply& reply) {
  // The status line is quoted unless it is no refusal itself and a list line is; then the first
  // such line takes its place.
  std::string words = reply.Status;
  if (!IsCddbRefusalText(words)) {
    for (const std::string& line : reply.Lines) {
      if (IsCddbRefusalText(line)) {
        words = line;
        break;
      }
    }
  }
  std::string message = "The CDDB server refused this program";
  if (reply.Code != 0) message += " (" + std::to_string(reply.Code) + (words.empty() ? "" : " " + words) + ")";
  message +=
      ": it answers only programs whose makers have registered them with it.\rThe gnudb web site needs no "
      "registration: choose \"gnudb Web Site\" on the \" Server \" page of the Options, or give melvaro-cli "
      "--gnudb https://gnudb.org.";
  return message;
}

TArrayFreeDBrecord MatchesAsResults(const std::vector<CddbMatch>& matches) {
  TArrayFreeDBrecord results;
  for (const CddbMatch& match : matches) {
    TFreeDBrecord entry;
    entry.Category = match.Category;
    entry.DiscID = match.DiscID;
    entry.Title = match.Title;
    results.push_back(std::move(entry));
  }
  return results;
}

CddbClient::CddbClient(HttpClient& client, std::function<TProxyRecord()> proxy, std::function<CddbServer()> server)
    : client_(client), proxy_(std::move(proxy)), server_(std::move(server)) {}

// Sends one command and classifies the answer. *reply is reset first, so nothing of an earlier
// command survives, and the server and proxy are asked for again each time, so a change applies
// from the next command on.
CddbOutcome CddbClient::Send(std::string_view command, CddbReply* reply) {
  *reply = CddbReply();
  const CddbServer server = server_();
  reply->Server = UrlServer(server.Url);
  const std::string url = CddbRequestUrl(server, command);
  if (url.empty()) return CddbOutcome::kNoEmail;
  std::string body;
  FetchExtras extras;
  extras.user_agent = kGnudbUserAgent;
  // Set aside because *reply is replaced as a whole by the parsed answer; the name is put back on
  // each path after this, for the error messages.
  std::string asked = std::move(reply->Server);
  if (!HttpGetPage(url, client_, proxy_(), &body, &extras)) {
    // A server may send its refusal with an HTTP error status: its words still say why.
    const CddbReply error_reply = ParseCddbReply(extras.error_body);
    // No CDDB code in the error body means the server did not answer in the protocol, so the fetch
    // failure is what gets reported.
    if (error_reply.Code == 0) {
      reply->Server = std::move(asked);
      reply->Failure = client_.LastFailure();
      return CddbOutcome::kUnreachable;
    }
    *reply = error_reply;
  } else {
    *reply = ParseCddbReply(body);
  }
  reply->Server = std::move(asked);
  // Comes before the refusal tests, which therefore see only complete answers.
  if (reply->Code == 0 || !reply->Complete) return CddbOutcome::kServerError;
  if (reply->Code >= 500 && IsCddbRefusalText(reply->Status)) return CddbOutcome::kRefused;
  // A list whose every line is a refusal, where discs or categories should stand.
  if (!reply->Lines.empty() && std::all_of(reply->Lines.begin(), reply->Lines.end(), IsCddbRefusalText)) {
    return CddbOutcome::kRefused;
  }
  if (reply->Code == 200 && IsCddbRefusalText(reply->Status)) {
    return CddbOutcome::kRefused;
  }
  return reply->Code >= 200 && reply->Code < 300 ? CddbOutcome::kOk : CddbOutcome::kServerError;
}

CddbOutcome CddbClient::Read(const std::string& category, const std::string& disc_id, std::vector<std::string>* lines,
                             CddbReply* reply) {
  lines->clear();
  CddbOutcome outcome = Send("cddb read " + category + " " + disc_id, reply);
  // Tested before the outcome, because Send reports every code outside 200 to 299 as an error and
  // a missing entry would look like a server fault.
  if (reply->Code == 401) return CddbOutcome::kNotFound;
  if (outcome != CddbOutcome::kOk) return outcome;
  if (reply->Code != 210) return CddbOutcome::kServerError;
  *lines = reply->Lines;
  return CddbOutcome::kOk;
}

// Asks which entries fit a disc's track layout. Tracks at 150 and 20000 on a disc of 400 seconds
// give "cddb query", the disc ID, then "2 150 20000 400".
CddbOutcome CddbClient::Query(const DiscToc& toc, std::vector<CddbMatch>* matches, CddbReply* reply) {
  matches->clear();
  std::string command = "cddb query ";
  command += FreedbDiscId(toc);
  auto add_number = [&command](int64_t number) {
    command += ' ';
    command += std::to_string(number);
  };
  add_number(static_cast<int64_t>(toc.Offsets.size()));
  for (int32_t offset : toc.Offsets) add_number(offset);
  add_number(toc.Seconds());
  CddbOutcome outcome = Send(command, reply);
  if (outcome != CddbOutcome::kOk) return outcome;
  CddbMatch match;
  switch (reply->Code) {
    case 200:
      // Code 200 carries its single match in the status line, so a line that cannot be read leaves
      // nothing to return and counts as an error.
      if (!ParseMatch(reply->Status, true, &match)) return CddbOutcome::kServerError;
      matches->push_back(std::move(match));
      return CddbOutcome::kOk;
    case 202:
      return CddbOutcome::kNotFound;
    case 210:
    case 211:
      for (const std::string& line : reply->Lines) {
        // Lines that do not parse are skipped, so kOk can come with no matches. The match is
        // copied, not moved, as the next line reuses it.
        if (ParseMatch(line, reply->Code == 210, &match)) matches->push_back(match);
      }
      return CddbOutcome::kOk;
    default:
      return CddbOutcome::kServerError;
  }
}

CddbOutcome CddbClient::ListCategories(std::vector<std::string>* categories, CddbReply* reply) {
  categories->clear();
  CddbOutcome outcome = Send("cddb lscat", reply);
  if (outcome != CddbOutcome::kOk) return outcome;
  if (reply->Code != 210) return CddbOutcome::kServerError;
  for (const std::string& line : reply->Lines) {
    // Bounds the list whatever the server sends; names that fail the check below do not count
    // towards the limit.
    if (categories->size() == kMaxCddbCategories) break;
    std::string_view name = TrimBlanks(line);
    if (IsCategoryName(name)) categories->emplace_back(name);
  }
  return CddbOutcome::kOk;
}

bool CddbRecordSource::ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                                  std::vector<std::string>* lines) {
  // Outcome and reply are kept in members, so they still describe the last read after this
  // returns.
  last_outcome_ = client_.Read(category, disc_id, lines, &last_reply_);
  if (last_outcome_ == CddbOutcome::kOk) return true;
  lines->clear();
  // An aborted client means the program is closing: no box then.
  if (show_error_box && last_outcome_ != CddbOutcome::kNotFound && !client_.Http().Aborted()) {
    ShowError(CddbOutcomeMessage(last_outcome_, last_reply_));
  }
  return false;
}

// Puts the standard categories the server has first, in their own order, then the others in the
// server's order, each once. With a, b, c as standard, a server listing x, b, a, b gives a, b, x.
std::vector<std::string> ScanCategories(const std::vector<std::string>& server_categories) {
  std::vector<std::string> ordered;
  for (const char* standard : kStandardCategories) {
    if (std::find(server_categories.begin(), server_categories.end(), standard) != server_categories.end()) {
      ordered.emplace_back(standard);
    }
  }
  for (const std::string& name : server_categories) {
    if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) ordered.push_back(name);
  }
  return ordered;
}

// Without a client the standard categories are used and *reply is not touched. When the listing
// fails, *categories keeps what it held before.
CddbOutcome CategoriesToScan(CddbClient* client, std::vector<std::string>* categories, CddbReply* reply) {
  if (client == nullptr) {
    categories->assign(std::begin(kStandardCategories), std::end(kStandardCategories));
    return CddbOutcome::kOk;
  }
  std::vector<std::string> listed;
  const CddbOutcome outcome = client->ListCategories(&listed, reply);
  if (outcome == CddbOutcome::kOk) *categories = ScanCategories(listed);
  return outcome;
}

std::string CddbDiscPage(std::string_view category, std::string_view disc_id) {
  // Escaping turns a "/" inside either part into "%2F", so each stays a single segment of the
  // path.
  return std::string(kCddbDiscPageBase) + CddbEscape(category) + "/" + CddbEscape(disc_id);
}

}  // namespace melvaro
