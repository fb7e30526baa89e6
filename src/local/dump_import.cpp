#include "local/dump_import.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/files.h"
#include "core/run_beside.h"
#include "local/database.h"
#include "local/dump_import_run.h"

namespace melvaro {
namespace dump {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// "00to0f" ... "f0toff".
std::string DataFileName(int k) {
  const char digit = "0123456789abcdef"[k];
  return std::string{digit, '0', 't', 'o', digit, 'f'};
}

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

}  // namespace

namespace {

// A spill file up to this size is read whole to be sorted; a larger one (records of a few MB each,
// or a very large category) is read record by record, so two writers never hold more than this
// twice.
constexpr int64_t kWholeSpillBytes = int64_t{32} << 20;

// One record of a spill file: where its text lies.
struct SpillItem {
  uint32_t key;
  uint32_t length;
  uint64_t offset;
};

// Reads the bytes [offset, offset + size) of `fd` whole; false with errno set when it cannot.
bool ReadAt(int fd, uint64_t offset, size_t size, char* into) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file is shorter than its records say
      return false;
    }
    into += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The records of the spill file bytes `bytes`, in the order written.
void ItemsOf(std::string_view bytes, std::vector<SpillItem>* items) {
  for (uint64_t pos = 0; pos + 8 <= bytes.size();) {
    SpillItem item{};
    std::memcpy(&item.key, &bytes[pos], 4);
    std::memcpy(&item.length, &bytes[pos + 4], 4);
    item.offset = pos + 8;
    items->push_back(item);
    pos = item.offset + item.length;
  }
}

// The records of the spill file `fd` (`size` bytes), in the order written, read through in pieces
// of a few hundred KB: their texts are not kept.
bool ListSpillItems(int fd, uint64_t size, std::vector<SpillItem>* items) {
  constexpr size_t kPiece = size_t{256} << 10;
  std::vector<char> piece(kPiece);
  uint64_t piece_at = 0;
  size_t piece_size = 0;
  for (uint64_t pos = 0; pos + 8 <= size;) {
    if (pos < piece_at || pos + 8 > piece_at + piece_size) {
      piece_at = pos;
      piece_size = static_cast<size_t>(std::min<uint64_t>(kPiece, size - pos));
      if (!ReadAt(fd, piece_at, piece_size, piece.data())) return false;
    }
    SpillItem item{};
    std::memcpy(&item.key, &piece[pos - piece_at], 4);
    std::memcpy(&item.length, &piece[pos - piece_at + 4], 4);
    item.offset = pos + 8;
    items->push_back(item);
    pos = item.offset + item.length;
  }
  return true;
}

}  // namespace

bool ImportRun::WriteDataFile(const std::string& staging, size_t category, int k, std::string* error) {
  uint32_t slot = static_cast<uint32_t>(category * kFilesPerCategory + k);
  std::string spill_path = spill_->PathOf(slot);
  std::vector<SpillItem> items;
  // A small spill file is read whole; `whole` then holds its bytes.
  std::string whole;
  int spill = ::open(spill_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (spill < 0 && errno != ENOENT) {
    *error = "Cannot read " + spill_path + ": " + SystemReason(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{spill};
  if (spill >= 0) {
    struct stat info {};
    bool listed = ::fstat(spill, &info) == 0;
    if (listed && info.st_size <= kWholeSpillBytes) {
      whole.resize(static_cast<size_t>(info.st_size));
      listed = ReadAt(spill, 0, whole.size(), whole.data());
      if (listed) ItemsOf(whole, &items);
    } else if (listed) {
      listed = ListSpillItems(spill, static_cast<uint64_t>(info.st_size), &items);
    }
    if (!listed) {
      *error = "Cannot read " + spill_path + ": " + SystemReason(errno);
      return false;
    }
  }
  ::unlink(spill_path.c_str());  // its blocks go once it is closed
  // Stable, so that of two records of one disc the later one is last of its run and kept.
  std::stable_sort(items.begin(), items.end(), [](const SpillItem& a, const SpillItem& b) { return a.key < b.key; });
  std::string path = staging + "/" + categories_[category] + "/" + DataFileName(k);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbe"), std::fclose);
  bool written = file != nullptr;
  if (written) std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  int64_t replaced = 0;
  std::string record;
  int failure = 0;
  for (size_t i = 0; written && i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].key == items[i].key) {
      ++replaced;
      continue;
    }
    const char* text = nullptr;
    if (!whole.empty()) {
      text = whole.data() + items[i].offset;
    } else {
      record.resize(items[i].length);
      if (!ReadAt(spill, items[i].offset, record.size(), record.data())) {
        *error = "Cannot read " + spill_path + ": " + SystemReason(errno);
        return false;
      }
      text = record.data();
    }
    written = std::fwrite(text, 1, items[i].length, file.get()) == items[i].length;
    if (!written) failure = errno;
  }
  if (file == nullptr) failure = errno;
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
  RunBeside([&] { work(true); }, [&] { work(false); });
  if (failed.load()) {
    error_ = first_error;
    return false;
  }
  return !Stopped();
}

StagingLock::~StagingLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool StagingLock::Take(const std::string& folder) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  // A clean-up may have taken the lock first and removed the folder: then it is gone.
  struct stat info {};
  return ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

void RemoveLeftOverStaging(const std::string& dbdir) {
  namespace fs = std::filesystem;
  const fs::path target(dbdir);
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string prefix(1, '.');
  prefix += target.filename().string();
  prefix += ".import-";
  // An import locks its staging folder as soon as it has made it, and holds the lock until it
  // ends, however it ends: a folder nobody holds is left over. One this takes just before its
  // import locks it is made anew by that import.
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    StagingLock lock;
    if (lock.Take(it->path().string())) RemoveTree(it->path().string());
  }
}

