/*
 * Words job failures and keeps a failure text that tests can plant. Storing and throwing it take
 * the same mutex, so they may happen on different threads.
 */
#include "app/search_thread.h"

#include <mutex>
#include <stdexcept>

namespace melvaro {

namespace {

std::mutex g_failure_mutex;
std::string g_failure_for_testing;

}  // namespace

void ThrowJobFailureForTesting() {
  std::lock_guard<std::mutex> lock(g_failure_mutex);
  // Throwing does not clear the text: each later call throws again until an empty string is set.
  if (!g_failure_for_testing.empty()) throw std::runtime_error(g_failure_for_testing);
}

std::string JobFailureMessage(WindowJob job, const std::string& reason) {
  const char* command = "Search";
  if (job == WindowJob::kGetTime) command = "Get Discs Length";
  if (job == WindowJob::kSaveAll) command = "Save Discs As";
  return std::string(command) + " failed: " + reason;
}

void SetJobFailureForTesting(std::string failure) {
  std::lock_guard<std::mutex> lock(g_failure_mutex);
  g_failure_for_testing = std::move(failure);
}

}  // namespace melvaro
