#include "local/dump_spill.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace melvaro {

void AppendCrLfLines(std::string_view text, std::string* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    out->append(text.data() + pos, end - pos);
    out->append("\r\n");
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
}

bool SpillWriter::Add(const PendingRecord& record, std::string_view text) {
  if (record.slot >= buffers_.size()) buffers_.resize(record.slot + 1);
  std::string& buffer = buffers_[record.slot];
  size_t header_at = buffer.size();
  buffer.append(8, '\0');
  buffer.append("#FILENAME=");
  buffer.append(record.id, 8);
  buffer.append("\r\n");
  AppendCrLfLines(text, &buffer);
  uint32_t length = static_cast<uint32_t>(buffer.size() - header_at - 8);
  std::memcpy(&buffer[header_at], &record.key, 4);
  std::memcpy(&buffer[header_at + 4], &length, 4);
  return buffer.size() < kFlushBytes || Flush(record.slot);
}

bool SpillWriter::FlushAll() {
  for (uint32_t slot = 0; slot < buffers_.size(); ++slot) {
    if (!Flush(slot)) return false;
  }
  return true;
}

bool SpillWriter::Flush(uint32_t slot) {
  std::string& buffer = buffers_[slot];
  if (buffer.empty()) return true;
  std::string path = PathOf(slot);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(path, errno);
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Fail(path, error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Fail(path, errno);
  buffer.clear();
  return true;
}

bool SpillWriter::Fail(const std::string& path, int error) {
  error_ = "Cannot write " + path + ": " + std::strerror(error);
  return false;
}

}  // namespace melvaro
