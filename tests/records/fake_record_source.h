// A record source for tests: serves saved record texts, as a fetched page cut into lines, and
// records every read.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "records/record_source.h"

namespace melvaro::testing {

class FakeRecordSource : public RecordSource {
 public:
  struct Read {
    std::string category;
    std::string disc_id;
    bool show_error_box;
  };

  // The page served for category/disc_id; a disc without a page fails like a failed fetch.
  void SetPage(const std::string& category, const std::string& disc_id, std::string page) {
    pages_[category + "/" + disc_id] = std::move(page);
  }

  bool ReadRecord(const std::string& category, const std::string& disc_id, bool show_error_box,
                  std::vector<std::string>* lines) override {
    reads.push_back({category, disc_id, show_error_box});
    lines->clear();
    auto it = pages_.find(category + "/" + disc_id);
    if (it == pages_.end()) return false;
    *lines = SplitTextLines(it->second);
    return true;
  }

  std::vector<Read> reads;

 private:
  std::map<std::string, std::string> pages_;
};

// The lines joined by LF, the way a test writes a record text.
inline std::string JoinLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace melvaro::testing
