#include "local/index_builder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "core/files.h"
#include "core/format.h"
#include "core/message_boxes.h"
#include "core/timing.h"
#include "local/database.h"
#include "local/dump_import.h"
#include "local/entry_cache.h"
#include "local/entry_scan.h"
#include "local/import_pipeline.h"

namespace melvaro {

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
int64_t RoundEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

}  // namespace

int64_t BuildRemaining(int64_t elapsed, int64_t total_bytes, int64_t bytes_done, int64_t previous) {
  if (bytes_done == 0) return previous;
  return RoundEven(static_cast<double>(elapsed) * static_cast<double>(total_bytes - bytes_done) /
                   static_cast<double>(bytes_done));
}

int32_t BuildProgressPosition(int64_t elapsed, int64_t remaining) {
  if (elapsed + remaining == 0) return static_cast<int32_t>(elapsed * kBuildProgressMax);
  return static_cast<int32_t>(
      RoundEven(static_cast<double>(elapsed) * kBuildProgressMax / static_cast<double>(elapsed + remaining)));
}

std::vector<BuildStatUpdate> BuildEndStats(const IndexBuilder& builder, int64_t elapsed_ms) {
  const double seconds = static_cast<double>(std::max<int64_t>(elapsed_ms, 1)) / 1000.0;
  const int64_t records_speed = RoundEven(static_cast<double>(builder.BuildRecords.load()) / seconds);
  const int64_t bytes_speed = RoundEven(static_cast<double>(builder.BuildTotalBytes) / seconds);
  return {
      {BuildStat::kTimeRemaining, "Time Remaining : " + SecondsToHMS(0), 0},
      {BuildStat::kRecordsSpeed, "Records Speed : " + std::to_string(records_speed) + " rec / sec", 0},
      {BuildStat::kBytesSpeed, "Bytes Speed : " + BytesToStr(2, bytes_speed) + " / sec", 0},
      {BuildStat::kProgress, std::string(), kBuildProgressMax},
  };
}

ImportFileResult IndexBuilder::ImportaFile(const std::string& path, std::string* category_text) {
  DataFileReader reader;
  ImportFileResult result = reader.Import(path, category_text);
  BuildRecords += result.records;
  return result;
}

namespace {

// The data files of every category folder of a database, in name order.
struct CategoryFiles {
  std::vector<std::string> folders;
  std::vector<std::string> paths;  // every data file, category after category
  std::vector<size_t> first_file;  // index in `paths` of each folder's first file, and paths.size()
};

CategoryFiles ListCategoryFiles(const std::string& build_path) {
  CategoryFiles files;
  const std::string base = AddSlash(build_path);
  files.folders = ListSubFolders(build_path);
  for (const std::string& folder : files.folders) {
    files.first_file.push_back(files.paths.size());
    const std::string dir = base + folder + kPathSeparator;
    for (const std::string& file : ListFilesByExt(base + folder, ".*")) files.paths.push_back(dir + file);
  }
  files.first_file.push_back(files.paths.size());
  return files;
}

// The statistics of one build and the groups of updates ImportaTutto reports, in their order.
class BuildStats {
 public:
  BuildStats(const IndexBuilder& builder, const BuildProgressCallback& progress)
      : builder_(builder),
        progress_(progress),
        total_files_(std::to_string(builder.BuildFiles.size())),
        total_bytes_(BytesToStr(2, builder.BuildTotalBytes)) {
    TimerStart(timer_, builder_.BuildClock);
    Report({{BuildStat::kProgress, std::string(), 0}});
  }
  ~BuildStats() { TimerStop(timer_, builder_.BuildClock); }

