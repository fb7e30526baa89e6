// A fresh folder under the temporary folder for one test, removed with everything in it at the end
// (folders a test made read-only included).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace melvaro::testing {

class TempFolder {
 public:
  // The folder's name starts with "melvaro-" + `purpose`. Throws when no folder can be made.
  explicit TempFolder(const std::string& purpose = "test") {
    std::string templ = (std::filesystem::temp_directory_path() / ("melvaro-" + purpose + "-XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = templ;
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end; it.increment(ignored)) {
      if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    ignored.clear();
    fs::remove_all(path_, ignored);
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

}  // namespace melvaro::testing
