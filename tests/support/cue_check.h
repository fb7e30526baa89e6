// Reads a written CUE sheet back with Debian's cuetools (libcue), the way a burner or splitter
// reads it: the sheet must parse, and the track count, performer, title and track titles come
// back as cueprint sees them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace melvaro::testing {

struct CueToolsRun {
  bool ran = false;                      // cuetools is installed and the sheet parsed (both tools exited with 0)
  std::vector<std::string> breakpoints;  // cuebreakpoints: every track start but the first
  std::vector<std::string> printed;      // cueprint: track count, performer, title, track titles
};

namespace cue_check_detail {

inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command and collects its standard output as lines; false when it did not exit
// with 0 or its standard error mentions an error (libcue only warns about the missing FILE line).
inline bool RunTool(const std::string& command, std::vector<std::string>* lines) {
  char err_path[] = "/tmp/melvaro-cue-err-XXXXXX";
  const int fd = mkstemp(err_path);
  if (fd < 0) return false;
  close(fd);
  FILE* pipe = popen((command + " 2>" + Quote(err_path)).c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  std::string err;
  if (FILE* file = fopen(err_path, "r")) {
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) err.append(buffer, n);
    fclose(file);
  }
  unlink(err_path);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines->push_back(out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(err.find("error"), std::string::npos) << err;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && err.find("error") == std::string::npos;
}

}  // namespace cue_check_detail

// True when both tools are on the PATH.
inline bool CueToolsInstalled() {
  return std::system("command -v cuebreakpoints >/dev/null 2>&1 && command -v cueprint >/dev/null 2>&1") == 0;
}

// Reads the sheet at `path` with cuebreakpoints and cueprint; adds a test failure when either
// rejects it. With cuetools missing, returns ran == false and adds nothing (the caller skips).
inline CueToolsRun ReadWithCueTools(const std::string& path) {
  using cue_check_detail::Quote;
  using cue_check_detail::RunTool;
  CueToolsRun run;
  if (!CueToolsInstalled()) return run;
  const bool breaks = RunTool("cuebreakpoints " + Quote(path), &run.breakpoints);
  EXPECT_TRUE(breaks) << "cuebreakpoints rejects " << path;
  const bool print = RunTool("cueprint -d '%N\\n%P\\n%T\\n' -t '%t\\n' " + Quote(path), &run.printed);
  EXPECT_TRUE(print) << "cueprint rejects " << path;
  run.ran = breaks && print;
  return run;
}

}  // namespace melvaro::testing
