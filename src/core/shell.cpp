#include "shell.h"

#include <atomic>

namespace melvaro {

namespace {

class NoShell : public Shell {
 public:
  int Open(const std::string&, const std::string&, void*) override { return -1; }
};

NoShell no_shell;
std::atomic<Shell*> current{&no_shell};

}  // namespace

void SetShell(Shell* shell) { current.store(shell ? shell : &no_shell); }

int ShellOpen(const std::string& target, const std::string& parameters, void* owner) {
  return current.load()->Open(target, parameters, owner);
}

}  // namespace melvaro
