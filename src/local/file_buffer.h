// A reusable read buffer: reads a whole file with as few copies as the system allows and keeps
// the memory for the next file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace melvaro {

class FileBuffer {
 public:
  // Zero bytes kept after the data, so word-at-a-time scans may look a little past the end.
  static constexpr size_t kPadding = 64;

  // Reads the whole file; false (and an empty buffer) when it cannot be opened or read.
  bool Read(const std::string& path);

  std::string_view View() const { return std::string_view(data_.get(), size_); }
  const char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }

  // Gives the memory back.
  void Release();

 private:
  void Reserve(size_t bytes);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace melvaro
