#include "local/line_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "local/text_lines.h"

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
    std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
    std::memcpy(bigger.get(), data_.get(), have_);
    data_ = std::move(bigger);
    capacity_ *= 2;
  }
}

}  // namespace melvaro
