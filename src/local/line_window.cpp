#include "local/line_window.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "core/files.h"
#include "local/text_lines.h"

namespace melvaro {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Under the address checker, the memory past the window is marked as out of bounds, as the end
// of memory from new[] would be.
void MarkOutOfBounds(char* data, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

void MarkInBounds(char* data, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

void LineWindowReader::Unmap::operator()(char* data) const {
  MarkInBounds(data, bytes);
  munmap(data, bytes);
}

// Window memory comes straight from the system. A window of 256 KB or more is laid on whole 2 MB
// units, asking for huge pages: in 4 KB pages, the first read into a fresh 256 KB window takes 64
// page faults, which on some virtual machines cost more than the read itself (about 1 ms a window
// here); a huge page is one fault. Without huge pages the memory is used as it comes.
LineWindowReader::Memory LineWindowReader::AllocateWindow(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const bool huge = bytes >= kHugePage / 8;
  const size_t unit = huge ? kHugePage : page;
  const size_t size = (bytes + unit - 1) / unit * unit;
  const size_t slack = huge ? kHugePage : 0;  // room to align the start
  void* mapped = mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* data = static_cast<char*>(mapped);
  if (huge) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(mapped);
    const size_t head = (kHugePage - at % kHugePage) % kHugePage;
    if (head > 0) munmap(data, head);
    munmap(data + head + size, slack - head);  // head < slack: there is always a tail
    data += head;
    madvise(data, size, MADV_HUGEPAGE);  // a hint: without it the window still works
  }
  MarkOutOfBounds(data + bytes, size - bytes);
  return Memory(data, Unmap{size});
}

LineWindowReader::LineWindowReader(size_t window)
    : window_(window > 0 ? window : 1), data_(AllocateWindow(window_)), capacity_(window_) {}

LineWindowReader::~LineWindowReader() { Close(); }

void LineWindowReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (state_ == Fill::kFull) state_ = Fill::kError;
}

bool LineWindowReader::Open(const std::string& path) { return Open(OpenRegularFile(path)); }

bool LineWindowReader::Open(int fd, int64_t from) {
  Close();
  have_ = 0;
  fd_ = fd;
  if (fd_ >= 0 && lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0 && (errno != ESPIPE || from > 0)) Close();
  state_ = fd_ >= 0 ? Fill::kFull : Fill::kError;
  return fd_ >= 0;
}

bool LineWindowReader::IsRegularFile() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

LineWindowReader::Fill LineWindowReader::Read() {
  if (state_ == Fill::kFull && have_ < capacity_) {
    bool failed = false;
    const size_t got = ReadUpTo(fd_, data_.get() + have_, capacity_ - have_, &failed);
    const void* nul = std::memchr(data_.get() + have_, 0, got);
    if (nul != nullptr) {
      have_ = static_cast<size_t>(static_cast<const char*>(nul) - data_.get());
      state_ = Fill::kEnd;
    } else {
      have_ += got;
      if (failed) {
        state_ = Fill::kError;
      } else if (have_ < capacity_) {
        state_ = Fill::kEnd;
      }
    }
  }
  if (state_ != Fill::kFull) Close();
  return state_;
}

size_t LineWindowReader::LastLineEnd() const { return melvaro::LastLineEnd(Text()); }

void LineWindowReader::Drop(size_t count) {
  std::memmove(data_.get(), data_.get() + count, have_ - count);
  have_ -= count;
  if (have_ == capacity_) {
    Memory bigger = AllocateWindow(capacity_ * 2);
    std::memcpy(bigger.get(), data_.get(), have_);
    data_ = std::move(bigger);
    capacity_ *= 2;
  }
}

}  // namespace melvaro
