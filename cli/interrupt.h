// Ctrl+C and SIGTERM for the long commands: while a CtrlCStops lives, the first of them sets the
// flag it was given (the work stops cleanly); a second one ends the program at once.
#pragma once

#include <signal.h>

#include <atomic>

namespace melvaro::cli {

class CtrlCStops {
 public:
  explicit CtrlCStops(std::atomic<bool>& flag) {
    flag_ = &flag;
    struct sigaction action {};
    action.sa_handler = [](int) {
      if (flag_ != nullptr) flag_->store(true);
    };
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~CtrlCStops() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    flag_ = nullptr;
  }
  CtrlCStops(const CtrlCStops&) = delete;
  CtrlCStops& operator=(const CtrlCStops&) = delete;

 private:
  static inline std::atomic<bool>* flag_ = nullptr;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace melvaro::cli
