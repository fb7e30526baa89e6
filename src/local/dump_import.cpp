#include "local/dump_import.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/timing.h"
#include "local/database.h"
#include "records/disc_info.h"

namespace melvaro {
namespace {

constexpr int kFilesPerCategory = 16;
// More categories than this in one source are not a FreeDB dump (it has eleven).
constexpr size_t kMaxCategories = 64;
// A spill buffer is written out when it holds this much.
constexpr size_t kSpillFlushBytes = 256 << 10;
// The reader hands records to the writer in batches of about this size.
constexpr size_t kBatchBytes = 4 << 20;
constexpr size_t kBatchesAhead = 3;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

std::string SystemReason(int error) { return std::strerror(error); }

uint32_t DiscKey(std::string_view id) {
  uint32_t key = 0;
  for (char c : id) key = key * 16 + static_cast<uint32_t>(HexDigitValue(c));
  return key;
}

// "00to0f" ... "f0toff".
std::string DataFileName(int k) {
  const char digit = "0123456789abcdef"[k];
  return std::string{digit, '0', 't', 'o', digit, 'f'};
}

bool UsableCategory(std::string_view name) { return IsPlainCategoryName(name) && name.front() != '.'; }

// One disc record on its way from the reader to a spill file: the disc file's text as read.
struct PendingRecord {
  uint32_t slot;  // category index x 16 + first hex digit of the ID
  uint32_t key;
  char id[8];
  size_t offset;
  size_t length;
};

struct Batch {
  std::string bytes;
  std::vector<PendingRecord> records;
};

// Appends `text` split into lines (CR, LF, CR LF; a final line end adds no line) with CR LF after
// each line.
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

// Spill record: key (4 bytes), length (4 bytes), then the record's text in the data-file form.
class SpillWriter {
 public:
  explicit SpillWriter(std::string folder) : folder_(std::move(folder)) {}

  std::string PathOf(uint32_t slot) const { return folder_ + "/" + std::to_string(slot); }

  bool Add(const PendingRecord& record, std::string_view text) {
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
    return buffer.size() < kSpillFlushBytes || Flush(record.slot);
  }

