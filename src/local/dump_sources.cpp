// The reading half of a dump import: what each source entry is, and reading the records of an
// archive, of a folder, and of the database an update merges into.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/format.h"
#include "core/text.h"
#include "local/archive_library.h"
#include "local/database.h"
#include "local/dump_import_run.h"
#include "local/line_window.h"
#include "local/text_lines.h"
#include "records/disc_info.h"

namespace melvaro::dump {
namespace {

uint32_t DiscKey(std::string_view id) {
  uint32_t key = 0;
  for (char c : id) key = key * 16 + static_cast<uint32_t>(HexDigitValue(c));
  return key;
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

}  // namespace

bool UsableCategory(std::string_view name) {
  if (!IsPlainCategoryName(name) || name.front() == '.' || name.size() > kMaxCategoryBytes) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool HoldsDataFiles(const std::string& folder) {
  const std::vector<std::string> names = ListFilesByExt(folder, ".*");
  return std::any_of(names.begin(), names.end(), [](const std::string& name) { return IsDataFileName(name); });
}

bool HoldsDatabase(const std::string& dbdir) {
  if (IsFreedbWinDatabase(dbdir)) return true;
  const std::vector<std::string> folders = ListSubFolders(dbdir);
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return HoldsDataFiles(dbdir + "/" + folder); });
}

std::string_view ImportRun::UnderRoot(std::string_view name, bool is_folder) {
  if (root_state_ == RootState::kPlain || name.empty() || name.front() == '/') return name;
  const std::vector<std::string_view> parts = NameParts(name);
  auto from_second = [&] { return name.substr(static_cast<size_t>(parts[1].data() - name.data())); };
  if (root_state_ == RootState::kTopFolder) {
    return parts.size() >= 2 && parts[0] == root_ ? from_second() : name;
  }
  if (!is_folder && parts.size() == 3 && UsableCategory(parts[0]) && UsableCategory(parts[1]) &&
      IsValidDiscID(parts[2])) {
    root_state_ = RootState::kTopFolder;
    root_.assign(parts[0]);
    return from_second();
  }
  if (!is_folder && parts.size() == 2 && UsableCategory(parts[0]) && IsValidDiscID(parts[1])) {
    root_state_ = RootState::kPlain;
  }
  // Until a disc file decides, the folders of a dump packed under a top folder are no entries.
  if (is_folder && parts.size() == 2 && UsableCategory(parts[0]) && UsableCategory(parts[1])) return from_second();
  return name;
}

std::string ImportRun::NoRecordMessage(const std::string& source) const {
  std::string text = "No record found in " + source + ": ";
  if (progress_.entries == 0) return text + "it holds no disc files";
  bool first = true;
  for (size_t i = 0; i < progress_.skipped.size(); ++i) {
    if (progress_.skipped[i] == 0) continue;
    text += first ? "" : ", ";
    text += GroupDigits(3, ',', progress_.skipped[i]);
    text += first ? " entries skipped as " : " as ";
    text += DumpSkipName(static_cast<DumpSkip>(i));
    first = false;
  }
  return text;
}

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

bool ImportRun::Offer(std::string_view name, uint32_t slot, const char id[8], std::string_view text, bool from_source) {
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

// A source that is not a plain file (a pipe, a FIFO): read as it comes, looking every fraction of
// a second whether the import was stopped, and closed without reading it to its end.
struct StreamSource {
  int fd = -1;
  const std::atomic<bool>* stop = nullptr;
  std::vector<char> buffer = std::vector<char>(size_t{1} << 20);
  ~StreamSource() {
    if (fd >= 0) ::close(fd);
  }
};

ImportRun::ImportRun(DumpImporter& owner, DumpImportProgress& progress, const DumpImporter::ProgressCallback& callback)
    : owner_(owner), progress_(progress), callback_(callback) {}

ImportRun::~ImportRun() = default;

namespace {

la_ssize_t ReadStream(archive*, void* data, const void** block) {
  StreamSource& source = *static_cast<StreamSource*>(data);
  constexpr int kLookMs = 200;
  while (!source.stop->load(std::memory_order_relaxed)) {
    pollfd ready{source.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kLookMs);
    if (polled < 0 && errno != EINTR) return -1;
    if (polled <= 0) continue;
    const ssize_t n = ::read(source.fd, source.buffer.data(), source.buffer.size());
    if (n >= 0) {
      *block = source.buffer.data();
      return n;
    }
    if (errno != EAGAIN && errno != EINTR) return -1;
  }
  return -1;
}

int CloseStream(archive*, void* data) {
  StreamSource& source = *static_cast<StreamSource*>(data);
  if (source.fd >= 0) ::close(source.fd);
  source.fd = -1;
  return ARCHIVE_OK;
}

}  // namespace

bool ImportRun::ArchiveDamaged(const char* reason) {
  error_ = "The archive " + archive_path_ + " is damaged or incomplete " +
           (progress_.last_entry.empty() ? std::string("before its first disc file")
                                         : "after \"" + progress_.last_entry + "\"") +
           ": " + (reason != nullptr && *reason != '\0' ? reason : "read error") + ". Nothing was imported.";
  return false;
}

bool ImportRun::OpenArchive(const std::string& path, bool external_bzip2) {
  const ArchiveLibrary& ar = *ar_;
  archive* a = archive_;
  ar.read_support_format_tar(a);
  ar.read_support_filter_gzip(a);
  ar.read_support_filter_xz(a);
  ar.read_support_filter_lzma(a);
  ar.read_support_filter_zstd(a);
  ar.read_support_filter_lz4(a);
  ar.read_support_filter_lzip(a);
  ar.read_support_filter_compress(a);
  if (external_bzip2 && ExternalBzip2Available()) {
    // lbzip2 decompresses on every core, in a process of its own that libarchive feeds.
    ar.read_support_filter_program_signature(a, "lbzip2 -d", "BZh", 3);
  } else {
    ar.read_support_filter_bzip2(a);
  }
  struct stat info {};
  const bool plain_file = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (plain_file) progress_.total_bytes = info.st_size;
  int status = ARCHIVE_OK;
  if (plain_file) {
    status = ar.read_open_filename(a, path.c_str(), 1 << 20);
  } else {
    // Not waiting for a writer to come: the reads wait, and look out for a stop meanwhile.
    stream_ = std::make_unique<StreamSource>();
    stream_->stop = &owner_.Abort;
    stream_->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (stream_->fd < 0) {
      error_ = "Cannot read the archive " + path + ": " + std::strerror(errno);
      return false;
    }
    status = ar.read_open(a, stream_.get(), nullptr, ReadStream, CloseStream);
  }
  // Opening reads the archive's start, through the decompressor: a failure there is the file's
  // own (no such file, no right to read it) or a damaged start.
  if (status != ARCHIVE_OK) {
    if (Stopped()) return false;
    int error = ar.errno_of(a);
    if (error != ENOENT && error != EACCES && error != EISDIR) return ArchiveDamaged(ar.error_string(a));
    error_ = "Cannot read the archive " + path + ": " + ar.error_string(a);
    return false;
  }
  return true;
}

bool ImportRun::ReadEntryData(std::string* text, bool* too_large) {
  const ArchiveLibrary& ar = *ar_;
  text->clear();
  *too_large = false;
  char chunk[64 << 10];
  while (true) {
    la_ssize_t n = ar.read_data(archive_, chunk, sizeof chunk);
    if (n < 0) return ArchiveDamaged(ar.error_string(archive_));
    if (n == 0) return true;
    if (text->size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxDiscFileBytes)) *too_large = true;
    if (!*too_large) text->append(chunk, static_cast<size_t>(n));
  }
}

bool ImportRun::ReadArchiveEntries() {
  const ArchiveLibrary& ar = *ar_;
  archive* a = archive_;
  std::string text;
  while (!Stopped()) {
    archive_entry* entry = nullptr;
    int status = ar.read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) return ArchiveDamaged(ar.error_string(a));
    progress_.bytes_read = ar.filter_bytes(a, -1);
    const char* raw_name = ar.entry_pathname(entry);
    mode_t type = ar.entry_filetype(entry);
    std::string_view name = UnderRoot(raw_name != nullptr ? raw_name : "", type == AE_IFDIR);
    bool plain = type == AE_IFREG && ar.entry_hardlink(entry) == nullptr && ar.entry_symlink(entry) == nullptr;
    DumpSkip skip{};
    uint32_t slot = 0;
    char id[8];
    Verdict verdict = Classify(name, type == AE_IFDIR, plain, &skip, &slot, id);
    if (verdict == Verdict::kFolder) continue;
    ++progress_.entries;
    // A record larger than the import takes is skipped before a byte of it is kept.
    if (verdict == Verdict::kDisc && ar.entry_size_is_set(entry) && ar.entry_size(entry) > kMaxDiscFileBytes) {
      verdict = Verdict::kSkip;
      skip = DumpSkip::kTooLarge;
    }
    if (verdict == Verdict::kSkip) {
      ++progress_.skipped[static_cast<size_t>(skip)];
      // The entry's data is stepped over by the next header read; a damaged archive shows there.
      if (ar.read_data_skip(a) < ARCHIVE_WARN) return ArchiveDamaged(ar.error_string(a));
      continue;
    }
    bool too_large = false;
    if (!ReadEntryData(&text, &too_large)) return false;
    if (too_large) {
      ++progress_.skipped[static_cast<size_t>(DumpSkip::kTooLarge)];
      continue;
    }
    if (!Offer(name, slot, id, text, true)) return false;
  }
  return false;
}

