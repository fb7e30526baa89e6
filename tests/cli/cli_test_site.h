// The fake site as the command-line tests find it; its links name its own address, so the tool is
// pointed at it with MELVARO_SITE_BASE.
//   /freedb_search.php    words=pink+floyd: three discs (a title, a numbered link, a title);
//                         words=gladys: one disc; any other words: a page without discs.
//                         Every answer sets the cookie "visit=1".
//   /freedb/rock/940c700b           a real record (LF line ends)
//   /freedb/misc/7908090a, /freedb/rock/7908090a   another real record
//   /freedb/jazz/0badbad0           a record whose track frame offset is not a number
//   any other /freedb/... address   200 with an empty page (no such record)
#pragma once

#include <string>

#include "support/fake_site.h"
#include "support/fixture_records.h"

namespace melvaro::testing {

class CliTestSite : public FakeSite {
 public:
  CliTestSite() {
    const std::string link = "<a href=\"" + Base() + "/freedb_search_fmt.php?";
    const std::string gladys =
        "<tr><td>" + link +
        "cat=misc&id=7908090a\">Gladys Knight &amp; The Pips / All The Greatest Hits</a></td></tr>\n";
    SetResultsPage(Page(""));
    SetResultsPage(
        Page("<tr><td>" + link +
             "cat=rock&id=940c700b\"><font size=\"-1\">Rammstein+Sixtynine / (black) Mutter</font></a></td>\n"
             "<td>" +
             link + "cat=misc&id=940c700c\">2</a></td></tr>\n" + gladys),
        "pink+floyd");
    SetResultsPage(Page(gladys), "gladys");
    SetSearchCookie("visit=1; Path=/");
    SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"));
    SetRecord("rock", "7908090a", ReadFixtureRecord("alrs_7908090a"));
    SetRecord("jazz", "0badbad0",
              "# Track frame offsets:\n#\t150\n#\tx200\n# Disc length: 100 seconds\nDISCID=0badbad0\n"
              "DTITLE=Broken / Offsets\nTTITLE0=One\nTTITLE1=Two\n");
    AnswerMissingRecordsEmpty(true);
  }

 private:
  static std::string Page(const std::string& rows) {
    return "<html><head><title>freedb.org search</title></head><body>\n<table>\n" + rows +
           "</table>\n<p>Search done.</p></body></html>\n";
  }
};

}  // namespace melvaro::testing
