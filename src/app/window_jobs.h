// The main window's jobs: the search, reading disc lengths and saving many discs. Each runs as a
// BackgroundJob (app/background_job.h) so that the window stays responsive.
#pragma once

#include <cstdint>
#include <string>

namespace melvaro {

// Job codes.
enum class WindowJob : uint8_t {
  kSearch = 0,   // TForm1::Search
  kGetTime = 1,  // TForm1::GetTime
  kSaveAll = 2,  // TForm1::SAveAllThread
};

// The one wording of an unexpected failure inside a job, shown in an error box by the job's
// completion handler: the command's name, " failed: " and the reason ("Search failed: ...",
// "Get Discs Length failed: ...", "Save Discs As failed: ...").
std::string JobFailureMessage(WindowJob job, const std::string& reason);

}  // namespace melvaro
