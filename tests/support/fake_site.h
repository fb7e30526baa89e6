// A fake FreeDB web site on loopback for the tests of every layer, set up by each test.
//   /freedb_search.php      a results page: the one set for the request's words (as they stand in
//                           the request, "pink+floyd"), else the one set for any words, else a page
//                           listing the discs set (links name the fake site's own base); optionally
//                           held, delayed and setting a cookie
//   /freedb/<cat>/<id>      the record text set; otherwise 404 (or an empty page, when set so)
//   /setcookie, /cookie     sets a cookie; echoes the Cookie header it got ("<none>")
//   /moved                  302 to /elsewhere, with a body
//   /missing                404 with a body
//   /slow                   answers after 300 ms, counting requests served at the same time
//   /broken                 promises 100000 bytes, sends part of them and drops the connection
// Anything else is 404.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace melvaro::testing {

class FakeSite {
 public:
  struct Disc {
    std::string category;
    std::string disc_id;
    std::string title;  // bytes as the page holds them
  };
  struct Request {
    std::string target;  // as it stood on the request line
    std::string cookie;  // the Cookie header, empty when none was sent
  };

  FakeSite();
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const;
  int Port() const;

  // The discs the next search pages list, in page order.
  void SetDiscs(std::vector<Disc> discs);
  // A whole results page served for searches for `words` (empty: for any words without a page).
  void SetResultsPage(std::string page, const std::string& words = std::string());
  // The Set-Cookie header every search answer sends (none when empty).
  void SetSearchCookie(std::string set_cookie);
  // Search pages answer after `ms` milliseconds.
  void SetSearchDelay(int ms);
  // While held, search requests wait (up to 30 s) instead of answering.
  void HoldSearches(bool hold);
  // While held, record requests wait (up to 30 s) instead of answering.
  void HoldRecords(bool hold);

  // The record text served at /freedb/<category>/<disc id>.
  void SetRecord(const std::string& category, const std::string& disc_id, std::string text);
  // Record addresses without a text: an empty page (200) instead of 404.
  void AnswerMissingRecordsEmpty(bool empty);

  int SearchRequests() const;
  int RecordRequests() const;
  // The requests received, as they came; recorded before the answer goes out.
  std::vector<Request> Requests() const;
  std::vector<std::string> Targets() const;
  // Every value of each "words" parameter of the search requests, decoded by the server.
  std::vector<std::string> SearchWords() const;
  // The most /slow requests the site was serving at one time.
  int MostSlowRequestsAtOnce() const;

  // A real record text from tests/data/records/xmcd.
  static std::string TestRecord(const std::string& file);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// A loopback port on which nothing listens (for connection failures).
int ClosedLoopbackPort();

}  // namespace melvaro::testing
