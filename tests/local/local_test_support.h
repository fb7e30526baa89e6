// Small database folders written by the tests, and a few file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "local/entry_cache.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace melvaro::testing {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TestData(const std::string& relative) { return std::string(MELVARO_TEST_DATA) + "/" + relative; }

// Lines joined with CR LF after each.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A data file record: the start line, a few comment lines, then the keyword lines.
inline std::string Record(const std::string& id, const std::vector<std::string>& title_lines,
                          const std::string& eol = "\r\n") {
  std::string out =
      "#FILENAME=" + id + eol + "# xmcd" + eol + "#" + eol + "# Disc length: 200 seconds" + eol + "DISCID=" + id + eol;
  for (const std::string& line : title_lines) out += "DTITLE=" + line + eol;
  out += "DYEAR=1999" + eol + "DGENRE=Jazz" + eol + "TTITLE0=One" + eol + "EXTD=" + eol + "PLAYORDER=" + eol;
  return out;
}

// For its lifetime, kept starts (of index entries and of data file records) go to a cache folder
// of its own; with Rules() they are kept for files of any age, so the second search of a file reads
// the kept starts instead of walking its lines.
class KeptStartsAtOnce {
 public:
  KeptStartsAtOnce() : env_("XDG_CACHE_HOME", cache_.Path().c_str()) {}
  const std::string& Folder() const { return cache_.Path(); }
  static KeptStartsRules Rules() { return KeptStartsRules{0}; }

 private:
  TempFolder cache_{"cache"};
  ScopedEnv env_;
};

}  // namespace melvaro::testing