  bool FlushAll() {
    for (uint32_t slot = 0; slot < buffers_.size(); ++slot) {
      if (!Flush(slot)) return false;
    }
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  bool Flush(uint32_t slot) {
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

  bool Fail(const std::string& path, int error) {
    error_ = "Cannot write " + path + ": " + SystemReason(error);
    return false;
  }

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
    changed_.wait(lock, [&] { return queue_.size() < kBatchesAhead || failed_; });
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  bool failed_ = false;
};

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Splits an entry name into its parts; a leading "./" and a trailing "/" are dropped.
std::vector<std::string_view> NameParts(std::string_view name) {
  while (name.size() >= 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string_view::npos) slash = name.size();
    if (slash > pos) parts.push_back(name.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

// The whole import run; one per DumpImporter::Run.
class ImportRun {
 public:
  ImportRun(DumpImporter& owner, DumpImportProgress& progress, const DumpImporter::ProgressCallback& callback)
      : owner_(owner), progress_(progress), callback_(callback) {}

  DumpImportResult Run(const std::string& source, std::string dbdir, const DumpImportOptions& options);
  const std::string& Error() const { return error_; }

 private:
  // What an entry is, from its name and type, before its bytes are read: a category folder (not
  // counted), a disc file to read (its spill slot and ID set), or one to skip (the reason set).
  enum class Verdict { kFolder, kDisc, kSkip };
  Verdict Classify(std::string_view name, bool is_folder, bool is_plain_file, DumpSkip* skip, uint32_t* slot,
                   char id[8]);

  bool ReadArchive(const std::string& path, bool external_bzip2);
  bool ReadFolder(const std::string& path);
  bool ReadExistingDatabase(const std::string& dbdir);
  // Takes one disc file's text; false when the import must stop.
  bool Offer(std::string_view name, uint32_t slot, const char id[8], std::string_view text, bool from_source);
  bool SendBatch();
  bool WriteDataFiles(const std::string& staging);
  bool WriteDataFile(const std::string& staging, size_t category, int k, std::string* error);
  void Report(bool force);
  bool Stopped();

  DumpImporter& owner_;
  DumpImportProgress& progress_;
  const DumpImporter::ProgressCallback& callback_;
  std::string error_;
  std::string spill_folder_;
  std::vector<std::string> categories_;
  std::map<std::string, uint32_t, std::less<>> category_index_;
  Batch batch_;
  BatchQueue queue_;
  std::unique_ptr<SpillWriter> spill_;
  std::chrono::steady_clock::time_point last_report_{};
  std::mutex progress_mutex_;
};

ImportRun::Verdict ImportRun::Classify(std::string_view name, bool is_folder, bool is_plain_file, DumpSkip* skip,
                                       uint32_t* slot, char id[8]) {
  std::vector<std::string_view> parts = NameParts(name);
  bool unsafe = name.empty() || name.front() == '/';
  for (std::string_view part : parts) unsafe = unsafe || part == "..";
  if (unsafe) {
    *skip = DumpSkip::kUnsafePath;
    return Verdict::kSkip;
  }
  if (is_folder) {
    if (parts.size() <= 1) return Verdict::kFolder;
    *skip = DumpSkip::kNested;
    return Verdict::kSkip;
  }
  if (!is_plain_file) {
    *skip = DumpSkip::kNotPlainFile;
    return Verdict::kSkip;
  }
  if (parts.size() > 2) {
    *skip = DumpSkip::kNested;
    return Verdict::kSkip;
  }
  if (parts.size() != 2 || !UsableCategory(parts[0]) || !IsValidDiscID(parts[1])) {
    *skip = DumpSkip::kBadName;
    return Verdict::kSkip;
  }
  auto found = category_index_.find(parts[0]);
  if (found == category_index_.end()) {
    if (categories_.size() >= kMaxCategories) {
      *skip = DumpSkip::kBadName;
      return Verdict::kSkip;
    }
    found = category_index_.emplace(std::string(parts[0]), static_cast<uint32_t>(categories_.size())).first;
    categories_.emplace_back(parts[0]);
  }
  std::memcpy(id, parts[1].data(), 8);
  *slot = found->second * kFilesPerCategory + static_cast<uint32_t>(HexDigitValue(id[0]));
  return Verdict::kDisc;
}

bool ImportRun::Stopped() { return owner_.Abort.load(std::memory_order_relaxed); }

void ImportRun::Report(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - last_report_ < kProgressInterval) return;
  last_report_ = now;
  if (!callback_) return;
  std::lock_guard lock(progress_mutex_);
  callback_(progress_);
}

bool ImportRun::Offer(std::string_view name, uint32_t slot, const char id[8], std::string_view text,
                      bool from_source) {
  if (from_source) {
    if (text.empty()) {
      ++progress_.skipped[static_cast<size_t>(DumpSkip::kEmpty)];
      return true;
    }
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
      ++progress_.skipped[static_cast<size_t>(DumpSkip::kNotText)];
      return true;
    }
    ++progress_.records;
    progress_.last_entry.assign(name);
  }
  PendingRecord record{slot, DiscKey(std::string_view(id, 8)), {}, batch_.bytes.size(), text.size()};
  std::memcpy(record.id, id, 8);
  batch_.bytes.append(text);
  batch_.records.push_back(record);
  if (batch_.bytes.size() >= kBatchBytes && !SendBatch()) return false;
  Report(false);
  return !Stopped();
}

bool ImportRun::SendBatch() {
  if (batch_.records.empty()) return true;
  Batch full = std::move(batch_);
  batch_ = Batch{};
  batch_.bytes.reserve(kBatchBytes + (64 << 10));
  return queue_.Push(std::move(full));
}

bool ImportRun::ReadArchive(const std::string& path, bool external_bzip2) {
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  archive* a = reader.get();
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_compress(a);
  if (external_bzip2 && ExternalBzip2Available()) {
    // lbzip2 decompresses on every core, in a process of its own that libarchive feeds.
    archive_read_support_filter_program_signature(a, "lbzip2 -d", "BZh", 3);
  } else {
    archive_read_support_filter_bzip2(a);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) progress_.total_bytes = info.st_size;
  auto damaged = [&](const char* reason) {
    error_ = "The archive " + path + " is damaged or incomplete " +
             (progress_.last_entry.empty() ? std::string("before its first disc file")
                                           : "after \"" + progress_.last_entry + "\"") +
             ": " + (reason != nullptr ? reason : "read error") + ". Nothing was imported.";
    return false;
  };
  // Opening reads the archive's start, through the decompressor: a failure there is the file's
  // own (no such file, no right to read it) or a damaged start.
  if (archive_read_open_filename(a, path.c_str(), 1 << 20) != ARCHIVE_OK) {
    int error = archive_errno(a);
    if (error != ENOENT && error != EACCES && error != EISDIR) return damaged(archive_error_string(a));
    error_ = "Cannot read the archive " + path + ": " + archive_error_string(a);
    return false;
  }
  std::string text;
  while (!Stopped()) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return damaged(archive_error_string(a));
    progress_.bytes_read = archive_filter_bytes(a, -1);
    const char* raw_name = archive_entry_pathname(entry);
    std::string_view name = raw_name != nullptr ? raw_name : "";
    mode_t type = archive_entry_filetype(entry);
    bool plain = type == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                 archive_entry_symlink(entry) == nullptr;
    DumpSkip skip{};
    uint32_t slot = 0;
    char id[8];
    Verdict verdict = Classify(name, type == AE_IFDIR, plain, &skip, &slot, id);
    if (verdict == Verdict::kFolder) continue;
    ++progress_.entries;
    if (verdict == Verdict::kDisc && archive_entry_size_is_set(entry) && archive_entry_size(entry) > kMaxDiscFileBytes) {
      verdict = Verdict::kSkip;
      skip = DumpSkip::kTooLarge;
    }
    if (verdict == Verdict::kSkip) {
      ++progress_.skipped[static_cast<size_t>(skip)];
      // The entry's data is stepped over by the next header read; a damaged archive shows there.
      if (archive_read_data_skip(a) < ARCHIVE_WARN) return damaged(archive_error_string(a));
      continue;
    }
    text.clear();
    char chunk[64 << 10];
    bool too_large = false;
    while (true) {
      la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
      if (n < 0) return damaged(archive_error_string(a));
      if (n == 0) break;
      if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxDiscFileBytes)) too_large = true;
      if (!too_large) text.append(chunk, static_cast<size_t>(n));
    }
    if (too_large) {
      ++progress_.skipped[static_cast<size_t>(DumpSkip::kTooLarge)];
      continue;
    }
    if (!Offer(name, slot, id, text, true)) return false;
  }
  if (Stopped()) return false;
  progress_.bytes_read = archive_filter_bytes(a, -1);
  // A decompressor program that failed (a truncated stream) shows only when it is closed.
  if (archive_read_close(a) < ARCHIVE_WARN) return damaged(archive_error_string(a));
  // The archive's end is reached (what follows the end marker is padding).
  progress_.bytes_read = std::max(progress_.bytes_read, progress_.total_bytes);
  return true;
}

bool ImportRun::ReadFolder(const std::string& path) {
  namespace fs = std::filesystem;
  struct Item {
    std::string name;  // CATEGORY/DISCID
    bool is_folder;
    bool plain;
  };
  std::vector<Item> items;
  std::error_code ec;
  for (const std::string& category : ListSubFolders(path)) {
    fs::path folder = fs::path(path) / category;
    if (fs::is_symlink(folder, ec)) {
      items.push_back({category, false, false});
      continue;
    }
    std::vector<std::string> names;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) {
      error_ = "Cannot read the folder " + folder.string() + ": " + ec.message();
      return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      struct stat info {};
      if (::lstat((folder / name).c_str(), &info) != 0) continue;
      bool is_folder = S_ISDIR(info.st_mode);
      bool plain = S_ISREG(info.st_mode);
      if (plain) progress_.total_bytes += info.st_size;
      items.push_back({category + "/" + name, is_folder, plain});
    }
  }
  // Plain files beside the category folders are not disc files.
  for (const std::string& name : ListFilesByExt(path, ".*")) items.push_back({name, false, true});