bool ImportRun::MakeStaging(const std::string& dbdir) {
  std::filesystem::path target(dbdir);
  std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  if (!DirectoryExists(parent)) {
    error_ = "The folder " + parent + " does not exist.";
    return false;
  }
  RemoveLeftOverStaging(dbdir);
  // Another import's clean-up may remove the folder between its making and its locking: then
  // another is made.
  constexpr int kTries = 8;
  for (int attempt = 0; staging_.empty(); ++attempt) {
    std::string pattern = parent + "/." + target.filename().string() + ".import-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = "Cannot make a folder beside " + dbdir + ": " + SystemReason(errno);
      return false;
    }
    if (staging_lock_.Take(pattern)) {
      staging_ = pattern;
    } else if (attempt + 1 == kTries) {
      error_ = "Cannot lock the folder " + pattern + ": " + SystemReason(errno);
      return false;
    }
  }
  ::chmod(staging_.c_str(), 0755);
  spill_folder_ = staging_ + "/.spill";
  if (::mkdir(spill_folder_.c_str(), 0700) != 0) {
    error_ = "Cannot make the folder " + spill_folder_ + ": " + SystemReason(errno);
    RemoveTree(staging_);
    return false;
  }
  spill_ = std::make_unique<SpillWriter>(spill_folder_);
  return true;
}

bool ImportRun::ReadAll(const std::string& source, bool source_is_folder, const std::string& dbdir,
                        const DumpImportOptions& options) {
  // The writer thread converts the records and spreads them over the spill files while the
  // reader goes on reading and decompressing. (The two are a pipeline through a bounded queue, so
  // they cannot run one after the other: without a second thread the import fails.)
  std::string writer_error;
  std::thread writer([&] {
    try {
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
    } catch (const std::bad_alloc&) {
      writer_error = "out of memory";
      queue_.Fail();
    } catch (const std::exception& error) {
      writer_error = error.what();
      queue_.Fail();
    }
  });
  // However the reading ends, by an exception too, the writer is told and waited for.
  struct WriterEnd {
    BatchQueue& queue;
    std::thread& thread;
    ~WriterEnd() {
      queue.Close();
      thread.join();
    }
  };
  bool read = false;
  {
    WriterEnd end{queue_, writer};
    batch_.bytes.reserve(kBatchBytes + (64 << 10));
    read = (!options.update || ReadExistingDatabase(dbdir)) &&
           (source_is_folder ? ReadFolder(source) : ReadArchive(source, options.external_bzip2));
    read = read && SendBatch();
  }
  if (read && !writer_error.empty()) {
    read = false;
    error_ = writer_error;
  } else if (!read && error_.empty()) {
    error_ = writer_error;
  }
  return read;
}

bool ImportRun::MoveOwnFolders(const std::string& from, const std::string& to) {
  for (const std::string& name : own_folders_) {
    if (::rename((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) {
      error_ = "Cannot keep the folder " + from + "/" + name + ": " + SystemReason(errno);
      return false;
    }
  }
  return true;
}

bool ImportRun::PutInPlace(const std::string& dbdir, bool dbdir_exists) {
  if (!dbdir_exists) {
    if (::rename(staging_.c_str(), dbdir.c_str()) == 0) return true;
    error_ = "Cannot put the new database in place as " + dbdir + ": " + SystemReason(errno);
    return false;
  }
  // Plain files beside the category folders stay (index files do not: they would be stale).
  for (const std::string& name : ListFilesByExt(dbdir, ".*")) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, kIndexExtension) == 0) continue;
    if (::link((dbdir + "/" + name).c_str(), (staging_ + "/" + name).c_str()) != 0) {
      error_ = "Cannot keep " + dbdir + "/" + name + ": " + SystemReason(errno);
      return false;
    }
  }
  // So do the user's own folders (covers, notes): every folder that is neither a category the
  // import writes nor one of the old database's. They move over, and back if the swap fails.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dbdir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory(ec) || category_index_.count(name) > 0) continue;
    if (!entry.is_symlink(ec) && HoldsDataFiles(entry.path().string())) continue;
    own_folders_.push_back(name);
  }
  if (!MoveOwnFolders(dbdir, staging_)) {
    MoveOwnFolders(staging_, dbdir);
    return false;
  }
  if (!SwapFolders(staging_, dbdir, &error_)) {
    MoveOwnFolders(staging_, dbdir);
    return false;
  }
  RemoveTree(staging_);  // now the old database
  return true;
}

