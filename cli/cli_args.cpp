/*
 * Sorts a command's arguments into options and plain ones in a single left-to-right pass, throwing
 * UsageError at the first that breaks a rule. The count of plain arguments is checked separately,
 * by ExpectPositionals, so a request for help succeeds even when required arguments are absent.
 */
#include "cli_args.h"

#include "cli_output.h"

namespace melvaro::cli {

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  ParsedArgs parsed;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument is plain, but "-5" counts as an option unless "--" came
    // earlier.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad option later on the line still throws instead of showing the
      // help.
      parsed.help = true;
      continue;
    }
    // Only the first "=" splits: "--db=a=b" gives "--db" and "a=b". Without one, substr takes the
    // whole argument.
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    const OptionSpec* option = nullptr;
    for (const OptionSpec& s : specs) {
      if (s.name == name) option = &s;
    }
    if (option == nullptr) throw UsageError("unknown option '" + name + "'");
    if (parsed.Has(name)) throw UsageError("option '" + name + "' given twice");
    std::string value;
    if (option->takes_value) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is the value whatever it looks like, even "--"; advancing i keeps it
        // from being parsed again.
        value = args[++i];
      } else {
        throw UsageError("option '" + name + "' needs a value");
      }
    } else if (eq != std::string::npos) {
      throw UsageError("option '" + name + "' takes no value");
    }
    parsed.options.emplace(std::move(name), std::move(value));
  }
  return parsed;
}

std::optional<ParsedArgs> ParseCommandArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                                           std::string_view usage) {
  ParsedArgs parsed = ParseArgs(args, specs);
  if (!parsed.help) return parsed;
  WriteOut(usage);
  return std::nullopt;
}

void ExpectPositionals(const ParsedArgs& args, size_t min_count, size_t max_count, std::string_view what) {
  size_t n = args.positionals.size();
  if (n < min_count) throw UsageError("missing " + std::string(what));
  // The index is valid because n exceeds max_count; it names the first surplus argument.
  if (n > max_count) throw UsageError("unexpected argument '" + args.positionals[max_count] + "'");
}

}  // namespace melvaro::cli