  // Before the data file at `path` is taken: the counters, the time remaining, the progress and,
  // once a second has passed, the speeds.
  void BeforeFile(const std::string& path) {
    std::vector<BuildStatUpdate> group = Counters();
    remaining_ = BuildRemaining(Elapsed(), builder_.BuildTotalBytes, bytes_done_, remaining_);
    group.push_back(
        {BuildStat::kTimeRemaining, "Time Remaining : " + SecondsToHMS(static_cast<int32_t>(remaining_)), 0});
    group.push_back({BuildStat::kProgress, std::string(), BuildProgressPosition(Elapsed(), remaining_)});
    const int64_t size = GetFileSize64(path);
    if (size > 0) bytes_done_ += size;
    const int64_t now = Elapsed();
    if (now != 0) {
      const int64_t records_speed = RoundEven(static_cast<double>(builder_.BuildRecords.load()) / now);
      const int64_t bytes_speed = RoundEven(static_cast<double>(bytes_done_) / now);
      group.push_back({BuildStat::kRecordsSpeed, "Records Speed : " + std::to_string(records_speed) + " rec / sec", 0});
      group.push_back({BuildStat::kBytesSpeed, "Bytes Speed : " + BytesToStr(2, bytes_speed) + " / sec", 0});
    }
    Report(std::move(group));
  }

  // After a data file: the counters.
  void AfterFile() {
    ++files_done_;
    Report(Counters());
  }

 private:
  int64_t Elapsed() const { return SecondsSince(timer_.StartTime, builder_.BuildClock); }

  std::vector<BuildStatUpdate> Counters() const {
    return {
        {BuildStat::kFilesProcessed, "Files Processed : " + std::to_string(files_done_) + " of " + total_files_, 0},
        {BuildStat::kRecordsImported, "Records Imported : " + std::to_string(builder_.BuildRecords.load()), 0},
        {BuildStat::kTimeElapsed, "Time Elapsed : " + ElapsedToHMS(timer_.StartTime, builder_.BuildClock), 0},
        {BuildStat::kBytesProcessed, "Bytes Processed : " + BytesToStr(2, bytes_done_) + " of " + total_bytes_, 0},
    };
  }

  void Report(std::vector<BuildStatUpdate>&& group) const {
    if (progress_) progress_(group);
  }

  const IndexBuilder& builder_;
  const BuildProgressCallback& progress_;
  const std::string total_files_;
  const std::string total_bytes_;
  TTimerRecord timer_;
  int64_t remaining_ = 0;
  int64_t bytes_done_ = 0;
  int32_t files_done_ = 0;
};

// Writes each category's index file to a temporary file beside it ("." + name + ".XXXXXX") as its
// entries come, so that no category is held whole in memory; a file is flushed to disk on a thread
// of its own while the next category goes on. Nothing replaces an index file
// until Commit: a build that fails or is killed leaves the old index files as they were.
class IndexFileWriter {
 public:
  explicit IndexFileWriter(std::vector<std::string>* errors) : errors_(errors) {}
  ~IndexFileWriter() {
    Wait();
    Close(&file_);
    Discard();
  }

  // Has the entry starts of each file found as it is written, to keep them once it is in place.
  void FindStarts() { find_starts_ = true; }

  // Starts the index file `path` with the index header.
  void Begin(const std::string& path) {
    file_.path = path;
    starts_.clear();
    starts_ok_ = find_starts_;
    file_.fd = CreateFileBeside(path, &file_.temp);
    if (file_.fd < 0) {
      Fail(path, errno);
      return;
    }
    written_.push_back(Written{.temp = file_.temp, .path = path});
    Append(IndexHeaderText());
  }

