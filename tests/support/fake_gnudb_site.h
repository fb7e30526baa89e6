// A fake gnudb web site on loopback, written from the site's public description:
//   /search/<words>?page=N   a results page: "<h2>Search Results, N albums found:</h2>", then for
//                            each disc on page N
//                              <a href="http://www.gnudb.org/cd/<2 letters><id>"><b>TITLE</b></a><br>
//                              Tracks: T, total time: mm:ss, year: YYYY, genre: G<br>
//                              <a href="http://www.gnudb.org/gnudb/<cat>/<id>" ...>Discid: <cat> / <id></a><br>
//                            and a link to "?page=N+1" while discs remain. The links name the
//                            real site's host (never asked by the program), the charset comes in
//                            the Content-Type header or a <meta>, as a listing is set up.
//   /gnudb/<cat>/<id>        the record text (text/plain), or an HTML page with it in <pre>, or a
//                            302 to another host; 404 when there is no such record
// Anything else is 404. Every request is recorded with its target as it stood on the request line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace melvaro::testing {

class FakeGnudbSite {
 public:
  struct Disc {
    std::string category;
    std::string disc_id;
    std::string title;  // bytes as the page holds them (entities, UTF-8 or Latin-1)
    std::string time = "49:07";
    std::string year = "2002";
    bool discid_line = true;  // false: the entry lacks its "Discid:" line
  };
  struct Listing {
    std::vector<Disc> discs;
    int per_page = 3;
    bool first_page_links_on = true;  // false: page 0 has no link to page 1
    int64_t claimed_total = -1;       // the "N albums found"; -1: the number of discs
    // Every page lists `per_page` new discs (made up from the page number) and links onward.
    bool endless = false;
    std::string content_type = "text/html; charset=UTF-8";
    std::string meta_charset;  // when set, the page carries <meta ... charset=...>
  };

  FakeGnudbSite();
  ~FakeGnudbSite();
  FakeGnudbSite(const FakeGnudbSite&) = delete;
  FakeGnudbSite& operator=(const FakeGnudbSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const;
  int Port() const;

  // The listing of a search whose path segment is `words` exactly as it stands in the request
  // ("pink+floyd"); other searches find nothing.
  void SetListing(const std::string& words, Listing listing);
  // The record at /gnudb/<category>/<disc id>: plain text, or (`html`) inside <pre> of a page,
  // with "&", "<" and ">" written as entities.
  void SetRecord(const std::string& category, const std::string& disc_id, const std::string& text, bool html = false);
  // /gnudb/<category>/<disc id> answers 302 to a page of another host.
  void SetRedirect(const std::string& category, const std::string& disc_id);

  // Search pages from `page` on wait (up to 30 s) before they answer, until this is called with -1.
  void HoldPagesFrom(int page);

  // The targets of the requests received, in order.
  std::vector<std::string> Targets() const;
  // The User-Agent of every request received.
  std::vector<std::string> UserAgents() const;
  // The most requests the site was serving at one time.
  int MostRequestsAtOnce() const;

  // The results page for `words` and `page`, as served (for the parser's tests).
  std::string ResultsPage(const std::string& words, int page) const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace melvaro::testing
