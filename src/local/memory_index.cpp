#include "local/memory_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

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
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    IndexBlock& block = files_[i];
    block.name = names[i];
    block.category = CategoryOfIndexFile(names[i]);
    // Size and time first: a file rewritten while it is read then looks changed at the next search.
    StatIndexFile(base + names[i], &block.file_size, &block.modified_ns);
    order[i] = i;
  }
  // Both cores read, the biggest files first so they finish together.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return files_[a].file_size > files_[b].file_size; });
  std::atomic<size_t> next{0};
  auto load = [&] {
    for (size_t n; (n = next++) < order.size();) LoadIndexBlock(base + names[order[n]], &files_[order[n]]);
  };
  if (order.size() > 1 && std::thread::hardware_concurrency() > 1) {
    std::thread helper(load);
    load();
    helper.join();
  } else {
    load();
  }
}

int64_t MemoryIndex::TextBytes() const {
  int64_t total = 0;
  for (const IndexBlock& block : files_) total += static_cast<int64_t>(block.upper_size);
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
