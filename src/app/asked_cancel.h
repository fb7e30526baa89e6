// The Cancel button of a dialog that runs a job and asks before stopping it. While the question
// is open the job may end on its own; its end is then handled once the question is answered, and
// the answer no longer stops anything.
#pragma once

#include <string>

#include "core/message_boxes.h"

namespace melvaro {

class AskedCancel {
 public:
  // Asks `question`. True when the answer is Yes and the job still runs: the caller stops it.
  // When the job ended meanwhile, `on_end` handles that end now and the result is false.
  template <typename OnEnd>
  bool Ask(const std::string& question, OnEnd on_end) {
    asking_ = true;
    const bool yes = AskYesNo(question);
    asking_ = false;
    if (!end_waiting_) return yes;
    end_waiting_ = false;
    on_end();
    return false;
  }

  // At the job's end: true when the end is handled now, false when the question is open (Ask
  // handles it after the answer).
  bool EndNow() {
    if (asking_) end_waiting_ = true;
    return !asking_;
  }

 private:
  bool asking_ = false;
  bool end_waiting_ = false;
};

}  // namespace melvaro
