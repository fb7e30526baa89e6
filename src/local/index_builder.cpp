#include "local/index_builder.h"

#include <unistd.h>

#include <cmath>
#include <future>

#include "core/files.h"
#include "core/format.h"
#include "core/message_boxes.h"
#include "core/timing.h"
#include "local/database.h"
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
    TimerStart(timer_);
    Report({{BuildStat::kProgress, std::string(), 0}});
  }
  ~BuildStats() { TimerStop(timer_); }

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
  int64_t Elapsed() const { return SecondsSince(timer_.StartTime); }

  std::vector<BuildStatUpdate> Counters() const {
    return {
        {BuildStat::kFilesProcessed, "Files Processed : " + std::to_string(files_done_) + " of " + total_files_, 0},
        {BuildStat::kRecordsImported, "Records Imported : " + std::to_string(builder_.BuildRecords.load()), 0},
        {BuildStat::kTimeElapsed, "Time Elapsed : " + ElapsedToHMS(timer_.StartTime), 0},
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

// Writes the index files on the side, one at a time, while the next category is imported: a
// temporary file in the same folder is renamed over the index file only once it is complete.
class IndexFileWriter {
 public:
  explicit IndexFileWriter(std::vector<std::string>* errors) : errors_(errors) {}
  ~IndexFileWriter() { Wait(); }

  void Write(std::string path, std::vector<std::string> text) {
    Wait();
    writing_ = std::async(std::launch::async, [this, path = std::move(path), text = std::move(text)] {
      std::string error;
      if (!WriteFileAtomic(path, text, &error)) errors_->push_back(error);
    });
  }

  void Wait() {
    if (writing_.valid()) writing_.get();
  }

 private:
  std::vector<std::string>* errors_;  // only touched by the one write running
  std::future<void> writing_;
};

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
  BuildStats stats(*this, progress);
  const CategoryFiles files = ListCategoryFiles(BuildPath);
  const std::string base = AddSlash(BuildPath);
  IndexFileWriter writer(&write_errors_);
  ImportPipeline pipeline(files.paths);
  for (size_t f = 0; f < files.folders.size(); ++f) {
    // The index file's text: the header, then the entries of each data file in order.
    std::vector<std::string> category_text{IndexHeaderText()};
    for (size_t j = files.first_file[f]; j < files.first_file[f + 1]; ++j) {
      stats.BeforeFile(files.paths[j]);
      std::string entries;
      const ImportFileResult result = pipeline.Take(j, &entries);
      category_text.push_back(std::move(entries));
      BuildRecords += result.records;
      if (!result.readable) ++unreadable_files_;
      if (result.truncated) ++truncated_files_;
      stats.AfterFile();
      if (BuildAbort) break;
    }
    writer.Write(base + files.folders[f] + kIndexExtension, std::move(category_text));
    if (BuildAbort) break;
  }
}

BuildStartResult StartBuild(IndexBuilder& builder, const std::string& folder) {
  builder.BuildPath = folder;
  if (!DirectoryExists(builder.BuildPath)) {
    ShowError(kSelectValidPathMessage);
    return BuildStartResult::kInvalidPath;
  }
  std::vector<std::string> old_index = ListIndexFiles(builder.BuildPath);
  if (!old_index.empty()) {
    if (!AskYesNo(kIndexExistsQuestion)) return BuildStartResult::kDeclined;
    const std::string base = AddSlash(builder.BuildPath);
    for (const std::string& name : old_index) unlink((base + name).c_str());
  }
  if (!builder.CreaEContaListaFiles()) {
    ShowError(kNotWinDatabaseMessage);
    return BuildStartResult::kNotDatabase;
  }
  builder.BuildRecords = 0;
  builder.BuildAbort = false;
  builder.BuildRunning = true;
  return BuildStartResult::kReady;
}

std::string BuildCompletionMessage(const IndexBuilder& builder) {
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

bool FinishBuild(IndexBuilder& builder) {
  builder.BuildRunning = false;
  if (!builder.WriteErrors().empty()) {
    std::string message = "The M.V.R. Index could not be written:";
    for (const std::string& error : builder.WriteErrors()) message += "\r\n" + error;
    ShowError(message);
    return false;
  }
  ShowInfo(BuildCompletionMessage(builder));
  return !builder.BuildAbort;
}

}  // namespace melvaro