bool ImportRun::ReadArchive(const std::string& path, bool external_bzip2) {
  std::string load_error;
  ar_ = LoadArchiveLibrary(&load_error);
  if (ar_ == nullptr) {
    error_ = load_error;
    return false;
  }
  const ArchiveLibrary& ar = *ar_;
  std::unique_ptr<archive, int (*)(archive*)> reader(ar.read_new(), ar.read_free);
  archive_ = reader.get();
  archive_path_ = path;
  const bool read = OpenArchive(path, external_bzip2) && ReadArchiveEntries() && !Stopped();
  if (!read) return false;
  progress_.bytes_read = ar.filter_bytes(archive_, -1);
  // A decompressor program that failed (a truncated stream) shows only when it is closed.
  if (ar.read_close(archive_) < ARCHIVE_WARN) return ArchiveDamaged(ar.error_string(archive_));
  // The archive's end is reached (what follows the end marker is padding).
  progress_.bytes_read = std::max(progress_.bytes_read, progress_.total_bytes);
  return true;
}

bool ImportRun::ReadFolder(std::string path) {
  namespace fs = std::filesystem;
  // A dump unpacked under one top folder: that folder is the root.
  if (const std::vector<std::string> tops = ListSubFolders(path);
      tops.size() == 1 && ListFilesByExt(path, ".*").empty() && !fs::is_symlink(fs::path(path) / tops[0])) {
    const std::string top = path + "/" + tops[0];
    const std::vector<std::string> files = ListFilesByExt(top, ".*");
    const bool discs_in_top =
        std::any_of(files.begin(), files.end(), [](const std::string& name) { return IsValidDiscID(name); });
    if (!discs_in_top && !ListSubFolders(top).empty()) path = top;
  }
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
  LineWindowReader reader(kLineWindowBytes);
  for (const std::string& category : ListSubFolders(dbdir)) {
    std::string folder = dbdir + "/" + category;
    // The user's own folders (covers, notes) are not read as categories.
    if (!UsableCategory(category) || !HoldsDataFiles(folder)) continue;
    for (const std::string& file : ListFilesByExt(folder, ".*")) {
      if (!ReadExistingFile(category, folder + "/" + file, &reader)) return false;
    }
  }
  progress_.phase = DumpPhase::kReadingSource;
  return true;
}

