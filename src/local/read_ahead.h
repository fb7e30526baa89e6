// Reading a large file in chunks of whole lines while a second thread reads the next blocks: the
// copy out of the page cache and the caller's scan of what came before then run on both cores.
// The text ends at the file's end or at its first NUL byte; CR, LF and CR LF end lines.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace melvaro {

class ReadAheadLineChunks {
 public:
  // Blocks of `block` bytes (at least 1).
  explicit ReadAheadLineChunks(size_t block);
  // Stops the reading thread and waits for it.
  ~ReadAheadLineChunks();
  ReadAheadLineChunks(const ReadAheadLineChunks&) = delete;
  ReadAheadLineChunks& operator=(const ReadAheadLineChunks&) = delete;

  // Opens the plain file `path` and starts reading it; false when it cannot be opened. Once.
  bool Open(const std::string& path);

  // The next chunk of whole lines (the text's last one may end without a line end); it stays valid
  // until the next call. False at the end of the text, with *failed set when a read failed.
  bool Next(std::string_view* chunk, bool* failed);

 private:
  static constexpr int kSlots = 3;
  struct Slot {
    std::unique_ptr<char[]> bytes;  // room for a carried line, then the block
    size_t size = 0;                // bytes of the block read
    bool filled = false;
    bool end = false;    // the text ends in this block
    bool error = false;  // a read failed (size bytes before it are good)
  };

  void ReadLoop();
  void Release();

  const size_t block_;
  const size_t room_;  // bytes kept before each block for the partial line carried into it
  Slot slots_[kSlots];
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  int next_ = 0;   // the slot the caller takes next
  int held_ = -1;  // the slot whose bytes the last chunk points into
  bool ended_ = false;
  std::string carry_;   // the partial last line of what was handed so far
  std::string joined_;  // a carried line longer than the room, with the block after it
};

}  // namespace melvaro
