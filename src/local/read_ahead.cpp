/*
 * Hands out a file's text as chunks of whole lines while a second thread reads the blocks that
 * follow. The two share a ring of slots: the reader fills an empty one, Next takes it, and the
 * filled flag, changed under the mutex, says whose turn it is. A chunk points into a slot or into
 * joined_, so it holds only until the following call of Next.
 */
#include "local/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "local/text_lines.h"

namespace melvaro {

ReadAheadLineChunks::ReadAheadLineChunks(size_t block) : block_(block > 0 ? block : 1), room_(block_) {
  for (Slot& slot : slots_) slot.bytes.reset(new char[room_ + block_]);
}

ReadAheadLineChunks::~ReadAheadLineChunks() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The thread has to end before the file is closed, as it may still be reading from it.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool ReadAheadLineChunks::Open(const std::string& path) {
  fd_ = OpenRegularFile(path);
  if (fd_ < 0) return false;
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void ReadAheadLineChunks::ReadLoop() {
  for (int k = 0;; k = (k + 1) % kSlots) {
    Slot& slot = slots_[k];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !slot.filled; });
      if (stop_) return;
    }
    bool error = false;
    const size_t size = ReadUpTo(fd_, slot.bytes.get() + room_, block_, &error);
    // A short read without an error marks the end. A file of exactly two blocks therefore ends
    // with a third, empty slot.
    const bool end = !error && size < block_;
    {
      std::lock_guard lock(mutex_);
      slot.size = size;
      slot.end = end;
      slot.error = error;
      slot.filled = true;
    }
    changed_.notify_all();
    if (end || error) return;
  }
}

void ReadAheadLineChunks::Release() {
  if (held_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    slots_[held_].filled = false;
  }
  changed_.notify_all();
  held_ = -1;
}

bool ReadAheadLineChunks::Next(std::string_view* chunk, bool* failed) {
  Release();
  while (!ended_ && fd_ >= 0) {
    Slot& slot = slots_[next_];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return slot.filled; });
    }
    held_ = next_;
    next_ = (next_ + 1) % kSlots;
    if (slot.error) {
      // What was read before the error is dropped, along with any carried partial line.
      ended_ = true;
      *failed = true;
      break;
    }
    // The NUL check is the scanning side's: the reading side's copy is the longer of the two.
    if (const void* nul = std::memchr(slot.bytes.get() + room_, 0, slot.size); nul != nullptr) {
      slot.size = static_cast<size_t>(static_cast<const char*>(nul) - (slot.bytes.get() + room_));
      slot.end = true;
    }
    // The carried partial line goes in front of the block, in the room kept for it.
    std::string_view text;
    if (carry_.size() <= room_) {
      // With blocks of 4 bytes, a carried "c" is copied just before "def\n" and gives "cdef\n"
      // without moving the block. A carry longer than a block goes through joined_ instead.
      char* start = slot.bytes.get() + room_ - carry_.size();
      std::memcpy(start, carry_.data(), carry_.size());
      text = std::string_view(start, carry_.size() + slot.size);
    } else {
      joined_ = carry_;
      joined_.append(slot.bytes.get() + room_, slot.size);
      text = joined_;
    }
    const size_t limit = slot.end ? text.size() : LastLineEnd(text);
    ended_ = slot.end;
    if (limit == 0) {  // no line ends here: all of it is carried on
      if (text.data() != joined_.data()) {
        // Copied before Release, since the reader may overwrite the slot after it.
        carry_.assign(text);
      } else {
        carry_.swap(joined_);
      }
      Release();
      if (ended_) break;
      continue;
    }
    carry_.assign(text.substr(limit));
    *chunk = text.substr(0, limit);
    return true;
  }
  Release();
  return false;
}

}  // namespace melvaro
