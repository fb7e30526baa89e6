// A message-box double for tests: records every box and answers questions from a script.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/message_boxes.h"

namespace melvaro::testing {

class ScriptedBoxes : public MessageBoxes {
 public:
  struct Call {
    std::string kind;  // "error", "info", "yesno", "okcancel"
    std::string message;
  };

  // Installs itself for the lifetime of the object.
  ScriptedBoxes() { SetMessageBoxes(this); }
  ~ScriptedBoxes() override { SetMessageBoxes(nullptr); }

  // Answers for the next questions, in order. A question without an answer left gets false.
  void Answer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
  }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  void ShowError(const std::string& message) override { Record("error", message, false); }
  void ShowInfo(const std::string& message) override { Record("info", message, false); }
  bool AskYesNo(const std::string& message) override { return Record("yesno", message, true); }
  bool AskOkCancel(const std::string& message) override { return Record("okcancel", message, true); }

 private:
  bool Record(const char* kind, const std::string& message, bool question) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({kind, message});
    if (!question || answers_.empty()) return false;
    bool answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<Call> calls_;
};

}  // namespace melvaro::testing
