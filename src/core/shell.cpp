/*
 * Sends each open request to one process-wide Shell pointer, which is never null, and turns a
 * non-zero code into an error box.
 */
#include "shell.h"

#include <atomic>

#include "core/message_boxes.h"

namespace melvaro {

namespace {

class NoShell : public Shell {
 public:
  int Open(const std::string&, const std::string&, void*) override { return -1; }
};

NoShell no_shell;
// Atomic so that SetShell can run beside ShellOpen on another thread; a replaced Shell must still
// outlive calls already using it.
std::atomic<Shell*> current{&no_shell};

}  // namespace

void SetShell(Shell* shell) { current.store(shell ? shell : &no_shell); }

std::string CannotOpenMessage(const std::string& target) {
  return "The desktop could not open " + target +
         "\rNo program is set up for it (opening files and addresses needs xdg-open, from the package xdg-utils).";
}

int ShellOpen(const std::string& target, const std::string& parameters, void* owner) {
  const int code = current.load()->Open(target, parameters, owner);
  if (code != 0) ShowError(CannotOpenMessage(target));
  return code;
}

}  // namespace melvaro
