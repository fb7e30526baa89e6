/*
 * Hands out line chunks from a file offset onward, and supplies the split point and second
 * descriptor for scanning two halves at once.
 */
#include "local/file_halves.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "local/text_lines.h"

namespace melvaro {

// Reading starts one byte early: with `from` 10 and a newline at byte 9, only that byte is skipped
// and the line at 10 is kept.
PartChunks::PartChunks(int fd, int64_t from)
    : reader_(kLineWindowBytes), chunks_(&reader_), skip_line_(from > 0), base_(from > 0 ? from - 1 : 0) {
  open_ = reader_.Open(fd, base_);
}

bool PartChunks::Next(std::string_view* chunk, int64_t* offset, bool* failed) {
  if (!open_) {
    *failed = true;
    return false;
  }
  while (chunks_.Next(chunk, failed)) {
    *offset = base_;
    // Advances by the untrimmed size, so the next offset stays right.
    base_ += static_cast<int64_t>(chunk->size());
    if (skip_line_) {
      skip_line_ = false;
      const size_t start = AfterLineEnd(*chunk, LineEndFrom(*chunk, 0));
      *chunk = chunk->substr(start);
      *offset += static_cast<int64_t>(start);
      if (chunk->empty()) continue;
    }
    return true;
  }
  return false;
}

int64_t HalvesSplitPoint(int64_t size, int64_t min_bytes) { return size >= min_bytes && size >= 2 ? size / 2 : 0; }

// A dup would share its file offset with `fd`; opening through /proc gives a separate one.
int ReopenFile(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int own = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat mine;
  struct stat theirs;
  if (own >= 0 && fstat(own, &mine) == 0 && fstat(fd, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
      mine.st_ino == theirs.st_ino) {
    return own;
  }
  if (own >= 0) close(own);
  return -1;
}

}  // namespace melvaro
