#include "local/index_block.h"

#include <cstring>
#include <limits>

#include "local/entry_scan.h"
#include "local/text_lines.h"

namespace melvaro {

void BuildIndexBlock(std::string text, IndexBlock* block) {
  size_t cut = TextBeforeNul(text).size();
  if (cut < text.size()) {
    text.resize(cut);
    if (text.capacity() > 2 * cut + 4096) text.shrink_to_fit();
  }
  block->entries.clear();
  block->lower_bits.clear();
  block->incomplete = false;
  block->held = text.size() < std::numeric_limits<uint32_t>::max();
  if (!block->held) {
    block->upper.clear();
    block->upper.shrink_to_fit();
    return;
  }

  ScanEntries(std::string_view(text), &block->entries);  // the text holds no NUL any more
  if (!block->entries.empty() && !EntryLinesAt(text, block->entries.back()).complete) {
    block->entries.pop_back();
    block->incomplete = true;
  }
  block->entries.shrink_to_fit();

  // Upper-case a-z in place, remembering where they were.
  const size_t size = text.size();
  block->lower_bits.assign((size + 63) / 64, 0);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(text.data());
  for (size_t word = 0; word * 64 < size; ++word) {
    const size_t begin = word * 64;
    const size_t end = begin + 64 < size ? begin + 64 : size;
    uint64_t bits = 0;
    for (size_t i = begin; i < end; ++i) {
      const unsigned char c = bytes[i];
      const uint64_t lower = static_cast<unsigned char>(c - 'a') < 26 ? 1 : 0;
      bits |= lower << (i - begin);
      bytes[i] = static_cast<unsigned char>(c - (lower << 5));
    }
    block->lower_bits[word] = bits;
  }
  block->upper = std::move(text);
}

std::string IndexBlock::Original(size_t begin, size_t end) const {
  std::string out(upper, begin, end - begin);
  for (size_t i = begin; i < end; ++i) {
    if ((lower_bits[i / 64] >> (i % 64)) & 1) out[i - begin] = static_cast<char>(out[i - begin] + 32);
  }
  return out;
}

}  // namespace melvaro
