// A fake FreeDB site on loopback for the command-line tests; its links name its own address, so
// the tool is pointed at it with MELVARO_SITE_BASE.
//   /freedb_search.php    words=pink+floyd: three discs (a title, a numbered link, a title);
//                         words=gladys: one disc; any other words: a page without discs.
//                         Every answer sets the cookie "visit=1".
//   /freedb/rock/940c700b           a real record (LF line ends)
//   /freedb/misc/7908090a, /freedb/rock/7908090a   another real record
//   /freedb/jazz/0badbad0           a record whose track frame offset is not a number
//   any other /freedb/... address   200 with an empty page (no such record)
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace melvaro::testing {

class FakeSite {
 public:
  FakeSite();
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const;
  int Port() const;

  struct Request {
    std::string target;  // as it stood on the request line
    std::string cookie;  // the Cookie header, empty when none was sent
  };
  std::vector<Request> Requests() const;

  // The body served for a record address ("rock/940c700b"), empty when none.
  static std::string RecordText(const std::string& category_and_id);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port on which nothing listens (for connection failures).
int ClosedLoopbackPort();

}  // namespace melvaro::testing
