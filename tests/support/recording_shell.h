// A desktop-shell double for tests: records what would have been opened.
#pragma once

#include <string>
#include <vector>

#include "core/shell.h"

namespace melvaro::testing {

class RecordingShell : public Shell {
 public:
  RecordingShell() { SetShell(this); }
  ~RecordingShell() override { SetShell(nullptr); }

  int Open(const std::string& target, const std::string& parameters, void*) override {
    opened.push_back(target);
    last_parameters = parameters;
    return 0;
  }

  std::vector<std::string> opened;
  std::string last_parameters;
};

}  // namespace melvaro::testing
