#include "local/memory_index.h"

#include <sys/stat.h>

#include "core/files.h"
#include "local/database.h"

namespace melvaro {

namespace {

bool StatIndexFile(const std::string& path, int64_t* size, int64_t* modified_ns) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<int64_t>(st.st_size);
  *modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

void MemoryIndex::Clear() {
  folder_.clear();
  std::vector<IndexBlock>().swap(files_);
}

void MemoryIndex::Load(const std::string& folder) {
  Clear();
  folder_ = folder;
  const std::string base = AddSlash(folder);
  std::vector<std::string> names = ListIndexFiles(folder);
  files_.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    IndexBlock& block = files_[i];
    block.name = names[i];
    block.category = CategoryOfIndexFile(names[i]);
    const std::string path = base + names[i];
    // Size and time first: a file rewritten while it is read then looks changed at the next search.
    StatIndexFile(path, &block.file_size, &block.modified_ns);
    std::string text;
    ReadWholeFile(path, &text);
    BuildIndexBlock(std::move(text), &block);
  }
}

int64_t MemoryIndex::TextBytes() const {
  int64_t total = 0;
  for (const IndexBlock& block : files_) total += static_cast<int64_t>(block.upper.size());
  return total;
}

bool MemoryIndex::MatchesDisk(const std::string& folder) const {
  if (folder != folder_) return false;
  std::vector<std::string> names = ListIndexFiles(folder);
  if (names.size() != files_.size()) return false;
  const std::string base = AddSlash(folder);
  for (size_t i = 0; i < names.size(); ++i) {
    const IndexBlock& block = files_[i];
    if (names[i] != block.name) return false;
    int64_t size = -1;
    int64_t modified = 0;
    if (!StatIndexFile(base + names[i], &size, &modified)) return false;
    if (size != block.file_size || modified != block.modified_ns) return false;
  }
  return true;
}

}  // namespace melvaro
