#include "local/import_pipeline.h"

#include "core/files.h"
#include "core/huge_pages.h"

namespace melvaro {

ImportPipeline::ImportPipeline(const std::vector<std::string>& paths) : paths_(paths), slots_(paths.size()) {
  unsigned threads = std::thread::hardware_concurrency();
  if (threads < 1) threads = 1;
  if (threads > 2) threads = 2;
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ImportPipeline::~ImportPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ImportFileResult ImportPipeline::Take(size_t j, std::string* text) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return slots_[j].done; });
  *text = std::move(slots_[j].text);
  slots_[j].text = std::string();
  taken_ = j + 1;
  changed_.notify_all();
  return slots_[j].result;
}

void ImportPipeline::Work() {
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
    AdviseHugePages(text.data(), text.capacity());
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

}  // namespace melvaro
