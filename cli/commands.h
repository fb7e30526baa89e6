// The commands of melvaro-cli. Each takes the arguments after its name, prints its help for
// --help, and returns the exit code; a bad command line throws UsageError.
#pragma once

#include <string>
#include <vector>

namespace melvaro::cli {

int RunIndex(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunSearch(const std::vector<std::string>& args);
int RunShow(const std::vector<std::string>& args);
int RunFindId(const std::vector<std::string>& args);
int RunCue(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunLengths(const std::vector<std::string>& args);
int RunIdentify(const std::vector<std::string>& args);

// The work of `index`: builds the M.V.R. index of the database in `folder` with progress on
// standard error and the totals on standard output; returns the exit code. Ctrl+C stops it.
int BuildIndex(const std::string& folder);

}  // namespace melvaro::cli
