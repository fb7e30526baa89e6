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

// Runs melvaro-cli with `args`, standard input read from `input`, in this process's environment
// changed by `env` (LC_ALL is C.UTF-8 unless `env` says otherwise, so numbers read the same
// everywhere). Waits for it to end.
CliResult RunCli(const std::vector<std::string>& args, const EnvChanges& env = {}, const std::string& input = "");

// As RunCli, with standard error on a pseudo-terminal; `err` is what the terminal received (its
// line discipline turns each LF into CR LF).
CliResult RunCliOnTerminal(const std::vector<std::string>& args);

// Splits `text` at LF into lines (no line ends; a final LF gives no extra line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace melvaro::testing
