// Running two parts of one piece of work at once: one on the calling thread, the other on a
// second thread, safe under exceptions.
#pragma once

#include <exception>
#include <thread>

namespace melvaro {

// Calls here() on the calling thread while beside() runs on a second thread, and returns when
// both have ended: the second thread is joined on every path. When no second thread can be
// started (the system refuses one, or there is no memory for it), both run on the calling thread,
// here() first. An exception from either part is thrown on to the caller once both have ended;
// when both throw, the one from here(). When here() throws and no thread was started, beside() is
// not called.
template <typename Here, typename Beside>
void RunBeside(Here&& here, Beside&& beside) {
  std::exception_ptr beside_failed;
  std::thread helper;
  try {
    helper = std::thread([&beside, &beside_failed] {
      try {
        beside();
      } catch (...) {
        beside_failed = std::current_exception();
      }
    });
  } catch (...) {  // no thread to be had: both parts run here
  }
  if (!helper.joinable()) {
    here();
    beside();
    return;
  }
  std::exception_ptr here_failed;
  try {
    here();
  } catch (...) {
    here_failed = std::current_exception();
  }
  helper.join();
  if (here_failed) std::rethrow_exception(here_failed);
  if (beside_failed) std::rethrow_exception(beside_failed);
}

}  // namespace melvaro
