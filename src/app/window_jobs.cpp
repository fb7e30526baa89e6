/*
 * Builds a failed job's error text; a job other than kGetTime or kSaveAll is worded as "Search".
 */
#include "app/window_jobs.h"

namespace melvaro {

std::string JobFailureMessage(WindowJob job, const std::string& reason) {
  const char* command = "Search";
  if (job == WindowJob::kGetTime) command = "Get Discs Length";
  if (job == WindowJob::kSaveAll) command = "Save Discs As";
  return std::string(command) + " failed: " + reason;
}

}  // namespace melvaro
