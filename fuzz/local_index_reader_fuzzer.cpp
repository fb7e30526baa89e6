// The index reader and search over arbitrary index file bytes: the held block and the search from
// disk must agree with each other and with a plain walk over the lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/text.h"
#include "local/index_block.h"
#include "local/local_search.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string templ = melvaro::GetTempFolder() + "melvaro-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return templ;
  }();
  return folder;
}

// Entries a plain line walk finds (complete or not) and the matches of `word` in artist + album.
void PlainWalk(const std::string& bytes, const std::string& word, int32_t* scanned, size_t* matches) {
  std::vector<std::string> lines = melvaro::SplitTextLines(bytes);
  *scanned = 0;
  *matches = 0;
  size_t p = 0;
  while (p < lines.size()) {
    if (lines[p].empty() || lines[p][0] != '#') {
      ++p;
      continue;
    }
    ++*scanned;
    if (p + 2 >= lines.size()) break;
    std::string text = melvaro::UpperAscii(lines[p + 1] + " " + lines[p + 2]);
    if (text.find(word) != std::string::npos) ++*matches;
    p += 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: length of the query word taken from the end of the input.
  size_t word_size = data[0] % 8;
  if (word_size + 1 > size) word_size = size - 1;
  std::string word(reinterpret_cast<const char*>(data + size - word_size), word_size);
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1 - word_size);
  // ASCII words without blanks, so the plain walk's upper-casing is the search's.
  for (char& c : word) {
    c = static_cast<char>(c & 0x7f);
    if (static_cast<unsigned char>(c) <= 32 || c == 127) c = 'A';
  }
  word = melvaro::UpperAscii(word);

  const std::string path = Folder() + "/x.mvr";
  if (!melvaro::WriteFileAtomic(path, bytes)) std::abort();
  melvaro::IndexBlock block;
  if (!melvaro::LoadIndexBlock(path, &block)) std::abort();
  const std::string_view upper = block.Upper();
  for (uint32_t offset : block.entries) {
    if (offset >= upper.size() || upper[offset] != '#') std::abort();
  }
  std::string original;
  block.AppendOriginal(0, upper.size(), &original);
  if (original != bytes.substr(0, upper.size())) std::abort();

  int32_t plain_scanned;
  size_t plain_matches;
  PlainWalk(bytes, word, &plain_scanned, &plain_matches);
  for (bool in_memory : {false, true}) {
    melvaro::LocalSearchSettings settings;
    settings.IsLocalSearchLimited = false;
    settings.IndexInMemory = in_memory;
    // The plain walk compares bytes: accents count. From disk in small windows too, so entries
    // straddle the window ends.
    settings.Options.exact_accents = true;
    settings.Options.window_bytes = 1 + size % 61;
    melvaro::MemoryIndex memory;
    melvaro::TArrayFreeDBrecord results;
    int32_t scanned = -1;
    melvaro::SearchLocalIndex(Folder(), word, true, true, settings, memory, &results, &scanned);
    if (scanned != plain_scanned || results.size() != plain_matches) std::abort();
  }
  return 0;
}
