// The fake site as the web tests find it:
//   /freedb_search.php          a results page listing two records (links name the real site base,
//                               as the site writes them)
//   /freedb/rock/940c700b       a record text (LF line ends)
//   /freedb/misc/7908090a       a record text
// and the fixed pages of FakeSite.
#pragma once

#include "support/fake_site.h"
#include "support/fixture_records.h"

namespace melvaro::testing {

class FreedbTestSite : public FakeSite {
 public:
  FreedbTestSite() {
    SetResultsPage(
        "<html><body><table>\r\n"
        "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=rock&id=940c700b\">"
        "Rammstein+Sixtynine / (black) Mutter</a><br><br></tr>\r\n"
        "<tr><td><a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=misc&id=7908090a\">"
        "Gladys Knight &amp; The Pips / All The Greatest Hits</a><br>"
        "<a href=\"http://www.freedb.org/freedb_search_fmt.php?cat=rock&id=7908090a\">"
        "<font size=-1>2</font></a>&nbsp;</tr>\r\n"
        "</table></body></html>\r\n");
    SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"));
  }
};

}  // namespace melvaro::testing