DumpImportResult ImportRun::Run(const std::string& source, std::string dbdir, const DumpImportOptions& options) {
  while (dbdir.size() > 1 && dbdir.back() == '/') dbdir.pop_back();
  struct stat source_info {};
  if (source.empty() || ::stat(source.c_str(), &source_info) != 0) {
    error_ = "Cannot find the dump " + source + ": " + SystemReason(errno);
    return DumpImportResult::kFailed;
  }
  // A target that is a symbolic link stays one: the database is replaced behind it.
  if (struct stat link_info{}; ::lstat(dbdir.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    std::error_code ec;
    const std::filesystem::path behind = std::filesystem::weakly_canonical(dbdir, ec);
    if (ec) {
      error_ = "Cannot follow the link " + dbdir + ": " + ec.message();
      return DumpImportResult::kFailed;
    }
    dbdir = behind.string();
  }
  bool dbdir_exists = DirectoryExists(dbdir);
  if (!dbdir_exists && FileExists(dbdir)) {
    error_ = "The target " + dbdir + " is a file, not a folder.";
    return DumpImportResult::kFailed;
  }
  if (options.update && !(dbdir_exists && HoldsDatabase(dbdir))) {
    error_ = "Cannot update " + dbdir + ": " + kNotWinDatabaseMessage;
    return DumpImportResult::kFailed;
  }
  std::error_code ec;
  if (dbdir_exists && !options.update && !std::filesystem::is_empty(dbdir, ec) && !HoldsDatabase(dbdir)) {
    error_ = "The target folder " + dbdir + " is neither empty nor a Freedb Win Format Database; it is left alone.";
    return DumpImportResult::kFailed;
  }
  if (!MakeStaging(dbdir)) return DumpImportResult::kFailed;

  // An exception on the way (memory, a thread that cannot start) fails the import like any other
  // failure: the staging folder goes and the database stays as it was.
  bool complete = false;
  try {
    bool read = ReadAll(source, S_ISDIR(source_info.st_mode), dbdir, options);
    Report(true);
    // An import that found nothing to import changes nothing.
    if (read && !Stopped() && progress_.records == 0) {
      error_ = NoRecordMessage(source);
      read = false;
    }
    complete = read && !Stopped() && WriteDataFiles(staging_);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
  } catch (const std::exception& error) {
    error_ = error.what();
  }
  Report(true);
  RemoveTree(spill_folder_);
  if (!complete) {
    RemoveTree(staging_);
    // A stop may show as a failed read (Ctrl+C interrupts it, or ends lbzip2): it is a cancel.
    return Stopped() ? DumpImportResult::kCancelled : DumpImportResult::kFailed;
  }
  if (!PutInPlace(dbdir, dbdir_exists)) {
    RemoveTree(staging_);
    return DumpImportResult::kFailed;
  }
  return DumpImportResult::kDone;
}

}  // namespace dump

bool ExternalBzip2Available() { return dump::OnPath("lbzip2"); }

void RemoveLeftOverImports(std::string dbdir) {
  while (dbdir.size() > 1 && dbdir.back() == '/') dbdir.pop_back();
  if (dbdir.empty()) return;
  if (struct stat link_info{}; ::lstat(dbdir.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    std::error_code ec;
    const std::filesystem::path behind = std::filesystem::weakly_canonical(dbdir, ec);
    if (ec) return;
    dbdir = behind.string();
  }
  dump::RemoveLeftOverStaging(dbdir);
}

DumpImportResult DumpImporter::Run(const std::string& source, const std::string& dbdir,
                                   const DumpImportOptions& options, const ProgressCallback& progress) {
  error_.clear();
  progress_ = DumpImportProgress{};
  dump::ImportRun run(*this, progress_, progress);
  DumpImportResult result = run.Run(source, dbdir, options);
  error_ = run.Error();
  return result;
}

}  // namespace melvaro