  // Appends `bytes` to the file begun, and has the system start putting them on disk.
  void Append(std::string_view bytes) {
    if (file_.fd < 0 || failed_) return;
    if (const int err = WriteWhole(file_.fd, bytes); err != 0) {
      Fail(file_.path, err);
      return;
    }
    sync_file_range(file_.fd, file_.size, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    if (starts_ok_) {
      // Each piece is whole entries (or the header), so the piece's entries are the file's.
      piece_.clear();
      const auto base = static_cast<uint64_t>(file_.size);
      starts_ok_ = ScanEntries(bytes, &piece_) == bytes.size() && base + bytes.size() <= UINT32_MAX;
      for (const uint32_t start : piece_) starts_.push_back(static_cast<uint32_t>(base + start));
    }
    file_.size += static_cast<off_t>(bytes.size());
  }

  // Flushes the file begun to disk and closes it, on a thread of its own.
  void Finish() {
    Wait();
    if (file_.fd < 0) return;
    if (starts_ok_ && fstat(file_.fd, &written_.back().written) == 0) {
      written_.back().starts = std::move(starts_);
      written_.back().starts_found = true;
    }
    starts_.clear();
    flushing_ = std::async(std::launch::async, [this, file = file_]() mutable {
      if (fsync(file.fd) != 0) Fail(file.path, errno);
      Close(&file);
    });
    file_ = OpenFile();
  }

  void Wait() {
    if (flushing_.valid()) flushing_.get();
  }

  // True once a write or a flush failed.
  bool Failed() const { return failed_; }

  // Puts every file written in place of its index file at once, then removes every other index
  // file of `folder`, so the index is exactly the categories written. All or nothing: each new
  // file changes places with the old one (which keeps the new file's temporary name until
  // Discard); should one fail, those done are changed back and the old index stays as it was.
  // Only when changing back fails too does an index file stay replaced: *replaced then names it
  // (and the errors say why). Call after Wait, when no write has failed.
  void Commit(const std::string& folder, std::vector<std::string>* replaced) {
    // A folder in an index file's place would change places with the new file: refused first.
    for (const Written& file : written_) {
      struct stat st;
      if (lstat(file.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) errors_->push_back(file.path + ": is a folder");
    }
    if (!errors_->empty()) return;
    size_t done = 0;
    for (; done < written_.size(); ++done) {
      Written& file = written_[done];
      file.had_old = renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) == 0;
      if (file.had_old) continue;
      const int exchange_error = errno;
      // No old file to change places with: the new one takes the free name. A file system that
      // cannot change places: a plain rename, which cannot be undone.
      if (exchange_error == ENOENT &&
          renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_NOREPLACE) == 0) {
        continue;
      }
      if (exchange_error == EINVAL && rename(file.temp.c_str(), file.path.c_str()) == 0) {
        file.for_good = true;
        continue;
      }
      errors_->push_back(file.path + ": " + std::strerror(exchange_error == ENOENT ? errno : exchange_error));
      break;
    }
    if (done < written_.size()) {
      for (size_t i = done; i-- > 0;) {
        Written& file = written_[i];
        const int err = PutBack(file);
        if (err == 0) continue;
        errors_->push_back(file.path + ": " + std::strerror(err));
        replaced->push_back(file.path);
        if (!file.had_old) file.temp.clear();  // the new file stays under the index file's name
      }
      return;
    }
    std::vector<std::string> kept;
    for (Written& file : written_) {
      if (!file.had_old || file.for_good) file.temp.clear();  // nothing left under the temporary name
      kept.push_back(file.path.substr(file.path.rfind(kPathSeparator) + 1));
    }
    const std::string base = AddSlash(folder);
    for (const std::string& name : ListIndexFiles(folder)) {
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) unlink((base + name).c_str());
    }
  }

  // After Commit: keeps the entry starts of the files put in place (KeepWrittenEntryStarts).
  // Returns the index files whose starts were found but left out (too fresh for `rules`).
  std::vector<std::string> KeepStarts(const KeptStartsRules& rules) {
    std::vector<std::string> left_out;
    for (Written& file : written_) {
      if (!file.starts_found) continue;
      if (!KeepWrittenEntryStarts(file.path, file.written, file.starts, rules)) left_out.push_back(file.path);
      file.starts = std::vector<uint32_t>();
    }
    return left_out;
  }

  // Removes what is left under the temporary names: new files not put in place, or the old index
  // files they replaced.
  void Discard() {
    for (const Written& file : written_) {
      if (!file.temp.empty()) unlink(file.temp.c_str());
    }
    written_.clear();
  }

 private:
  struct OpenFile {
    int fd = -1;
    off_t size = 0;
    std::string path;
    std::string temp;
  };
  struct Written {
    std::string temp;  // empty when nothing is left under it
    std::string path;
    bool had_old = false;   // the new file changed places with an old index file
    bool for_good = false;  // renamed over the index file: no way back
    bool starts_found = false;
    std::vector<uint32_t> starts = {};  // its entry starts
    struct stat written {};             // its status after the last write
  };

