// A folder of its own for a test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace melvaro::testing {

class UiTempFolder {
 public:
  UiTempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "melvaro-ui-XXXXXX").string();
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    path_ = templ;
  }
  ~UiTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  UiTempFolder(const UiTempFolder&) = delete;
  UiTempFolder& operator=(const UiTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace melvaro::testing
