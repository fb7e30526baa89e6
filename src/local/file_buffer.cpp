/*
 * Loads a regular file into one heap block that later reads reuse. Read sizes the block from
 * fstat, then reads until end of file, with Reserve enlarging it whenever it fills.
 */
#include "local/file_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace melvaro {

void FileBuffer::Reserve(size_t bytes) {
  const size_t wanted = bytes + kPadding;
  if (wanted <= capacity_) return;
  size_t grown = capacity_ + capacity_ / 2;
  size_t capacity = grown > wanted ? grown : wanted;
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

bool FileBuffer::Read(const std::string& path) {
  // Emptied before Reserve runs, so growing for a new file does not copy the previous file's
  // bytes.
  size_ = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // One byte more than the size, so a file that grew is noticed and read on.
  Reserve(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    // A zero-length read returns 0 and would pass for end of file. In a fresh buffer, a 1000-byte
    // file fills 1000 of 1001 bytes, then the spare byte's read returns 0.
    if (capacity_ - kPadding - size_ == 0) Reserve(size_ + size_ / 2 + 4096);
    ssize_t n = read(fd, data_.get() + size_, capacity_ - kPadding - size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      size_ = 0;
      return false;
    }
    if (n == 0) break;
    size_ += static_cast<size_t>(n);
  }
  close(fd);
  std::memset(data_.get() + size_, 0, kPadding);
  return true;
}

void FileBuffer::Release() {
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

}  // namespace melvaro
