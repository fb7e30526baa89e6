/*
 * Keeps the index files of one folder in memory and tells whether they still stand for what is on
 * disk. Loading lists the folder, records each file's size and time, picks the files that fit a
 * memory budget and reads those, on two threads where it can. A file left out keeps its block,
 * marked as not held, so positions stay in step with the folder's listing. MatchesDisk compares
 * the recorded names, sizes and times with a new listing, without reading index text.
 */
#include "local/memory_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

#include "core/files.h"
#include "core/run_beside.h"
#include "local/database.h"

namespace melvaro {

namespace {

// Leaves both outputs alone when it returns false, so a size preset to -1 goes on marking an entry
// that is not a plain file.
bool StatIndexFile(const std::string& path, int64_t* size, int64_t* modified_ns) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<int64_t>(st.st_size);
  *modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Index files are held in one block with 32-bit offsets.
constexpr int64_t kMaxHeldFileBytes = int64_t{UINT32_MAX};

// How much index text may be held: half the machine's memory.
int64_t MemoryRoom() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return INT64_MAX;
  return static_cast<int64_t>(pages) * page_size / 2;
}

}  // namespace

void MemoryIndex::Clear() {
  folder_.clear();
  std::vector<IndexBlock>().swap(files_);
}

void MemoryIndex::Load(const std::string& folder, bool plain) {
  Clear();
  not_held_.clear();
  folder_ = folder;
  const std::string base = AddSlash(folder);
  std::vector<std::string> names = ListIndexFiles(folder);
  files_.resize(names.size());
  int64_t room = MemoryRoom();
  std::vector<size_t> order;
  for (size_t i = 0; i < names.size(); ++i) {
    IndexBlock& block = files_[i];
    block.name = names[i];
    block.category = CategoryOfIndexFile(names[i]);
    // Size and time first: a file rewritten while it is read then looks changed at the next search.
    // An entry that is not a plain file (file_size stays -1) is not held: the search leaves it out.
    StatIndexFile(base + names[i], &block.file_size, &block.modified_ns);
    // The budget is spent in name order, and a file too big for what is left does not stop later
    // ones. With 4 GiB of room and files of 3, 2 and 1 GiB, the first leaves 1 GiB, the second is
    // passed over and the third just fits.
    block.held = block.file_size >= 0 && block.file_size < kMaxHeldFileBytes && block.file_size <= room;
    if (!block.held) continue;
    room -= std::max<int64_t>(block.file_size, 0);
    order.push_back(i);
  }
  // Both cores read, the biggest files first so they finish together.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return files_[a].file_size > files_[b].file_size; });
  // Each position is drawn once, so no two threads write the same block and the blocks need no
  // lock.
  std::atomic<size_t> next{0};
  auto load = [&] {
    for (size_t n; (n = next++) < order.size();) {
      IndexBlock& block = files_[order[n]];
      try {
        LoadIndexBlock(base + names[order[n]], &block, plain);
      } catch (const std::bad_alloc&) {
        // A fresh block replaces the half-filled one but keeps its name, size and time, so
        // MatchesDisk still accepts it and the next search does not load everything again.
        IndexBlock on_disk;
        on_disk.name = block.name;
        on_disk.category = block.category;
        on_disk.file_size = block.file_size;
        on_disk.modified_ns = block.modified_ns;
        on_disk.held = false;
        block = std::move(on_disk);
      }
    }
  };
  if (order.size() > 1 && std::thread::hardware_concurrency() > 1) {
    RunBeside(load, load);
  } else {
    load();
  }
  for (const IndexBlock& block : files_) {
    if (!block.held && block.file_size >= 0) not_held_.push_back(block.name);
  }
}

std::vector<std::string> MemoryIndex::TakeNotHeld() { return std::exchange(not_held_, {}); }

std::string IndexNotHeldMessage(const std::vector<std::string>& names) {
  if (names.empty()) return std::string();
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return "The M.V.R. Index does not fit in memory (" + list + "): it is searched from disk.";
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
    // A plain file that is none now counts as a change. The other way round, the recorded -1
    // differs from any real size below.
    if (!StatIndexFile(base + names[i], &size, &modified)) {
      if (block.file_size >= 0) return false;
      continue;  // still not a plain file
    }
    if (size != block.file_size || modified != block.modified_ns) return false;
  }
  return true;
}

}  // namespace melvaro
