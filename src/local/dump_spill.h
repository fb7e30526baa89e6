// The import's middle: the batches of disc records the reader hands to the writer thread, and the
// spill files the writer spreads them over (one per data file to be). Internal to the dump import.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro {

// One disc record on its way from the reader to a spill file: the disc file's text as read.
struct PendingRecord {
  uint32_t slot;  // category index x 16 + first hex digit of the ID
  uint32_t key;
  char id[8];
  size_t offset;
  size_t length;
};

// The records the reader hands to the writer at once, their texts one after the other.
struct Batch {
  std::string bytes;
  std::vector<PendingRecord> records;
};

// Appends `text` split into lines (CR, LF, CR LF; a final line end adds no line) with CR LF after
// each line.
void AppendCrLfLines(std::string_view text, std::string* out);

// AppendCrLfLines for a record's text, with every "#FILENAME" in it (in any letter case) written
// "# FILENAME": only the start line the import writes may start a record.
void AppendRecordLines(std::string_view text, std::string* out);

// Spill record: key (4 bytes), length (4 bytes), then the record's text in the data-file form.
class SpillWriter {
 public:
  explicit SpillWriter(std::string folder) : folder_(std::move(folder)) {}

  std::string PathOf(uint32_t slot) const { return folder_ + "/" + std::to_string(slot); }

  // Adds one record to its slot's buffer; false when a buffer could not be written out.
  bool Add(const PendingRecord& record, std::string_view text);
  // Writes out what every buffer still holds.
  bool FlushAll();

  const std::string& Error() const { return error_; }

 private:
  // A buffer is written out when it holds this much: with 64 categories of 16 data files, 64 MB
  // in all at most.
  static constexpr size_t kFlushBytes = 64 << 10;

  bool Flush(uint32_t slot);
  bool Fail(const std::string& path, int error);

  std::string folder_;
  std::vector<std::string> buffers_;
  std::string error_;
};

// Hands batches from the reader to the writer thread, a few at most in between.
class BatchQueue {
 public:
  // False when the writer has failed: the reader should stop.
  bool Push(Batch batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kAhead || failed_; });
    if (failed_) return false;
    queue_.push_back(std::move(batch));
    changed_.notify_all();
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  bool Pop(Batch* batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return false;
    *batch = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return true;
  }
  void Fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr size_t kAhead = 3;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  bool failed_ = false;
};

}  // namespace melvaro
