// Passing over a large file in two halves at once, one on each core: each half is read and scanned
// by the same thread, so its bytes stay in that core's cache. A line belongs to the half it starts
// in.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string_view>

#include "core/run_beside.h"
#include "local/line_window.h"

namespace melvaro {

inline constexpr int64_t kNoStop = std::numeric_limits<int64_t>::max();

// The chunks of whole lines of the text of an open file that start at or after `from`: the line
// that holds the byte before `from` belongs to the text before and is left out. The text ends at
// the file's end or at its first NUL byte.
class PartChunks {
 public:
  // Takes `fd` over (closing it when done).
  PartChunks(int fd, int64_t from);

  // The next chunk and the file offset of its first byte; false at the end of the text, with
  // *failed set when a read failed.
  bool Next(std::string_view* chunk, int64_t* offset, bool* failed);
  // The file offset just after the last chunk handed out.
  int64_t End() const { return base_; }

 private:
  LineWindowReader reader_;
  LineChunks chunks_;
  bool open_;
  bool skip_line_;
  int64_t base_;
};

// Files smaller than this are passed over whole: a second thread would cost more than it saves.
inline constexpr int64_t kSplitFileBytes = int64_t{8} << 20;

// Where a file of `size` bytes is split, or 0 when it is passed over whole: files of at least
// `min_bytes` (and 2 bytes) are split (kSplitFileBytes in normal use; tests take any size).
int64_t HalvesSplitPoint(int64_t size, int64_t min_bytes);

// A descriptor of its own (its own file offset) for the file open as `fd`; -1 when none.
int ReopenFile(int fd);

// Calls part(fd, from, stop) for the lines starting in [from, stop) of the file open as `fd`, whose
// size is `size`: once for the whole file, or, from `min_bytes` on (HalvesSplitPoint), for the
// two halves at once, the second on a thread of
// its own (one after the other when no thread can be had). Each call gets a descriptor of its own
// to take over (the caller keeps `fd`). Returns the split point, or 0 when the file was passed over
// whole. An exception from a part reaches the caller once both have ended.
template <typename Part>
int64_t InHalves(int fd, int64_t size, int64_t min_bytes, Part part) {
  const int64_t mid = HalvesSplitPoint(size, min_bytes);
  const int second = mid > 0 ? ReopenFile(fd) : -1;
  if (second < 0) {
    part(dup(fd), 0, kNoStop);
    return 0;
  }
  bool second_taken = false;
  try {
    RunBeside([&] { part(dup(fd), 0, mid); },
              [&] {
                second_taken = true;
                part(second, mid, kNoStop);
              });
  } catch (...) {
    if (!second_taken) close(second);
    throw;
  }
  return mid;
}

}  // namespace melvaro
