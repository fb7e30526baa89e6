// A fake CDDB server on loopback, answering the CDDB protocol over HTTP (GET <path>?cmd=...&
// hello=...&proto=...) as the protocol's description has it:
//   no hello, or one of fewer than four words           409 No handshake
//   cddb read CATEGORY DISCID   210 + the record's lines + "."; 401 when it has no such record;
//                               403 for a record set as corrupt
//   cddb query DISCID NTRKS OFF1..OFFn NSECS
//                               202 none; 200 one exact; 210 several exact; 211 inexact
//                               (matches are set per disc ID); 500 when NTRKS does not match
//                               the number of offsets, or a number is not one
//   cddb lscat                  210 + the categories set + "."
//   anything else               500 Unrecognized command
// A reply set for a command overrides all this (a cut body, a 402, ...). Any path answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace melvaro::testing {

class FakeCddbServer {
 public:
  struct Match {
    std::string category;
    std::string disc_id;
    std::string title;
  };

  FakeCddbServer();
  ~FakeCddbServer();
  FakeCddbServer(const FakeCddbServer&) = delete;
  FakeCddbServer& operator=(const FakeCddbServer&) = delete;

  // "http://127.0.0.1:<port>/~cddb/cddb.cgi"
  std::string Url() const;
  int Port() const;

  // The record text served for "cddb read CATEGORY DISCID" (lines end as they stand in `text`).
  void SetRecord(const std::string& category, const std::string& disc_id, const std::string& text);
  // "cddb read" of this record answers 403.
  void SetCorrupt(const std::string& category, const std::string& disc_id);
  // What "cddb query" answers for `disc_id`: exact matches (200 for one, 210 for more) or inexact
  // ones (211).
  void SetQueryMatches(const std::string& disc_id, std::vector<Match> matches, bool exact);
  // The categories of "cddb lscat", in order (the standard eleven unless set).
  void SetCategories(std::vector<std::string> categories);
  // The whole answer body to the command `command` (decoded, as the client meant it), sent with
  // the HTTP status `http_status`.
  void SetReply(const std::string& command, std::string body, int http_status = 200);
  // The User-Agent of every request received.
  std::vector<std::string> UserAgents() const;

  // Each request's target as it stood on the request line, and each decoded "cmd".
  std::vector<std::string> Targets() const;
  std::vector<std::string> Commands() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace melvaro::testing
