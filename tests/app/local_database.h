// Writes a small local FreeDB database (Windows format) with its M.V.R. index for window tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "local/database.h"

namespace melvaro::testing {

struct LocalDisc {
  std::string category;
  std::string disc_id;
  std::string title;        // "artist / album", as the index holds it
  std::string record_text;  // the XMCD text in the data file; empty for an index entry only
};

// One data file "00toff" per category folder and one index file per category.
inline void WriteLocalDatabase(const std::string& folder, const std::vector<LocalDisc>& discs) {
  std::vector<std::string> categories;
  for (const LocalDisc& disc : discs) {
    bool known = false;
    for (const std::string& category : categories) known = known || category == disc.category;
    if (!known) categories.push_back(disc.category);
  }
  for (const std::string& category : categories) {
    std::string data;
    std::string index = IndexHeaderText();
    for (const LocalDisc& disc : discs) {
      if (disc.category != category) continue;
      data += "#FILENAME=" + disc.disc_id + "\r\n" + disc.record_text;
      AppendIndexEntry(&index, disc.disc_id, disc.title);
    }
    const std::string category_folder = folder + "/" + category;
    std::filesystem::create_directories(category_folder);
    WriteFileAtomic(IndexFilePath(folder, category), index);
    WriteFileAtomic(category_folder + "/00toff", data);
  }
}

}  // namespace melvaro::testing
