#include "local/import_pipeline.h"

#include <algorithm>

#include "core/files.h"
#include "core/huge_pages.h"
#include "local/record_offsets.h"

namespace melvaro {

namespace {

// Texts smaller than this are not worth keeping for later files, and no more than kSpares are kept.
constexpr size_t kSpareAtLeast = size_t{64} << 10;
constexpr size_t kSpares = 8;

}  // namespace

ImportPipeline::ImportPipeline(const std::vector<std::string>& paths, std::optional<KeptStartsRules> kept_rules)
    : paths_(paths), kept_rules_(kept_rules), slots_(paths.size()) {
  // Entries take about a thirtieth of a data file. Every text gets room for the biggest file's, so
  // that any text given back serves any later file: the few texts in use are all the memory the
  // build asks for.
  int64_t biggest = 0;
  for (const std::string& path : paths) biggest = std::max(biggest, GetFileSize64(path));
  room_ = static_cast<size_t>(biggest / 16) + 256;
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

void ImportPipeline::GiveBack(std::string&& text) {
  if (text.capacity() < kSpareAtLeast) return;
  text.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  spare_.push_back(std::move(text));
  // Beyond kSpares, the smallest go.
  std::sort(spare_.begin(), spare_.end(),
            [](const std::string& a, const std::string& b) { return a.capacity() > b.capacity(); });
  if (spare_.size() > kSpares) spare_.resize(kSpares);
}

std::string ImportPipeline::TextWithRoom(size_t bytes) {
  {
    // The smallest spare with room enough. One too small is not grown: its new room would come
    // without huge pages.
    std::lock_guard<std::mutex> lock(mutex_);
    size_t best = spare_.size();
    for (size_t i = 0; i < spare_.size(); ++i) {
      if (spare_[i].capacity() >= bytes && (best == spare_.size() || spare_[i].capacity() < spare_[best].capacity())) {
        best = i;
      }
    }
    if (best < spare_.size()) {
      std::string text = std::move(spare_[best]);
      spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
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
  std::optional<RecordStartsCollector> starts;
  if (kept_rules_) starts.emplace(*kept_rules_);
  for (;;) {
    size_t j;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ >= paths_.size() || next_ < taken_ + kAhead; });
      if (stop_ || next_ >= paths_.size()) return;
      j = next_++;
    }
    std::string text = TextWithRoom(room_);
    ImportFileResult result = reader.Import(paths_[j], &text, starts ? &*starts : nullptr);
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