bool ImportRun::ReadExistingFile(const std::string& category, const std::string& path, LineWindowReader* reader) {
  if (!reader->Open(path)) {
    error_ = "Cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Records: a line starting "#FILENAME=" with a valid disc ID, up to the next such line. The
  // file is read a window at a time; what is held starts at the record in hand (or, between
  // records, at the line in hand), so memory stays within a window and one record. A record that
  // outgrows kMaxDiscFileBytes is dropped as it is read and counted when it ends.
  constexpr std::string_view kStart = "#FILENAME=";
  constexpr size_t kNoRecord = std::string_view::npos;
  constexpr size_t kLimit = static_cast<size_t>(kMaxDiscFileBytes);
  size_t record_start = kNoRecord;  // in the held text
  std::string record_id;
  bool too_large = false;  // the record in hand outgrew the limit and is not kept
  bool skip_line = false;  // the held text starts inside a line whose start was dropped
  size_t scan_from = 0;    // in the held text: the first line not looked at yet
  auto close_record = [&](std::string_view text, size_t end) {
    if (too_large || (record_start != kNoRecord && end - record_start > kLimit)) {
      ++progress_.skipped[static_cast<size_t>(DumpSkip::kTooLarge)];
      return true;
    }
    if (record_start == kNoRecord) return true;
    DumpSkip skip{};
    uint32_t slot = 0;
    char id[8];
    const std::string name = category + "/" + record_id;
    if (Classify(name, false, true, &skip, &slot, id) != Verdict::kDisc) return true;
    return Offer(name, slot, id, text.substr(record_start, end - record_start), false);
  };
  for (;;) {
    const LineWindowReader::Fill fill = reader->Read();
    if (fill == LineWindowReader::Fill::kError) {
      error_ = "Cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    const bool end = fill == LineWindowReader::Fill::kEnd;
    const std::string_view text = reader->Text();
    const size_t limit = end ? text.size() : reader->LastLineEnd();
    size_t pos = scan_from;
    if (skip_line) {
      const size_t line_end = LineEndFrom(text, 0);
      if (line_end == text.size() && !end) {
        reader->Drop(text.size());
        continue;
      }
      pos = AfterLineEnd(text, line_end);
      skip_line = false;
    }
    while (pos < limit) {
      const size_t line_end = LineEndFrom(text, pos);
      const std::string_view line = text.substr(pos, line_end - pos);
      const size_t next = AfterLineEnd(text, line_end);
      if (line.substr(0, kStart.size()) == kStart) {
        const std::string_view id = TrimBlanks(line.substr(kStart.size()));
        if (IsValidDiscID(id)) {
          if (!close_record(text, pos)) return false;
          record_start = next;
          record_id.assign(id);
          too_large = false;
        }
      }
      pos = next;
    }
    if (end) return close_record(text, text.size());
    const size_t keep_from = record_start == kNoRecord ? pos : record_start;
    if (text.size() - keep_from > kLimit) {
      // More than a record can be: the record in hand (or one endless line) is let go.
      if (record_start != kNoRecord) too_large = true;
      record_start = kNoRecord;
      skip_line = pos < text.size();
      reader->Drop(text.size());
      scan_from = 0;
      continue;
    }
    reader->Drop(keep_from);
    if (record_start != kNoRecord) record_start = 0;
    scan_from = pos - keep_from;
  }
}

}  // namespace melvaro::dump
