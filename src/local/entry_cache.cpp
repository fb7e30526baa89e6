/*
 * Keeps the entry start offsets of an index file in a cache file and reads them back while the
 * index file is unchanged. Open compares the cached header with the file's present status, and
 * Take then serves ascending windows from a buffer that Refill tops up and checks.
 * KeepWrittenEntryStarts and Keep store a list, both through WriteKeptStarts. Open also sets the
 * cache path that Keep writes to, so it comes before Keep even when it finds no list. Damage found
 * while reading removes the list and clears that path.
 */
#include "local/entry_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "core/files.h"
#include "core/program_places.h"

namespace melvaro {

namespace {

constexpr int64_t kNanosecond = 1'000'000'000;

// A kept list: this header, then `count` starts as 32-bit numbers, both in this machine's byte
// order (the list never leaves it).
struct Header {
  // Every field takes 8 bytes, so the struct has no padding and its 72 bytes can be written and
  // read back as they are.
  char magic[8];
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_s;
  int64_t modified_ns;
  int64_t changed_s;
  int64_t changed_ns;
  uint64_t count;
};
constexpr char kMagic[8] = {'M', 'V', 'R', 'S', 'T', 'A', 'R', 'T'};
constexpr size_t kBufferStarts = size_t{16} << 10;

Header HeaderFor(const struct stat& file, uint64_t count) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.device = file.st_dev;
  header.inode = file.st_ino;
  header.size = static_cast<uint64_t>(file.st_size);
  header.modified_s = file.st_mtim.tv_sec;
  header.modified_ns = file.st_mtim.tv_nsec;
  header.changed_s = file.st_ctim.tv_sec;
  header.changed_ns = file.st_ctim.tv_nsec;
  header.count = count;
  return header;
}

// The count is left out, since it describes the list and not the file; callers that only compare
// states can pass 0 for it.
bool SameState(const Header& a, const Header& b) {
  return std::memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.modified_s == b.modified_s && a.modified_ns == b.modified_ns &&
         a.changed_s == b.changed_s && a.changed_ns == b.changed_ns;
}

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * kNanosecond + t.tv_nsec; }

}  // namespace

std::string KeptStartsFile(std::string_view kind, const std::string& path) {
  const std::string folder = UserCacheFolder();
  if (folder.empty()) return std::string();
  // Resolving the name first gives a file reached through a symbolic link the same list as its
  // real name. Two names with the same hash would share a list file, but the device and inode in
  // the header tell them apart.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return std::string();
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* c = resolved.get(); *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.starts", static_cast<unsigned long long>(hash));
  return folder + "/" + std::string(kind) + "/" + name;
}

bool MayKeepStartsOf(const std::string& path, const struct stat& file, const KeptStartsRules& rules) {
  struct stat now_file;
  if (stat(path.c_str(), &now_file) != 0 || !SameState(HeaderFor(now_file, 0), HeaderFor(file, 0))) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t last_change = std::max(Nanoseconds(file.st_mtim), Nanoseconds(file.st_ctim));
  // A file time ahead of the clock makes the difference negative, so such a file does not count as
  // settled under a settling time of 0 or more.
  return Nanoseconds(now) - last_change >= rules.settle_nanoseconds;
}

