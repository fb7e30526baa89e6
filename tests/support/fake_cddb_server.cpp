/*
 * Answers CDDB commands over HTTP from maps that a test fills in. The single GET handler splits
 * and decodes the query string, passes it to Server::Answer, which picks a set reply, Read, Query
 * or the category list, and then looks up the HTTP status on its own. The setters, the handler and
 * the log getters share one Server and take its mutex, so a test may change answers while the
 * server runs. Protocol errors such as 401 or 500 stand in the body only; the HTTP status stays
 * 200 unless SetReply gave another.
 */
#include "support/fake_cddb_server.h"

#include <map>
#include <mutex>
#include <sstream>

#include "support/loopback_server.h"

namespace melvaro::testing {
namespace {

// Only Url() uses this path; the handler's route does not compare it.
constexpr char kPath[] = "/~cddb/cddb.cgi";

// Gives -1 for a character that is not a hex digit, which Decode tests before it combines two
// digits; 'b' and 'B' both give 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query parameter's value: "+" is a blank, %XX a byte.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Values from 128 up pass through as single
      // bytes, so UTF-8 sequences come out whole.
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      // With the loop's own step this passes all three characters of the escape.
      i += 2;
    } else {
      // A cut or malformed escape, such as "%4" at the end of the text, is kept as it stands.
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits at "&" and "=" before decoding, so an encoded "&" or "=" inside a value does not break
// it. Names are not decoded, a piece without "=" is dropped, and emplace keeps the first of two
// equal names.
std::map<std::string, std::string> QueryParameters(const std::string& target) {
  std::map<std::string, std::string> parameters;
  const size_t question = target.find('?');
  if (question == std::string::npos) return parameters;
  std::istringstream in(target.substr(question + 1));
  std::string pair;
  while (std::getline(in, pair, '&')) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    parameters.emplace(pair.substr(0, eq), Decode(pair.substr(eq + 1)));
  }
  return parameters;
}

// A run of blanks separates once and blanks at the ends add nothing, so the word counts checked in
// Answer and Query do not depend on spacing.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// An empty text, a sign or a blank fails here, whereas std::stoul would accept a leading sign or
// blank.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// With no lines the body is just the status line followed by the terminating ".".
std::string List(const std::string& status, const std::vector<std::string>& lines) {
  std::string body = status + "\r\n";
  for (const std::string& line : lines) body += line + "\r\n";
  return body + ".\r\n";
}

}  // namespace

// State shared by the request handler and the test's calls; everything but the loopback server is
// reached under the mutex.
struct FakeCddbServer::Server {
  LoopbackServer loopback;
  mutable std::mutex mutex;
  std::map<std::string, std::string> records;  // "category discid" -> text
  // Only the presence of a key counts; the keys are built as in records.
  std::map<std::string, bool> corrupt;
  // Disc ID -> the matches and whether they are exact.
  std::map<std::string, std::pair<std::vector<Match>, bool>> matches;
  std::vector<std::string> categories{"blues", "classical", "country", "data", "folk",      "jazz",
                                      "misc",  "newage",    "reggae",  "rock", "soundtrack"};
  // Keyed by the decoded command, as is reply_statuses; SetReply fills both together.
  std::map<std::string, std::string> replies;
  std::map<std::string, int> reply_statuses;
  // Each request adds one entry to each of the three logs under one lock, so the same index means
  // the same request in all of them.
  std::vector<std::string> targets;
  std::vector<std::string> user_agents;
  std::vector<std::string> commands;

  // The answer to one request; called with the mutex held.
  std::string Answer(const std::map<std::string, std::string>& parameters) {
    auto cmd = parameters.find("cmd");
    const std::string command = cmd == parameters.end() ? "" : cmd->second;
    // A request without "cmd" is logged as an empty command, which keeps the logs in step.
    commands.push_back(command);
    // Looked up before the handshake check, so a set reply also serves a request that lacks
    // "hello".
    if (auto reply = replies.find(command); reply != replies.end()) return reply->second;
    auto hello = parameters.find("hello");
    if (hello == parameters.end() || Words(hello->second).size() < 4) return "409 No handshake\r\n";
    const std::vector<std::string> words = Words(command);
    if (words.size() == 4 && words[0] == "cddb" && words[1] == "read") return Read(words[2], words[3]);
    // Query gets all the words because it checks their number against NTRKS itself.
    if (words.size() >= 3 && words[0] == "cddb" && words[1] == "query") return Query(words);
    if (words.size() == 2 && words[0] == "cddb" && words[1] == "lscat") {
      return List("210 OK, category list follows (until terminating `.')", categories);
    }
    return "500 Unrecognized command.\r\n";
  }

