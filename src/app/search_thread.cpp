#include "app/search_thread.h"

#include <exception>

#include "app/main_window.h"

namespace melvaro {

TSearchThread::TSearchThread(uint8_t job, TForm1& form) : Job(job), form_(form) {}

void TSearchThread::run() {
  try {
    switch (Job) {
      case kSearchJob:
        form_.Search();
        break;
      case kGetTimeJob:
        form_.GetTime();
        break;
      case kSaveAllJob:
        form_.SAveAllThread();
        break;
      default:
        break;
    }
  } catch (const std::exception& error) {
    failure_ = error.what();
    if (failure_.empty()) failure_ = "unexpected failure";
  } catch (...) {
    failure_ = "unexpected failure";
  }
}

}  // namespace melvaro