  std::string text;
  for (const Item& item : items) {
    if (Stopped()) return false;
    DumpSkip skip{};
    uint32_t slot = 0;
    char id[8];
    ++progress_.entries;
    Verdict verdict = Classify(item.name, item.is_folder, item.plain, &skip, &slot, id);
    if (verdict == Verdict::kDisc) {
      std::string full = path + "/" + item.name;
      int64_t size = GetFileSize64(full);
      if (size > kMaxDiscFileBytes) {
        verdict = Verdict::kSkip;
        skip = DumpSkip::kTooLarge;
      } else if (std::string reason; !ReadWholeFile(full, &text, &reason)) {
        error_ = "Cannot read " + full + ": " + reason;
        return false;
      } else {
        progress_.bytes_read += static_cast<int64_t>(text.size());
      }
    }
    if (verdict != Verdict::kDisc) {
      ++progress_.skipped[static_cast<size_t>(skip)];
      continue;
    }
    if (!Offer(item.name, slot, id, text, true)) return false;
  }
  return true;
}

bool ImportRun::ReadExistingDatabase(const std::string& dbdir) {
  progress_.phase = DumpPhase::kReadingDatabase;
  std::string bytes;
  for (const std::string& category : ListSubFolders(dbdir)) {
    if (!UsableCategory(category)) continue;
    std::string folder = dbdir + "/" + category;
    for (const std::string& file : ListFilesByExt(folder, ".*")) {
      std::string reason;
      if (!ReadWholeFile(folder + "/" + file, &bytes, &reason)) {
        error_ = "Cannot read " + folder + "/" + file + ": " + reason;
        return false;
      }
      std::string_view data(bytes);
      data = data.substr(0, data.find('\0'));
      // Records: a line starting "#FILENAME=" with a valid disc ID, up to the next such line.
      size_t record_start = std::string_view::npos;
      std::string_view record_id;
      size_t pos = 0;
      auto close_record = [&](size_t end) {
        if (record_start == std::string_view::npos) return true;
        DumpSkip skip{};
        uint32_t slot = 0;
        char id[8];
        std::string name = category + "/" + std::string(record_id);
        if (Classify(name, false, true, &skip, &slot, id) != Verdict::kDisc) return true;
        return Offer(name, slot, id, data.substr(record_start, end - record_start), false);
      };
      while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = data.size();
        std::string_view line = data.substr(pos, end - pos);
        size_t next = end;
        if (next < data.size() && data[next] == '\r' && next + 1 < data.size() && data[next + 1] == '\n') ++next;
        ++next;
        constexpr std::string_view kStart = "#FILENAME=";
        if (line.substr(0, kStart.size()) == kStart) {
          std::string_view id = line.substr(kStart.size());
          while (!id.empty() && static_cast<unsigned char>(id.back()) <= 32) id.remove_suffix(1);
          while (!id.empty() && static_cast<unsigned char>(id.front()) <= 32) id.remove_prefix(1);
          if (IsValidDiscID(id)) {
            if (!close_record(pos)) return false;
            record_start = std::min(next, data.size());
            record_id = id;
          }
        }
        pos = next;
      }
      if (!close_record(data.size())) return false;
    }
  }
  progress_.phase = DumpPhase::kReadingSource;
  return true;
}

