// Runs the built melvaro-cli as a child process and collects what it wrote.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace melvaro::testing {

struct CliResult {
  int exit_code = -1;  // the exit status, or 128 + signal when a signal ended it
  std::string out;     // standard output, bytes as written
  std::string err;     // standard error
};

// Environment changes for one run: a value sets the variable, nothing removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// What the child is refused, set in it before it starts melvaro-cli: real limits of the system.
struct ChildLimits {
  // Runs as the user nobody when this process is root (whom file permissions and the process
  // limit do not stop); otherwise as this user. Files it must read must be open to all.
  bool as_nobody = false;
  // RLIMIT_NPROC 0: the child can start no thread (as root only together with as_nobody).
  bool no_threads = false;
  // RLIMIT_AS in bytes, 0 for none.
  unsigned long address_space = 0;
};

// Runs melvaro-cli with `args`, standard input read from `input`, in this process's environment
// changed by `env` (LC_ALL is C.UTF-8 unless `env` says otherwise, so numbers read the same
// everywhere), within `limits`. Waits for it to end.
CliResult RunCli(const std::vector<std::string>& args, const EnvChanges& env = {}, const std::string& input = "",
                 const ChildLimits& limits = {});

// As RunCli, with standard error on a pseudo-terminal; `err` is what the terminal received (its
// line discipline turns each LF into CR LF). With `output_too` standard output goes to the same
// terminal (and so into `err`).
CliResult RunCliOnTerminal(const std::vector<std::string>& args, bool output_too = false);

// melvaro-cli running as a child process, its standard output and error on one pipe, so a test can
// watch its progress and stop it with a signal. The pipe holds one page: a child that writes more
// than that while nobody reads waits, which keeps a long job from ending before the test acts.
class CliProcess {
 public:
  // `file_size_limit` > 0 sets the child's RLIMIT_FSIZE (with SIGXFSZ at its default action).
  // Standard input is the file `input_path`, or empty.
  explicit CliProcess(const std::vector<std::string>& args, long file_size_limit = 0,
                      const std::string& input_path = "/dev/null");
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads the output until it holds `text`; false when the child ended first or 60 s passed.
  bool WaitForOutput(const std::string& text);
  void Signal(int signal);
  // Reads the rest of the output, waits for the child and gives its exit code (128 + signal).
  int Wait();
  const std::string& Output() const { return output_; }

 private:
  int pid_ = -1;
  int pipe_ = -1;
  int exit_code_ = -1;
  std::string output_;
};

// Splits `text` at LF into lines (no line ends; a final LF gives no extra line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace melvaro::testing
