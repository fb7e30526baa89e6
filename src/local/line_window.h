// Reading a file in windows of whole lines, through one buffer that stays in the processor's cache.
// The text ends at the file's end or at its first NUL byte; CR, LF and CR LF end lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace melvaro {

// The window size the local readers use unless a test asks for another.
inline constexpr size_t kLineWindowBytes = size_t{256} << 10;

class LineWindowReader {
 public:
  enum class Fill {
    kFull,   // the window is full and the text goes on after it
    kEnd,    // Text() holds everything left of the text
    kError,  // a read failed; Text() holds what was read before (the caller decides what it is worth)
  };

  // `window` bytes to begin with (at least 1); the buffer doubles whenever a kept part fills it.
  explicit LineWindowReader(size_t window);
  ~LineWindowReader();
  LineWindowReader(const LineWindowReader&) = delete;
  LineWindowReader& operator=(const LineWindowReader&) = delete;

  // Starts reading `path` from its beginning (closing any file read before; the buffer is kept).
  // False when the file cannot be opened.
  bool Open(const std::string& path);
  // The same for a file already open as `fd`, which the reader then owns and closes; reading starts
  // at offset `from`. False (and `fd` closed) when `fd` is not open or cannot be positioned.
  bool Open(int fd, int64_t from = 0);
  // True when the opened file is a plain file.
  bool IsRegularFile() const;
  // Closes the file early (Read then returns kError); the buffer is kept for the next Open.
  void Close();
  size_t Window() const { return window_; }

  // Reads on until the buffer is full or the text ends. Once kEnd or kError was returned, every
  // later call returns it again without reading.
  Fill Read();
  // The bytes held, from the first one not dropped.
  std::string_view Text() const { return std::string_view(data_.get(), have_); }
  // Offset just after the last whole line held: after the last LF, or after the last CR that is
  // not the last byte held (a LF may follow it); 0 when no line end is held.
  size_t LastLineEnd() const;
  // Drops the first `count` bytes held, keeping the rest for the next Read. When the kept bytes
  // still fill the buffer (one line or record longer than it), the buffer doubles.
  void Drop(size_t count);

 private:
  // Frees memory taken with AllocateWindow.
  struct Unmap {
    size_t bytes;
    void operator()(char* data) const;
  };
  using Memory = std::unique_ptr<char, Unmap>;
  static Memory AllocateWindow(size_t bytes);

  size_t window_;
  Memory data_;
  size_t capacity_;
  size_t have_ = 0;
  int fd_ = -1;
  Fill state_ = Fill::kFull;
};

// Hands out the text of a LineWindowReader in chunks of whole lines (the last chunk may end
// without a line end).
class LineChunks {
 public:
  explicit LineChunks(LineWindowReader* reader) : reader_(reader) {}

  // False at the end of the text; *failed tells a read error from the end.
  bool Next(std::string_view* chunk, bool* failed) {
    reader_->Drop(handed_);
    handed_ = 0;
    for (;;) {
      const LineWindowReader::Fill fill = reader_->Read();
      if (fill == LineWindowReader::Fill::kError) {
        *failed = true;
        return false;
      }
      const bool end = fill == LineWindowReader::Fill::kEnd;
      const size_t limit = end ? reader_->Text().size() : reader_->LastLineEnd();
      if (limit > 0) {
        handed_ = limit;
        *chunk = reader_->Text().substr(0, limit);
        return true;
      }
      if (end) return false;
      reader_->Drop(0);  // one line longer than the window: it grows
    }
  }

 private:
  LineWindowReader* reader_;
  size_t handed_ = 0;
};

}  // namespace melvaro
