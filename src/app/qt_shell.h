// The desktop shell through Qt: web addresses and mail links open in the user's programs,
// local files in the program registered for them.
#pragma once

#include "core/shell.h"

namespace melvaro {

class QtShell : public Shell {
 public:
  int Open(const std::string& target, const std::string& parameters, void* owner) override;
};

}  // namespace melvaro