bool ImportRun::WriteDataFile(const std::string& staging, size_t category, int k, std::string* error) {
  uint32_t slot = static_cast<uint32_t>(category * kFilesPerCategory + k);
  std::string spill_path = spill_->PathOf(slot);
  std::string bytes;
  std::string reason;
  if (FileExists(spill_path) && !ReadWholeFile(spill_path, &bytes, &reason)) {
    *error = "Cannot read " + spill_path + ": " + reason;
    return false;
  }
  ::unlink(spill_path.c_str());
  struct Item {
    uint32_t key;
    uint32_t length;
    size_t offset;
  };
  std::vector<Item> items;
  for (size_t pos = 0; pos + 8 <= bytes.size();) {
    Item item{};
    std::memcpy(&item.key, &bytes[pos], 4);
    std::memcpy(&item.length, &bytes[pos + 4], 4);
    item.offset = pos + 8;
    items.push_back(item);
    pos = item.offset + item.length;
  }
  // Stable, so that of two records of one disc the later one is last of its run and kept.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::string path = staging + "/" + categories_[category] + "/" + DataFileName(k);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbe"), std::fclose);
  bool written = file != nullptr;
  if (written) std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  int64_t replaced = 0;
  for (size_t i = 0; written && i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].key == items[i].key) {
      ++replaced;
      continue;
    }
    written = std::fwrite(bytes.data() + items[i].offset, 1, items[i].length, file.get()) == items[i].length;
  }
  int failure = errno;
  if (file != nullptr && std::fclose(file.release()) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written) {
    *error = "Cannot write " + path + ": " + SystemReason(failure);
    return false;
  }
  std::lock_guard lock(progress_mutex_);
  progress_.replaced += replaced;
  ++progress_.files_written;
  return true;
}