  // The corrupt mark is tested first, so a record that is both set and marked answers 403.
  std::string Read(const std::string& category, const std::string& disc_id) {
    const std::string key = category + " " + disc_id;
    if (corrupt.count(key) != 0) return "403 Database entry is corrupt.\r\n";
    auto record = records.find(key);
    if (record == records.end()) return "401 " + key + " No such CD entry in database.\r\n";
    std::string body = "210 " + key + " CD database entry follows (until terminating `.')\r\n" + record->second;
    // The terminating "." must start a line of its own, so a record without a final newline gets
    // one. An empty record needs none, as the status line already ends in one.
    if (!body.empty() && body.back() != '\n') body += "\r\n";
    return body + ".\r\n";
  }

  std::string Query(const std::vector<std::string>& words) {
    // cddb query DISCID NTRKS OFF1 ... OFFn NSECS
    if (words.size() < 5 || !AllDigits(words[3])) return "500 Command syntax error.\r\n";
    // Four words come before the offsets and one after them, hence tracks + 5: "cddb query
    // 0a1b2c3d 2 150 20000 600" has 7 words for 2 tracks.
    const size_t tracks = std::stoul(words[3]);
    if (words.size() != tracks + 5) return "500 Command syntax error.\r\n";
    // Covers the offsets and NSECS; they need only be numbers, since the disc ID alone chooses the
    // matches below.
    for (size_t i = 3; i < words.size(); ++i) {
      if (!AllDigits(words[i])) return "500 Command syntax error.\r\n";
    }
    auto found = matches.find(words[2]);
    if (found == matches.end() || found->second.first.empty()) return "202 No match for disc ID " + words[2] + ".\r\n";
    const auto& [list, exact] = found->second;
    std::vector<std::string> lines;
    for (const Match& match : list) lines.push_back(match.category + " " + match.disc_id + " " + match.title);
    // One exact match goes on the status line, without a list or terminator. A single inexact
    // match is still sent as a list, so the client sees 211. An empty list has already returned
    // 202, so lines[0] exists.
    if (exact && list.size() == 1) return "200 " + lines[0] + "\r\n";
    return List(exact ? "210 Found exact matches, list follows (until terminating `.')"
                      : "211 Found inexact matches, list follows (until terminating `.')",
                lines);
  }
};

FakeCddbServer::FakeCddbServer() : server_(std::make_unique<Server>()) {
  // The handler keeps this plain pointer; the Server lives on the heap at a fixed address for as
  // long as server_ owns it.
  Server* state = server_.get();
  state->loopback.http().Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    std::string body;
    int status = 200;
    {
      // One lock spans logging, the answer and the status lookup, so a SetReply at the same time
      // cannot pair an old body with a new status.
      std::lock_guard<std::mutex> lock(state->mutex);
      state->targets.push_back(request.target);
      state->user_agents.push_back(request.get_header_value("User-Agent"));
      const auto parameters = QueryParameters(request.target);
      body = state->Answer(parameters);
      if (auto cmd = parameters.find("cmd"); cmd != parameters.end()) {
        if (auto set = state->reply_statuses.find(cmd->second); set != state->reply_statuses.end())
          status = set->second;
      }
    }
    response.status = status;
    response.set_content(body, "text/plain; charset=UTF-8");
  });
  // Started only once the route is in place, so the first request already finds it.
  state->loopback.Start();
}

FakeCddbServer::~FakeCddbServer() = default;

std::string FakeCddbServer::Url() const { return server_->loopback.Base() + kPath; }
int FakeCddbServer::Port() const { return server_->loopback.Port(); }

void FakeCddbServer::SetRecord(const std::string& category, const std::string& disc_id, const std::string& text) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->records[category + " " + disc_id] = text;
}

// The record's text stays stored, but Read no longer reaches it.
void FakeCddbServer::SetCorrupt(const std::string& category, const std::string& disc_id) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->corrupt[category + " " + disc_id] = true;
}

// Replaces what was set for this disc ID; an empty list answers 202, like an ID never set.
void FakeCddbServer::SetQueryMatches(const std::string& disc_id, std::vector<Match> matches, bool exact) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->matches[disc_id] = {std::move(matches), exact};
}

void FakeCddbServer::SetCategories(std::vector<std::string> categories) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->categories = std::move(categories);
}

// The command must equal the decoded "cmd" exactly, with blanks and not "+": "cddb read rock
// 0a1b2c3d".
void FakeCddbServer::SetReply(const std::string& command, std::string body, int http_status) {
  std::lock_guard<std::mutex> lock(server_->mutex);
  server_->replies[command] = std::move(body);
  server_->reply_statuses[command] = http_status;
}

// Returns a copy made under the lock, so the caller can go through it while further requests are
// logged.
std::vector<std::string> FakeCddbServer::UserAgents() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->user_agents;
}

std::vector<std::string> FakeCddbServer::Targets() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->targets;
}

std::vector<std::string> FakeCddbServer::Commands() const {
  std::lock_guard<std::mutex> lock(server_->mutex);
  return server_->commands;
}

}  // namespace melvaro::testing
