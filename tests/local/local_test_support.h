// Small database folders written by the tests, and a few file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace melvaro::testing {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "melvaro-local-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    EXPECT_NE(made, nullptr);
    path_ = templ;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes `bytes` to the file `relative`, making its folders.
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path full = Path(relative);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }

 private:
  std::string path_;
};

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
  std::string out = "#FILENAME=" + id + eol + "# xmcd" + eol + "#" + eol + "# Disc length: 200 seconds" + eol +
                    "DISCID=" + id + eol;
  for (const std::string& line : title_lines) out += "DTITLE=" + line + eol;
  out += "DYEAR=1999" + eol + "DGENRE=Jazz" + eol + "TTITLE0=One" + eol + "EXTD=" + eol + "PLAYORDER=" + eol;
  return out;
}

}  // namespace melvaro::testing