bool ImportRun::WriteDataFiles(const std::string& staging) {
  progress_.phase = DumpPhase::kWritingFiles;
  progress_.files_total = static_cast<int32_t>(categories_.size() * kFilesPerCategory);
  for (const std::string& category : categories_) {
    std::string reason;
    if (::mkdir((staging + "/" + category).c_str(), 0755) != 0) {
      error_ = "Cannot make the folder " + staging + "/" + category + ": " + SystemReason(errno);
      return false;
    }
  }
  // Two threads take the data files in turn; each holds one spill file in memory at a time.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::string first_error;
  size_t total = static_cast<size_t>(progress_.files_total);
  auto work = [&](bool reporter) {
    std::string error;
    while (!failed.load() && !Stopped()) {
      size_t j = next.fetch_add(1);
      if (j >= total) return;
      if (!WriteDataFile(staging, j / kFilesPerCategory, static_cast<int>(j % kFilesPerCategory), &error)) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) first_error = error;
        return;
      }
      if (reporter) Report(false);
    }
  };
  std::thread helper(work, false);
  work(true);
  helper.join();
  if (failed.load()) {
    error_ = first_error;
    return false;
  }
  return !Stopped();
}

// Removes a folder tree, ignoring what cannot be removed.
void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Puts the folder `fresh` in the place of the folder `old`, and `old` in the place of `fresh`:
// in one step where the file system can, otherwise through a third name.
bool SwapFolders(const std::string& fresh, const std::string& old, std::string* error) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, old.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    std::string aside = fresh + ".old";
    if (::rename(old.c_str(), aside.c_str()) == 0) {
      if (::rename(fresh.c_str(), old.c_str()) == 0 && ::rename(aside.c_str(), fresh.c_str()) == 0) return true;
      ::rename(aside.c_str(), old.c_str());
    }
  }
  *error = "Cannot put the new database in place of " + old + ": " + SystemReason(errno);
  return false;
}

