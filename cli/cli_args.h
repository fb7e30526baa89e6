// Argument handling shared by the commands of melvaro-cli.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro::cli {

// Exit codes: success (a search without results too), not found or failed, usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A bad command line; what() is the one line to show.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // "--db"
  bool takes_value;
};

// A command's arguments: options (given as "--name value" or "--name=value", anywhere on the line)
// and the other arguments in order. "--" makes every later argument a plain one; "--help" and
// "-h" ask for the command's help.
struct ParsedArgs {
  std::map<std::string, std::string, std::less<>> options;  // flags hold the empty text
  std::vector<std::string> positionals;
  bool help = false;

  bool Has(std::string_view name) const { return options.find(name) != options.end(); }
  const std::string& Value(std::string_view name) const { return options.find(name)->second; }
};

// Throws UsageError for an unknown option, an option without its value, a value given to a flag,
// or an option given twice.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// ParseArgs for a command: prints `usage` and gives nothing when the command's help was asked for.
std::optional<ParsedArgs> ParseCommandArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                                           std::string_view usage);

// Throws UsageError unless the number of plain arguments lies in [min_count, max_count].
void ExpectPositionals(const ParsedArgs& args, size_t min_count, size_t max_count, std::string_view what);

}  // namespace melvaro::cli
