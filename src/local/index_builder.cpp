#include "local/index_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/format.h"
#include "core/message_boxes.h"
#include "core/text.h"
#include "core/timing.h"
#include "local/byte_search.h"
#include "local/database.h"
#include "local/text_lines.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

constexpr std::string_view kFilenameMark = "#FILENAME";
constexpr std::string_view kFilenameKey = "#FILENAME=";
constexpr std::string_view kDiscIdKey = "DISCID=";
constexpr std::string_view kTitleKey = "DTITLE=";

// Appends `line` with its first "DTITLE=" removed.
void AppendTitlePart(std::string_view line, std::string* title) {
  size_t key = line.find(kTitleKey);
  if (key == std::string_view::npos) {
    title->append(line);
  } else {
    title->append(line.substr(0, key));
    title->append(line.substr(key + kTitleKey.size()));
  }
}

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

std::string RemoveFirst(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - key.size());
  out.append(text.substr(0, at));
  out.append(text.substr(at + key.size()));
  return out;
}

namespace {

// Imports the records of `text` into `out`. A record starts at a line holding "#FILENAME" whose
// rest, once the first "#FILENAME=" is removed and blanks trimmed, is a disc ID; the title is the
// line after the first later "DISCID=" line (less its "DTITLE="), continued by the directly
// following lines holding "DTITLE="; the two lines after the title are stepped over and the search
// for the next record goes on one line later. A line is looked at as a record start only when it
// is not the text's last line.
//
// With `more` the text is a window of the file that ends at a line boundary, and the file goes on
// after it: a record that needs lines beyond the window is left alone, and the function returns the
// line start to go on from in the next window, with *skip lines to step over there first. Without
// `more` the text is the whole file and the function returns kNotFound.
size_t ImportLines(std::string_view text, bool more, int* skip, std::string* out, ImportFileResult* result) {
  static const BytePattern kFilename(kFilenameMark, false);
  static const BytePattern kDiscId(kDiscIdKey, false);
  const char* base = text.data();
  const size_t size = text.size();
  const size_t finished = more ? size : kNotFound;
  size_t pos = 0;  // always a line start
  while (*skip > 0) {
    if (pos >= size) return finished;
    pos = AfterLineEnd(text, LineEndFrom(text, pos));
    --*skip;
  }
  std::string title;
  for (;;) {
    size_t hit = kFilename.Find(base, size, pos);
    if (hit == kNotFound) return finished;
    size_t line_start = LineStartBack(text, hit, pos);
    // Where the record would need lines the window does not hold: go on from its start line.
    const size_t wait = more ? line_start : kNotFound;
    size_t line_end = LineEndFrom(text, hit + kFilenameMark.size());
    size_t next = AfterLineEnd(text, line_end);
    if (!LineExists(text, next)) return wait;  // the last line is never a record start

    std::string rest = RemoveFirst(text.substr(line_start, line_end - line_start), kFilenameKey);
    std::string_view id = TrimBlanks(rest);
    if (!IsValidDiscID(id)) {
      pos = next;
      continue;
    }

    // The text may end inside the record: before its identity line, its title, or the two lines
    // after the title. Such a record gets no entry.
    auto cut_short = [&] {
      if (!more) result->truncated = true;
      return wait;
    };
    size_t disc_id = kDiscId.Find(base, size, next);
    if (disc_id == kNotFound) return cut_short();
    size_t title_start = AfterLineEnd(text, LineEndFrom(text, disc_id + kDiscIdKey.size()));
    if (!LineExists(text, title_start)) return cut_short();
    size_t title_end = LineEndFrom(text, title_start);
    title.clear();
    AppendTitlePart(text.substr(title_start, title_end - title_start), &title);
    for (;;) {
      size_t further = AfterLineEnd(text, title_end);
      if (!LineExists(text, further)) {
        if (more) return wait;
        break;
      }
      size_t further_end = LineEndFrom(text, further);
      std::string_view line = text.substr(further, further_end - further);
      if (line.find(kTitleKey) == std::string_view::npos) break;
      AppendTitlePart(line, &title);
      title_end = further_end;
    }
    size_t year = AfterLineEnd(text, title_end);
    if (!LineExists(text, year)) return cut_short();
    size_t genre = AfterLineEnd(text, LineEndFrom(text, year));
    if (!LineExists(text, genre)) return cut_short();
    AppendIndexEntry(out, id, title);
    ++result->records;
    size_t skipped = AfterLineEnd(text, LineEndFrom(text, genre));
    if (!LineExists(text, skipped)) {
      if (!more) return kNotFound;
      *skip = 1;
      return skipped;
    }
    pos = AfterLineEnd(text, LineEndFrom(text, skipped));
  }
}

// Reads a data file in windows of a buffer that stays in the processor's cache, and imports each
// window as it comes: the same entries as importing the whole text at once.
std::atomic<size_t> g_window_for_testing{0};

class DataFileReader {
 public:
  static constexpr size_t kWindow = size_t{256} << 10;