DumpImportResult ImportRun::Run(const std::string& source, std::string dbdir, const DumpImportOptions& options) {
  while (dbdir.size() > 1 && dbdir.back() == '/') dbdir.pop_back();
  struct stat source_info {};
  if (source.empty() || ::stat(source.c_str(), &source_info) != 0) {
    error_ = "Cannot find the dump " + source + ": " + SystemReason(errno);
    return DumpImportResult::kFailed;
  }
  bool source_is_folder = S_ISDIR(source_info.st_mode);
  bool dbdir_exists = DirectoryExists(dbdir);
  if (!dbdir_exists && FileExists(dbdir)) {
    error_ = "The target " + dbdir + " is a file, not a folder.";
    return DumpImportResult::kFailed;
  }
  if (options.update && !(dbdir_exists && IsFreedbWinDatabase(dbdir))) {
    error_ = "Cannot update " + dbdir + ": " + kNotWinDatabaseMessage;
    return DumpImportResult::kFailed;
  }
  std::error_code ec;
  if (dbdir_exists && !options.update && !std::filesystem::is_empty(dbdir, ec) && !IsFreedbWinDatabase(dbdir)) {
    error_ = "The target folder " + dbdir + " is neither empty nor a Freedb Win Format Database; it is left alone.";
    return DumpImportResult::kFailed;
  }
  std::filesystem::path target(dbdir);
  std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  if (!DirectoryExists(parent)) {
    error_ = "The folder " + parent + " does not exist.";
    return DumpImportResult::kFailed;
  }
  std::string pattern = parent + "/." + target.filename().string() + ".import-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "Cannot make a folder beside " + dbdir + ": " + SystemReason(errno);
    return DumpImportResult::kFailed;
  }
  const std::string staging = pattern;
  ::chmod(staging.c_str(), 0755);
  spill_folder_ = staging + "/.spill";
  if (::mkdir(spill_folder_.c_str(), 0700) != 0) {
    error_ = "Cannot make the folder " + spill_folder_ + ": " + SystemReason(errno);
    RemoveTree(staging);
    return DumpImportResult::kFailed;
  }
  spill_ = std::make_unique<SpillWriter>(spill_folder_);

  // The writer thread converts the records and spreads them over the spill files while the
  // reader goes on reading and decompressing.
  std::string writer_error;
  std::thread writer([&] {
    Batch batch;
    while (queue_.Pop(&batch)) {
      for (const PendingRecord& record : batch.records) {
        if (!spill_->Add(record, std::string_view(batch.bytes).substr(record.offset, record.length))) {
          writer_error = spill_->Error();
          queue_.Fail();
          return;
        }
      }
    }
    if (!spill_->FlushAll()) writer_error = spill_->Error();
  });

  batch_.bytes.reserve(kBatchBytes + (64 << 10));
  bool read = (!options.update || ReadExistingDatabase(dbdir)) &&
              (source_is_folder ? ReadFolder(source) : ReadArchive(source, options.external_bzip2));
  read = read && SendBatch();
  queue_.Close();
  writer.join();
  if (read && !writer_error.empty()) {
    read = false;
    error_ = writer_error;
  } else if (!read && error_.empty()) {
    error_ = writer_error;
  }
  Report(true);
  bool complete = read && !Stopped() && WriteDataFiles(staging);
  Report(true);
  RemoveTree(spill_folder_);
  if (!complete) {
    RemoveTree(staging);
    // A stop may show as a failed read (Ctrl+C interrupts it, or ends lbzip2): it is a cancel.
    return Stopped() ? DumpImportResult::kCancelled : DumpImportResult::kFailed;
  }

  if (dbdir_exists) {
    // Plain files beside the category folders stay (index files do not: they would be stale).
    for (const std::string& name : ListFilesByExt(dbdir, ".*")) {
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, kIndexExtension) == 0) continue;
      if (::link((dbdir + "/" + name).c_str(), (staging + "/" + name).c_str()) != 0) {
        error_ = "Cannot keep " + dbdir + "/" + name + ": " + SystemReason(errno);
        RemoveTree(staging);
        return DumpImportResult::kFailed;
      }
    }
    if (!SwapFolders(staging, dbdir, &error_)) {
      RemoveTree(staging);
      return DumpImportResult::kFailed;
    }
    RemoveTree(staging);  // now the old database
  } else if (::rename(staging.c_str(), dbdir.c_str()) != 0) {
    error_ = "Cannot put the new database in place as " + dbdir + ": " + SystemReason(errno);
    RemoveTree(staging);
    return DumpImportResult::kFailed;
  }
  return DumpImportResult::kDone;
}

}  // namespace

