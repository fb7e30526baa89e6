// Reading and importing data files ahead of the index builder's loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "local/data_file_import.h"
#include "local/entry_cache.h"

namespace melvaro {

// Reads and imports data files ahead of the loop that reports them, on two threads, keeping at
// most kAhead files done but not yet taken.
class ImportPipeline {
 public:
  static constexpr size_t kAhead = 6;

  // With `kept_rules`, the record starts of each data file are kept for later look-ups as those
  // rules allow (RecordStartsCollector).
  explicit ImportPipeline(const std::vector<std::string>& paths, std::optional<KeptStartsRules> kept_rules = {});
  ~ImportPipeline();

  // Waits for file j (taken in order) and moves its entries out.
  ImportFileResult Take(size_t j, std::string* text);
  // Hands back a text taken and done with, for a later file's entries to be gathered in: memory
  // already given pages costs no page faults the second time.
  void GiveBack(std::string&& text);

 private:
  struct Slot {
    bool done = false;
    std::string text;
    ImportFileResult result;
  };

  void Work();
  // A text with room for `bytes`, from those given back when one will do.
  std::string TextWithRoom(size_t bytes);

  const std::vector<std::string>& paths_;
  const std::optional<KeptStartsRules> kept_rules_;
  std::vector<Slot> slots_;
  size_t room_ = 0;                 // the room each text is made with
  std::vector<std::string> spare_;  // texts given back, the biggest first
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace melvaro