bool WriteKeptStarts(const std::string& cache_file, std::string_view header, std::string_view body) {
  if (cache_file.empty() || !MakeFolders(cache_file.substr(0, cache_file.rfind('/')))) return false;
  std::string temp;
  // The temporary file lies in the same folder as its target, so the rename stays within one file
  // system and replaces the old list in one step.
  const int fd = CreateUniqueFile(cache_file + ".", 0600, &temp);
  if (fd < 0) return false;
  // The result is held rather than acted on, so that the descriptor is closed after a failed write
  // too.
  const bool written = WriteWhole(fd, header) == 0 && WriteWhole(fd, body) == 0;
  // A list cut short by a crash is told by its size and never read; no flush to disk is needed.
  if (close(fd) != 0 || !written || rename(temp.c_str(), cache_file.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool KeptEntryStarts::Open(const std::string& path, const struct stat& file) {
  Close();
  pos_ = have_ = 0;
  read_ = 0;
  damaged_ = false;
  cache_path_ = KeptStartsFile("entries", path);
  if (cache_path_.empty()) return false;
  struct stat kept;
  fd_ = OpenRegularFile(cache_path_, nullptr, &kept);
  if (fd_ < 0) return false;
  Header header;
  // The order matters: the fields are looked at only after a full header was read, and the count
  // is bounded before it is multiplied, so the product cannot overflow. The size must match
  // exactly: 3 starts need 72 + 12 = 84 bytes.
  const bool ok = ReadUpTo(fd_, reinterpret_cast<char*>(&header), sizeof header) == sizeof header &&
                  SameState(header, HeaderFor(file, 0)) && header.count <= (uint64_t{1} << 32) &&
                  static_cast<uint64_t>(kept.st_size) == sizeof header + header.count * sizeof(uint32_t);
  if (!ok) {
    Close();
    return false;
  }
  file_size_ = header.size;
  count_ = header.count;
  if (buffer_.empty()) buffer_.resize(kBufferStarts);
  return true;
}

// False means either that the list is used up or that it is damaged; Take tells the two apart by
// damaged_.
bool KeptEntryStarts::Refill() {
  if (fd_ < 0 || read_ == count_) return false;
  // Keep the starts not yet passed; a window that holds more than the buffer doubles it.
  std::memmove(buffer_.data(), buffer_.data() + pos_, (have_ - pos_) * sizeof(uint32_t));
  have_ -= pos_;
  pos_ = 0;
  if (have_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  // At least 1 here, as starts remain unread and the buffer has room after the doubling; fresh[0]
  // and fresh[want - 1] below rely on it.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - have_, count_ - read_));
  // Taken after the resize, which may move the buffer's storage.
  uint32_t* fresh = buffer_.data() + have_;
  if (ReadUpTo(fd_, reinterpret_cast<char*>(fresh), want * sizeof(uint32_t)) != want * sizeof(uint32_t)) {
    damaged_ = true;
    return false;
  }
  // Every start lies in the file and follows the one before (a loop without branches, for speed).
  bool bad = read_ > 0 && fresh[0] <= last_;
  for (size_t i = 0; i < want; ++i) bad |= fresh[i] >= file_size_;
  for (size_t i = 1; i < want; ++i) bad |= fresh[i] <= fresh[i - 1];
  if (bad) {
    damaged_ = true;
    return false;
  }
  // Lets the next piece be checked against this one, so the ascending order holds across reads as
  // well as within them.
  last_ = fresh[want - 1];
  have_ += want;
  read_ += want;
  return true;
}

bool KeptEntryStarts::Take(size_t from, size_t to, std::span<const uint32_t>* starts) {
  if (fd_ < 0) return false;
  // Pass the starts before `from`, then read on until a start at or after `to` (or the list's end)
  // is held.
  for (;;) {
    // Searched again after each Refill, which shifts the held starts to the front and may add more
    // that lie before `from`. pos_ only moves forward between refills, which is why `from` may not
    // go down from call to call. With 10, 40, 90, 200 held, Take(40, 100) stops at 40 and needs no
    // read, as 200 is past the window; the result is 40 and 90.
    pos_ = static_cast<size_t>(std::lower_bound(buffer_.data() + pos_, buffer_.data() + have_, from) - buffer_.data());
    if ((have_ > 0 && buffer_[have_ - 1] >= to) || !Refill()) break;
  }
  if (damaged_) {
    Discard();
    return false;
  }
  const uint32_t* first = buffer_.data() + pos_;
  const uint32_t* held_end = buffer_.data() + have_;
  *starts = std::span<const uint32_t>(first, std::lower_bound(first, held_end, to));
  return true;
}

void KeptEntryStarts::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void KeptEntryStarts::Discard() {
  Close();
  if (!cache_path_.empty()) unlink(cache_path_.c_str());
  // With the path empty, Keep does nothing until another Open sets it.
  cache_path_.clear();
}

bool KeepWrittenEntryStarts(const std::string& path, const struct stat& written, std::span<const uint32_t> starts,
                            const KeptStartsRules& rules) {
  struct stat now_file;
  // The change time is not compared, because putting the file in place by a rename can move it.
  if (stat(path.c_str(), &now_file) != 0 || now_file.st_dev != written.st_dev || now_file.st_ino != written.st_ino ||
      now_file.st_size != written.st_size || Nanoseconds(now_file.st_mtim) != Nanoseconds(written.st_mtim) ||
      static_cast<uint64_t>(now_file.st_size) > UINT32_MAX) {
    return false;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t modified = Nanoseconds(now_file.st_mtim);
  const int64_t changed = Nanoseconds(now_file.st_ctim);
  const bool settled = Nanoseconds(now) - std::max(modified, changed) >= rules.settle_nanoseconds;
  // Example with the two-second rule: last written at 10 s and renamed at 13 s, the file passes at
  // once, without waiting until 15 s.
  const bool put_in_place_later = changed - modified >= rules.settle_nanoseconds;
  if (!settled && !put_in_place_later) return false;
  const std::string cache_file = KeptStartsFile("entries", path);
  // Built from the status just read, not from `written`, so that it holds the change time a later
  // Open will find.
  const Header header = HeaderFor(now_file, starts.size());
  return WriteKeptStarts(
      cache_file, std::string_view(reinterpret_cast<const char*>(&header), sizeof header),
      std::string_view(reinterpret_cast<const char*>(starts.data()), starts.size() * sizeof(uint32_t)));
}

void KeptEntryStarts::Keep(const std::string& path, const struct stat& file, std::span<const uint32_t> starts,
                           const KeptStartsRules& rules) {
  // Offsets are stored in 32 bits, hence the limit on the file's size.
  if (cache_path_.empty() || static_cast<uint64_t>(file.st_size) > UINT32_MAX) return;
  if (!MayKeepStartsOf(path, file, rules)) return;
  const Header header = HeaderFor(file, starts.size());
  WriteKeptStarts(cache_path_, std::string_view(reinterpret_cast<const char*>(&header), sizeof header),
                  std::string_view(reinterpret_cast<const char*>(starts.data()), starts.size() * sizeof(uint32_t)));
}

}  // namespace melvaro