const char* DumpSkipName(DumpSkip kind) {
  switch (kind) {
    case DumpSkip::kBadName:
      return "names not CATEGORY/DISCID";
    case DumpSkip::kUnsafePath:
      return "absolute or \"..\" names";
    case DumpSkip::kNotPlainFile:
      return "links and devices";
    case DumpSkip::kNested:
      return "nested folders";
    case DumpSkip::kEmpty:
      return "empty files";
    case DumpSkip::kNotText:
      return "not text";
    case DumpSkip::kTooLarge:
      return "too large";
    case DumpSkip::kCount:
      break;
  }
  return "";
}

int64_t DumpImportProgress::SkippedTotal() const {
  int64_t total = 0;
  for (int64_t count : skipped) total += count;
  return total;
}

DumpProgressTexts FormatDumpProgress(const DumpImportProgress& progress, int64_t elapsed_ms) {
  DumpProgressTexts texts;
  texts.bytes = "Bytes Processed : " + BytesToStr(2, progress.bytes_read) + " of " + BytesToStr(2, progress.total_bytes);
  texts.entries = "Entries : " + GroupDigits(3, '.', progress.entries) + " (" +
                  GroupDigits(3, '.', progress.SkippedTotal()) + " skipped)";
  texts.records = "Records Imported : " + GroupDigits(3, '.', progress.records);
  int64_t seconds = elapsed_ms / 1000;
  texts.elapsed = "Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(seconds));
  int64_t speed = elapsed_ms > 0 ? progress.records * 1000 / elapsed_ms : 0;
  texts.speed = "Records Speed : " + GroupDigits(3, '.', speed) + " rec/s";
  switch (progress.phase) {
    case DumpPhase::kReadingDatabase:
      texts.remaining = "Time Remaining : reading the database";
      break;
    case DumpPhase::kReadingSource: {
      std::string remaining = "--:--:--";
      if (progress.bytes_read > 0 && progress.total_bytes >= progress.bytes_read) {
        double left = static_cast<double>(elapsed_ms) / 1000.0 *
                      static_cast<double>(progress.total_bytes - progress.bytes_read) /
                      static_cast<double>(progress.bytes_read);
        remaining = SecondsToHMS(static_cast<int32_t>(left + 0.5));
      }
      texts.remaining = "Time Remaining : " + remaining;
      if (progress.total_bytes > 0) {
        // Reading is most of the work; writing the data files the last tenth.
        texts.position = static_cast<int32_t>(progress.bytes_read * (kDumpProgressMax * 9 / 10) / progress.total_bytes);
      }
      break;
    }
    case DumpPhase::kWritingFiles:
      texts.remaining = "Data Files Written : " + std::to_string(progress.files_written) + " of " +
                        std::to_string(progress.files_total);
      texts.position = kDumpProgressMax * 9 / 10;
      if (progress.files_total > 0) {
        texts.position += progress.files_written * (kDumpProgressMax / 10) / progress.files_total;
      }
      break;
  }
  texts.position = std::clamp(texts.position, 0, kDumpProgressMax);
  return texts;
}

std::string DumpImportSummary(const DumpImportProgress& progress, std::string_view line_end) {
  std::string text = "Records Imported : " + GroupDigits(3, '.', progress.records);
  text += std::string(line_end) + "Records Replaced : " + GroupDigits(3, '.', progress.replaced);
  text += std::string(line_end) + "Entries Skipped : " + GroupDigits(3, '.', progress.SkippedTotal());
  std::string kinds;
  for (size_t i = 0; i < progress.skipped.size(); ++i) {
    if (progress.skipped[i] == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::string(DumpSkipName(static_cast<DumpSkip>(i))) + " " + GroupDigits(3, '.', progress.skipped[i]);
  }
  if (!kinds.empty()) text += " (" + kinds + ")";
  return text;
}

bool ExternalBzip2Available() { return OnPath("lbzip2"); }

DumpImportResult DumpImporter::Run(const std::string& source, const std::string& dbdir,
                                   const DumpImportOptions& options, const ProgressCallback& progress) {
  error_.clear();
  progress_ = DumpImportProgress{};
  ImportRun run(*this, progress_, progress);
  DumpImportResult result = run.Run(source, dbdir, options);
  error_ = run.Error();
  return result;
}

}  // namespace melvaro
