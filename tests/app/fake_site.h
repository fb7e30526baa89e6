// A fake FreeDB web site on loopback for the window tests: a search page listing the discs the
// test sets, and record pages. The results page's links name the fake site's own base, as the
// real site's links name its own.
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

  FakeSite();
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const;

  // The discs the next search pages list, in page order.
  void SetDiscs(std::vector<Disc> discs);
  // The record text served at /freedb/<category>/<disc id>.
  void SetRecord(const std::string& category, const std::string& disc_id, std::string text);
  // Search pages answer after `ms` milliseconds.
  void SetSearchDelay(int ms);
  // While held, search requests wait (up to 30 s) instead of answering.
  void HoldSearches(bool hold);
  // While held, record requests wait (up to 30 s) instead of answering.
  void HoldRecords(bool hold);

  int SearchRequests() const;
  int RecordRequests() const;
  std::vector<std::string> Targets() const;

  // A real record text from tests/data/records/xmcd.
  static std::string TestRecord(const std::string& file);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace melvaro::testing
