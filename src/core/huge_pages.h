// Fresh memory for large lists that are filled once. Where the system gives huge pages on request,
// a 2 MB page costs one page fault instead of 512; on a virtual machine a fault is dear enough for
// that to be a large part of filling such a list.
#pragma once

#include <cstddef>

namespace melvaro {

// Asks the kernel to back the whole 2 MB pages of [start, start + bytes), not yet touched, with
// huge pages. Does nothing where there are none.
void AdviseHugePages(void* start, size_t bytes);

// A block of anonymous memory of its own mapping, zero-filled, with huge pages advised. Throws
// std::bad_alloc when the memory cannot be had.
class AnonymousBlock {
 public:
  explicit AnonymousBlock(size_t bytes);
  ~AnonymousBlock();
  AnonymousBlock(const AnonymousBlock&) = delete;
  AnonymousBlock& operator=(const AnonymousBlock&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t size_;
};

}  // namespace melvaro
