#include "app/search_thread.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "app/main_window.h"

namespace melvaro {

namespace {

std::mutex g_failure_mutex;
std::string g_failure_for_testing;

void ThrowFailureForTesting() {
  std::lock_guard<std::mutex> lock(g_failure_mutex);
  if (!g_failure_for_testing.empty()) throw std::runtime_error(g_failure_for_testing);
}

}  // namespace

std::string JobFailureMessage(uint8_t job, const std::string& reason) {
  const char* command = "Search";
  if (job == TSearchThread::kGetTimeJob) command = "Get Discs Length";
  if (job == TSearchThread::kSaveAllJob) command = "Save Discs As";
  return std::string(command) + " failed: " + reason;
}

void SetJobFailureForTesting(std::string failure) {
  std::lock_guard<std::mutex> lock(g_failure_mutex);
  g_failure_for_testing = std::move(failure);
}

TSearchThread::TSearchThread(uint8_t job, TForm1& form) : Job(job), form_(form) {}

void TSearchThread::run() {
  try {
    ThrowFailureForTesting();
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
