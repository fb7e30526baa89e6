// The desktop shell through xdg-open (or Qt, without it): web addresses and mail links open in
// the user's programs, local files in the program registered for them. What the desktop cannot
// open is named in an error box.
#pragma once

#include "core/shell.h"

namespace melvaro {

class QtShell : public Shell {
 public:
  int Open(const std::string& target, const std::string& parameters, void* owner) override;
};

}  // namespace melvaro
