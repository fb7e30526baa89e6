/*
 * Maps private anonymous memory and advises the kernel to use huge pages for it. AnonymousBlock
 * owns its mapping from constructor to destructor.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace melvaro {

void AdviseHugePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // The start rounds up and the end down, so neighbouring memory is not advised; a range holding
  // no whole 2 MB page is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

// mmap refuses a length of zero.
AnonymousBlock::AnonymousBlock(size_t bytes) : size_(bytes > 0 ? bytes : 1) {
  void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(memory);
  AdviseHugePages(data_, size_);
}

AnonymousBlock::~AnonymousBlock() { munmap(data_, size_); }

}  // namespace melvaro