  // Undoes putting `file` in place: the old index file back, or the name freed again. 0, or the
  // errno of the failure.
  static int PutBack(const Written& file) {
    if (file.for_good) return EXDEV;
    const int done = file.had_old ? renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE)
                                  : rename(file.path.c_str(), file.temp.c_str());
    return done == 0 ? 0 : errno;
  }

  void Fail(const std::string& path, int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_->push_back(path + ": " + std::strerror(err));
    failed_ = true;
  }
  void Close(OpenFile* file) {
    if (file->fd >= 0 && close(file->fd) != 0) Fail(file->path, errno);
    file->fd = -1;
  }

  std::vector<std::string>* errors_;
  std::mutex mutex_;  // guards errors_ while a flush runs
  std::atomic<bool> failed_{false};
  OpenFile file_;  // the file being written
  std::vector<Written> written_;
  std::future<void> flushing_;
  bool find_starts_ = false;
  bool starts_ok_ = false;        // the starts of the file being written are being found
  std::vector<uint32_t> starts_;  // of the file being written
  std::vector<uint32_t> piece_;
};

// True for the temporary files of an index build: "." + name + ".mvr." + six letters or digits.
bool IsIndexTempFileName(std::string_view name) {
  constexpr std::string_view kMiddle = ".mvr.";
  constexpr size_t kRandom = 6;
  if (name.size() < 2 + kMiddle.size() + kRandom || name[0] != '.') return false;
  const size_t middle = name.size() - kRandom - kMiddle.size();
  if (name.substr(middle, kMiddle.size()) != kMiddle) return false;
  for (char c : name.substr(name.size() - kRandom)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Removes what builds that were killed left behind.
void RemoveLeftoverTempFiles(const std::string& folder) {
  const std::string base = AddSlash(folder);
  for (const std::string& name : ListFilesByExt(folder, ".*")) {
    if (IsIndexTempFileName(name)) unlink((base + name).c_str());
  }
}

}  // namespace

bool IndexBuilder::CreaEContaListaFiles() {
  BuildFiles = ListCategoryFiles(BuildPath).paths;
  BuildTotalBytes = 0;
  bool valid = false;
  if (!BuildFiles.empty()) {
    const std::string& first = BuildFiles.front();
    valid = IsDataFileName(std::string_view(first).substr(first.rfind(kPathSeparator) + 1));
  }
  for (const std::string& file : BuildFiles) {
    int64_t size = GetFileSize64(file);
    if (size > 0) BuildTotalBytes += size;
  }
  return valid;
}

void IndexBuilder::ImportaTutto(const BuildProgressCallback& progress) {
  unreadable_files_ = 0;
  truncated_files_ = 0;
  write_errors_.clear();
  replaced_files_.clear();
  BuildStats stats(*this, progress);
  RemoveLeftoverTempFiles(BuildPath);
  const CategoryFiles files = ListCategoryFiles(BuildPath);
  const std::string base = AddSlash(BuildPath);
  ImportPipeline pipeline(files.paths, BuildKeptStarts);
  IndexFileWriter writer(&write_errors_);
  if (BuildKeptStarts) writer.FindStarts();
  starts_left_out_.clear();
  auto stopped = [&] { return BuildAbort || BuildInterrupt || writer.Failed(); };
  for (size_t f = 0; f < files.folders.size() && !BuildInterrupt && !writer.Failed(); ++f) {
    // The index file: the header, then the entries of each data file in order.
    writer.Begin(base + files.folders[f] + kIndexExtension);
    for (size_t j = files.first_file[f]; j < files.first_file[f + 1]; ++j) {
      stats.BeforeFile(files.paths[j]);
      std::string entries;
      const ImportFileResult result = pipeline.Take(j, &entries);
      writer.Append(entries);
      pipeline.GiveBack(std::move(entries));
      BuildRecords += result.records;
      if (!result.readable) ++unreadable_files_;
      if (result.truncated) ++truncated_files_;
      stats.AfterFile();
      if (stopped()) break;
    }
    if (BuildInterrupt || writer.Failed()) break;
    writer.Finish();
    if (BuildAbort) break;
  }
  writer.Wait();
  // Finished, or cancelled by the user: the categories written replace the index. Interrupted or
  // not written whole: the old index stays as it was.
  if (!BuildInterrupt && write_errors_.empty()) {
    writer.Commit(BuildPath, &replaced_files_);
    if (BuildKeptStarts && write_errors_.empty()) starts_left_out_ = writer.KeepStarts(*BuildKeptStarts);
  }
  writer.Discard();
}

IndexBuilder::~IndexBuilder() { ReleaseFolder(); }

bool IndexBuilder::LockFolder() {
  ReleaseFolder();
  folder_lock_ = open(BuildPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_lock_ >= 0 && flock(folder_lock_, LOCK_EX | LOCK_NB) == 0) return true;
  ReleaseFolder();
  return false;
}

void IndexBuilder::ReleaseFolder() {
  if (folder_lock_ >= 0) close(folder_lock_);
  folder_lock_ = -1;
}

BuildStartResult StartBuild(IndexBuilder& builder, const std::string& folder) {
  builder.BuildPath = folder;
  if (!DirectoryExists(builder.BuildPath)) {
    ShowError(kSelectValidPathMessage);
    return BuildStartResult::kInvalidPath;
  }
  RemoveLeftOverImports(builder.BuildPath);
  // The old index files stay until the new ones are complete (ImportaTutto), so nothing is
  // deleted here, whatever the folder turns out to be.
  if (!ListIndexFiles(builder.BuildPath).empty() && !AskYesNo(kIndexExistsQuestion)) {
    return BuildStartResult::kDeclined;
  }
  if (!builder.CreaEContaListaFiles()) {
    ShowError(kNotWinDatabaseMessage);
    return BuildStartResult::kNotDatabase;
  }
  if (!builder.LockFolder()) {
    ShowError(kBuildBusyMessage);
    return BuildStartResult::kBusy;
  }
  builder.BuildRecords = 0;
  builder.BuildAbort = false;
  builder.BuildInterrupt = false;
  builder.BuildRunning = true;
  return BuildStartResult::kReady;
}

std::string BuildCompletionMessage(const IndexBuilder& builder) {
  if (builder.BuildInterrupt) return std::string(kBuildAbortedMessage) + "\r\n" + kIndexKeptMessage;
  std::string message = builder.BuildAbort ? kBuildAbortedMessage : kBuildDoneMessage;
  const int32_t unreadable = builder.UnreadableFiles();
  const int32_t truncated = builder.TruncatedFiles();
  if (unreadable > 0 || truncated > 0) {
    message += "\r\n";
    message += "Data files skipped: " + std::to_string(unreadable) + " could not be read, " +
               std::to_string(truncated) + " ended inside a record (that record was left out).";
  }
  return message;
}

std::string IndexReplacedMessage(const std::vector<std::string>& replaced) {
  if (replaced.empty()) return kIndexKeptMessage;
  std::string list;
  for (const std::string& path : replaced) list += (list.empty() ? "" : ", ") + path;
  return "These M.V.R. Index files were replaced and could not be put back: " + list +
         ". The others were left as they were; build the index again.";
}

bool FinishBuild(IndexBuilder& builder) {
  builder.BuildRunning = false;
  builder.ReleaseFolder();
  if (!builder.WriteErrors().empty()) {
    std::string message = "The M.V.R. Index could not be written:";
    for (const std::string& error : builder.WriteErrors()) message += "\r\n" + error;
    message += "\r\n";
    message += IndexReplacedMessage(builder.ReplacedFiles());
    ShowError(message);
    return false;
  }
  ShowInfo(BuildCompletionMessage(builder));
  return !builder.BuildAbort && !builder.BuildInterrupt;
}

}  // namespace melvaro
