// Opening web addresses, mail links and documents through the desktop shell.
#pragma once

#include <string>

namespace melvaro {

class Shell {
 public:
  virtual ~Shell() = default;
  // Asks the desktop to open `target` ("open" verb) with `parameters`; returns the shell's code.
  virtual int Open(const std::string& target, const std::string& parameters, void* owner) = 0;
};

// Installs the implementation ShellOpen uses; nullptr restores the default, which opens nothing
// and returns -1. The caller keeps ownership.
void SetShell(Shell* shell);

// The error box shown when the desktop cannot open `target` (a file or an address).
std::string CannotOpenMessage(const std::string& target);

// Opens `target` through the installed shell. A shell that reports failure (non-zero) gets the
// error box CannotOpenMessage; a shell that learns of a failure only later shows it itself.
int ShellOpen(const std::string& target, const std::string& parameters = std::string(), void* owner = nullptr);

}  // namespace melvaro
