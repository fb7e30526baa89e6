#include "local/import_pipeline.h"

#include "core/files.h"
#include "core/huge_pages.h"

namespace melvaro {

namespace {

// Texts smaller than this are not worth keeping for later files.
constexpr size_t kSpareAtLeast = size_t{64} << 10;

}  // namespace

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

void ImportPipeline::GiveBack(std::vector<std::string>&& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::string& text : texts) {
    if (text.capacity() < kSpareAtLeast) continue;
    text.clear();
    spare_.push_back(std::move(text));
  }
}

std::string ImportPipeline::TextWithRoom(size_t bytes) {
  {
    // The smallest spare with room enough; else the biggest, to grow.
    std::lock_guard<std::mutex> lock(mutex_);
    size_t best = 0;
    for (size_t i = 1; i < spare_.size(); ++i) {
      const size_t room = spare_[i].capacity();
      const size_t best_room = spare_[best].capacity();
      const bool fits = room >= bytes;
      const bool better = fits != (best_room >= bytes) ? fits : (fits ? room < best_room : room > best_room);
      if (better) best = i;
    }
    if (best < spare_.size()) {
      std::string text = std::move(spare_[best]);
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
      text.reserve(bytes);
      return text;
    }
  }
  std::string text;
  text.reserve(bytes);
  AdviseHugePages(text.data(), text.capacity());
  return text;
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
    // Entries take about a thirtieth of a data file; room for more spares most regrowth.
    const int64_t size = GetFileSize64(paths_[j]);
    std::string text = TextWithRoom(size > 0 ? static_cast<size_t>(size / 16) + 256 : 256);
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