  ImportFileResult Import(const std::string& path, std::string* out) {
    ImportFileResult result;
    const size_t out_before = out->size();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      result.readable = false;
      return result;
    }
    if (capacity_ == 0) {
      size_t window = g_window_for_testing.load();
      Grow(window > 0 ? window : kWindow);
    }
    size_t have = 0;
    bool end = false;
    int skip = 0;
    for (;;) {
      while (!end && have < capacity_) {
        ssize_t n = read(fd, data_.get() + have, capacity_ - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          close(fd);
          out->resize(out_before);  // a file that fails half-way counts as not read at all
          ImportFileResult failed;
          failed.readable = false;
          return failed;
        }
        if (n == 0) {
          end = true;
          break;
        }
        // A NUL byte ends the readable text.
        const void* nul = std::memchr(data_.get() + have, 0, static_cast<size_t>(n));
        if (nul != nullptr) {
          have = static_cast<size_t>(static_cast<const char*>(nul) - data_.get());
          end = true;
          break;
        }
        have += static_cast<size_t>(n);
      }
      if (end) {
        ImportLines(std::string_view(data_.get(), have), false, &skip, out, &result);
        break;
      }
      // The window ends after the last LF, or after the last CR that is not the final byte.
      size_t limit = 0;
      for (size_t i = have; i > 0; --i) {
        char c = data_[i - 1];
        if (c == '\n' || (c == '\r' && i < have)) {
          limit = i;
          break;
        }
      }
      size_t resume = 0;
      if (limit > 0) resume = ImportLines(std::string_view(data_.get(), limit), true, &skip, out, &result);
      std::memmove(data_.get(), data_.get() + resume, have - resume);
      have -= resume;
      if (have == capacity_) Grow(capacity_ * 2);  // one record longer than the window
    }
    close(fd);
    return result;
  }

 private:
  void Grow(size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (capacity_ > 0) std::memcpy(bigger.get(), data_.get(), capacity_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

}  // namespace

void SetImportWindowForTesting(size_t bytes) { g_window_for_testing = bytes; }

ImportFileResult ImportDataText(std::string_view data, std::string* category_text) {
  ImportFileResult result;
  int skip = 0;
  ImportLines(TextBeforeNul(data), false, &skip, category_text, &result);
  return result;
}

ImportFileResult IndexBuilder::ImportaFile(const std::string& path, std::string* category_text) {
  DataFileReader reader;
  ImportFileResult result = reader.Import(path, category_text);
  BuildRecords += result.records;
  return result;
}

bool IndexBuilder::CreaEContaListaFiles() {
  BuildFiles.clear();
  BuildTotalBytes = 0;
  if (DirectoryExists(BuildPath)) {
    const std::string base = AddSlash(BuildPath);
    for (const std::string& folder : ListSubFolders(BuildPath)) {
      const std::string dir = base + folder + kPathSeparator;
      for (const std::string& file : ListFilesByExt(base + folder, ".*")) BuildFiles.push_back(dir + file);
    }
  }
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

namespace {

// Writes the pieces one after the other to a new file in the same folder, flushes it to disk and
// renames it over `path`: the file is either the old one or the whole new one. On failure the new
// file is removed and *error names the file and the reason.
bool WritePiecesAtomic(const std::string& path, const std::vector<std::string>& pieces, std::string* error) {
  auto fail = [&](int err, const std::string& temp) {
    if (!temp.empty()) unlink(temp.c_str());
    *error = path + ": " + std::strerror(err);
    return false;
  };
  const size_t slash = path.rfind(kPathSeparator);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = AddSlash(folder) + "." + name + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail(errno, std::string());
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  for (const std::string& piece : pieces) {
    size_t done = 0;
    while (done < piece.size()) {
      ssize_t n = write(fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        close(fd);
        return fail(err, temp);
      }
      done += static_cast<size_t>(n);
    }
  }
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    return fail(err, temp);
  }
  if (close(fd) != 0) return fail(errno, temp);
  if (rename(temp.c_str(), path.c_str()) != 0) return fail(errno, temp);
  return true;
}

// Reads and imports data files ahead of the loop that reports them, on two threads, keeping at
// most kAhead files done but not yet taken.
class ImportPipeline {
 public:
  static constexpr size_t kAhead = 6;

  explicit ImportPipeline(const std::vector<std::string>& paths) : paths_(paths), slots_(paths.size()) {
    unsigned threads = std::thread::hardware_concurrency();
    if (threads < 1) threads = 1;
    if (threads > 2) threads = 2;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~ImportPipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Waits for file j (taken in order) and moves its entries out.
  ImportFileResult Take(size_t j, std::string* text) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return slots_[j].done; });
    *text = std::move(slots_[j].text);
    slots_[j].text = std::string();
    taken_ = j + 1;
    changed_.notify_all();
    return slots_[j].result;
  }

 private:
  struct Slot {
    bool done = false;
    std::string text;
    ImportFileResult result;
  };

  void Work() {
    DataFileReader reader;
    for (;;) {
      size_t j;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= paths_.size() || next_ < taken_ + kAhead; });
        if (stop_ || next_ >= paths_.size()) return;
        j = next_++;
      }
      std::string text;
      // Entries take about a thirtieth of a data file; room for more spares most regrowth.
      const int64_t size = GetFileSize64(paths_[j]);
      if (size > 0) text.reserve(static_cast<size_t>(size / 16) + 256);
      ImportFileResult result = reader.Import(paths_[j], &text);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[j].text = std::move(text);
        slots_[j].result = result;
        slots_[j].done = true;
      }
      changed_.notify_all();
    }
  }

  const std::vector<std::string>& paths_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

