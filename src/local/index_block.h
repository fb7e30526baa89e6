// One M.V.R. index file as the search holds it in memory, and how it is made from the file's text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// The text of one index file (up to its first NUL byte) kept in one block:
//   Upper()     the bytes with a-z turned into A-Z, so a search tests them without upper-casing;
//   lower_bits  bit i set when byte i was a lower-case a-z, so the original text can be restored;
//   entries     the offset of each entry's ID line ("#..." line followed by an artist and an album
//               line), in file order, as a reader walking the lines finds them;
//   incomplete  the last entry lacks its artist or album line (it counts as examined, never
//               matches, and ends the file).
// Offsets are 32-bit: a file of 4 GiB or more is not held (`held` false) and is searched from disk.
struct IndexBlock {
  std::string name;      // index file name, no folder
  std::string category;  // the name with every ".mvr" removed
  int64_t file_size = -1;
  int64_t modified_ns = 0;
  bool held = true;

  std::unique_ptr<char[]> upper_bytes;  // not zero-filled first: every byte is read into it
  size_t upper_size = 0;
  std::vector<uint64_t> lower_bits;
  std::vector<uint32_t> entries;
  bool incomplete = false;

  // Entries a search examines when it reads the whole file.
  int64_t EntryCount() const { return static_cast<int64_t>(entries.size()) + (incomplete ? 1 : 0); }
  std::string_view Upper() const { return std::string_view(upper_bytes.get(), upper_size); }
  // Appends the bytes [begin, end) with their original letter case to *out.
  void AppendOriginal(size_t begin, size_t end, std::string* out) const;
};

// Reads the index file at `path` into *block (its name and category left as they are): in one
// pass, each piece of the file upper-cased, NUL-checked and scanned for entries as soon as it is
// read. False when the file cannot be opened or read (the block is then empty, or holds what was
// read before a read error); a file of 4 GiB or more is not held. `plain`: no vector
// instructions (for tests).
bool LoadIndexBlock(const std::string& path, IndexBlock* block, bool plain = false);

}  // namespace melvaro
