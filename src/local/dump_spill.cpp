#include "local/dump_spill.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/files.h"
#include "local/text_lines.h"

namespace melvaro {

void AppendCrLfLines(std::string_view text, std::string* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = LineEndFrom(text, pos);
    out->append(text.data() + pos, end - pos);
    out->append("\r\n");
    pos = AfterLineEnd(text, end);
  }
}

void AppendRecordLines(std::string_view text, std::string* out) {
  const size_t from = out->size();
  AppendCrLfLines(text, out);
  // A "#FILENAME" inside a record would start a record of its own for every reader of the data
  // file: it is written "# FILENAME", whatever its letter case.
  constexpr std::string_view kMark = "FILENAME";
  for (size_t at = out->find('#', from); at != std::string::npos; at = out->find('#', at + 1)) {
    if (out->size() - at - 1 < kMark.size()) break;
    bool mark = true;
    for (size_t i = 0; i < kMark.size() && mark; ++i) {
      mark = (static_cast<unsigned char>((*out)[at + 1 + i]) & 0xdf) == static_cast<unsigned char>(kMark[i]);
    }
    if (mark) out->insert(at + 1, 1, ' ');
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
  AppendRecordLines(text, &buffer);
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
  if (const int error = WriteWhole(fd, buffer); error != 0) {
    ::close(fd);
    return Fail(path, error);
  }
  if (::close(fd) != 0) return Fail(path, errno);
  // A buffer a huge record made huge is given back: with a thousand data files to be, the
  // buffers kept must stay small.
  if (buffer.capacity() > 2 * kFlushBytes) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
  return true;
}

bool SpillWriter::Fail(const std::string& path, int error) {
  error_ = "Cannot write " + path + ": " + std::strerror(error);
  return false;
}

}  // namespace melvaro