void IndexBuilder::ImportaTutto(const BuildProgressCallback& progress) {
  unreadable_files_ = 0;
  truncated_files_ = 0;
  write_errors_.clear();

  auto report = [&](std::vector<BuildStatUpdate>&& group) {
    if (progress) progress(group);
  };

  int64_t remaining = 0;
  TTimerRecord timer;
  TimerStart(timer);
  int64_t bytes_done = 0;
  int32_t files_done = 0;
  report({{BuildStat::kProgress, std::string(), 0}});

  auto elapsed = [&] { return SecondsSince(timer.StartTime); };
  const std::string total_files = std::to_string(BuildFiles.size());
  const std::string total_bytes = BytesToStr(2, BuildTotalBytes);
  auto counters = [&](std::vector<BuildStatUpdate>* group) {
    group->push_back({BuildStat::kFilesProcessed,
                      "Files Processed : " + std::to_string(files_done) + " of " + total_files, 0});
    group->push_back({BuildStat::kRecordsImported, "Records Imported : " + std::to_string(BuildRecords.load()), 0});
    group->push_back({BuildStat::kTimeElapsed, "Time Elapsed : " + ElapsedToHMS(timer.StartTime), 0});
    group->push_back({BuildStat::kBytesProcessed,
                      "Bytes Processed : " + BytesToStr(2, bytes_done) + " of " + total_bytes, 0});
  };

  // Every category folder and its data files, in name order.
  const std::string base = AddSlash(BuildPath);
  std::vector<std::string> folders = ListSubFolders(BuildPath);
  std::vector<std::string> paths;
  std::vector<size_t> first_file(folders.size() + 1, 0);
  for (size_t f = 0; f < folders.size(); ++f) {
    first_file[f] = paths.size();
    const std::string dir = base + folders[f] + kPathSeparator;
    for (const std::string& file : ListFilesByExt(base + folders[f], ".*")) paths.push_back(dir + file);
  }
  first_file[folders.size()] = paths.size();

  std::future<void> writing;
  auto finish_write = [&] {
    if (writing.valid()) writing.get();
  };
  std::mutex errors_mutex;

  {
    ImportPipeline pipeline(paths);
    for (size_t f = 0; f < folders.size(); ++f) {
      // The index file's text: the header, then the entries of each data file in order.
      std::vector<std::string> category_text;
      category_text.push_back(IndexHeaderText());
      for (size_t j = first_file[f]; j < first_file[f + 1]; ++j) {
        std::vector<BuildStatUpdate> before;
        counters(&before);
        remaining = BuildRemaining(elapsed(), BuildTotalBytes, bytes_done, remaining);
        before.push_back({BuildStat::kTimeRemaining,
                          "Time Remaining : " + SecondsToHMS(static_cast<int32_t>(remaining)), 0});
        before.push_back({BuildStat::kProgress, std::string(), BuildProgressPosition(elapsed(), remaining)});
        int64_t size = GetFileSize64(paths[j]);
        if (size > 0) bytes_done += size;
        const int64_t now = elapsed();
        if (now != 0) {
          before.push_back({BuildStat::kRecordsSpeed,
                            "Records Speed : " +
                                std::to_string(RoundEven(static_cast<double>(BuildRecords.load()) / now)) +
                                " rec / sec",
                            0});
          before.push_back({BuildStat::kBytesSpeed,
                            "Bytes Speed : " +
                                BytesToStr(2, RoundEven(static_cast<double>(bytes_done) / now)) + " / sec",
                            0});
        }
        report(std::move(before));

        std::string entries;
        ImportFileResult result = pipeline.Take(j, &entries);
        category_text.push_back(std::move(entries));
        BuildRecords += result.records;
        if (!result.readable) ++unreadable_files_;
        if (result.truncated) ++truncated_files_;

        ++files_done;
        std::vector<BuildStatUpdate> after;
        counters(&after);
        report(std::move(after));
        if (BuildAbort) break;
      }
      // Written on the side while the next category is imported; a temporary file in the same
      // folder is renamed over the index file only once it is complete.
      finish_write();
      writing = std::async(std::launch::async, [this, &errors_mutex, path = base + folders[f] + kIndexExtension,
                                                text = std::move(category_text)] {
        std::string error;
        if (!WritePiecesAtomic(path, text, &error)) {
          std::lock_guard<std::mutex> lock(errors_mutex);
          write_errors_.push_back(error);
        }
      });
      if (BuildAbort) break;
    }
  }
  finish_write();
  TimerStop(timer);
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
