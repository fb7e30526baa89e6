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

// Opens `target` through the installed shell. Callers ignore the result; failures are silent.
int ShellOpen(const std::string& target, const std::string& parameters = std::string(), void* owner = nullptr);

}  // namespace melvaro
