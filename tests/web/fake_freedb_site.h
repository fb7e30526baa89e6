// A fake FreeDB web site on loopback: the search page, record pages and a few misbehaving pages.
//   /freedb_search.php          a results page listing the two records below (links name the
//                               real site base, as the site writes them)
//   /freedb/rock/940c700b       a record text (LF line ends)
//   /freedb/misc/7908090a       a record text
//   /setcookie, /cookie         sets a cookie; echoes the Cookie header it got ("<none>")
//   /moved                      302 to /elsewhere, with a body
//   /missing                    404 with a body
//   /slow                       answers after 300 ms, counting requests served at the same time
//   /broken                     promises 100000 bytes, sends part of them and drops the connection
// Anything else is 404.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace melvaro::testing {

class FakeFreedbSite {
 public:
  FakeFreedbSite();
  ~FakeFreedbSite();
  FakeFreedbSite(const FakeFreedbSite&) = delete;
  FakeFreedbSite& operator=(const FakeFreedbSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const;
  int Port() const { return port_; }

  // The request targets received, as they came on the request line.
  std::vector<std::string> Targets() const;
  // Every value of each "words" parameter of the search requests, decoded by the server.
  std::vector<std::string> SearchWords() const;

  // The most /slow requests the site was serving at one time.
  int MostSlowRequestsAtOnce() const;

  // The record texts served (file contents from the test data folder).
  static std::string RecordText(const std::string& file);
  // The results page served.
  static std::string ResultsPage();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace melvaro::testing
