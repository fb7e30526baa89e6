#include "local/line_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"

namespace melvaro {

LineWindowReader::LineWindowReader(size_t window)
    : window_(window > 0 ? window : 1), data_(new char[window_]), capacity_(window_) {}

LineWindowReader::~LineWindowReader() { Close(); }

void LineWindowReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (state_ == Fill::kFull) state_ = Fill::kError;
}

bool LineWindowReader::Open(const std::string& path) { return Open(OpenRegularFile(path)); }

bool LineWindowReader::Open(int fd) {
  Close();
  have_ = 0;
  fd_ = fd;
  if (fd_ >= 0 && lseek(fd_, 0, SEEK_SET) < 0 && errno != ESPIPE) Close();
  state_ = fd_ >= 0 ? Fill::kFull : Fill::kError;
  return fd_ >= 0;
}

bool LineWindowReader::IsRegularFile() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

LineWindowReader::Fill LineWindowReader::Read() {
  while (state_ == Fill::kFull && have_ < capacity_) {
    ssize_t n = read(fd_, data_.get() + have_, capacity_ - have_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      state_ = Fill::kError;
      break;
    }
    if (n == 0) {
      state_ = Fill::kEnd;
      break;
    }
    const void* nul = std::memchr(data_.get() + have_, 0, static_cast<size_t>(n));
    if (nul != nullptr) {
      have_ = static_cast<size_t>(static_cast<const char*>(nul) - data_.get());
      state_ = Fill::kEnd;
      break;
    }
    have_ += static_cast<size_t>(n);
  }
  if (state_ != Fill::kFull) Close();
  return state_;
}

size_t LineWindowReader::LastLineEnd() const {
  for (size_t i = have_; i > 0; --i) {
    const char c = data_[i - 1];
    if (c == '\n' || (c == '\r' && i < have_)) return i;
  }
  return 0;
}

void LineWindowReader::Drop(size_t count) {
  std::memmove(data_.get(), data_.get() + count, have_ - count);
  have_ -= count;
  if (have_ == capacity_) {
    std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
    std::memcpy(bigger.get(), data_.get(), have_);
    data_ = std::move(bigger);
    capacity_ *= 2;
  }
}

}  // namespace melvaro
