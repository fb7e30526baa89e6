// The main window's background worker: runs one long job (the search, reading disc lengths,
// saving many discs) so that the window stays responsive.
#pragma once

#include <QThread>
#include <cstdint>
#include <string>

namespace melvaro {

class TForm1;

// The one wording of an unexpected failure inside a job, shown in an error box by the job's
// completion handler: the command's name, " failed: " and the reason ("Search failed: ...",
// "Get Discs Length failed: ...", "Save Discs As failed: ...").
std::string JobFailureMessage(uint8_t job, const std::string& reason);

// Tests only: every job started afterwards throws `failure` in place of its work, as a job that
// meets an unexpected failure does (empty: jobs run normally).
void SetJobFailureForTesting(std::string failure);

class TSearchThread : public QThread {
  Q_OBJECT

 public:
  // Job codes.
  static constexpr uint8_t kSearchJob = 0;   // TForm1::Search
  static constexpr uint8_t kGetTimeJob = 1;  // TForm1::GetTime
  static constexpr uint8_t kSaveAllJob = 2;  // TForm1::SAveAllThread

  // The job runs on `form`'s state; `form` must outlive the thread. Made idle: the caller
  // connects its completion handler to finished() and then calls start().
  TSearchThread(uint8_t job, TForm1& form);

  const uint8_t Job;

  // The text of an exception that escaped the job, empty when the job ended normally. Read it
  // after the thread has finished.
  const std::string& Failure() const { return failure_; }

 protected:
  // Execute: runs the method of Job; any other code does nothing. Never lets an exception out.
  void run() override;

 private:
  TForm1& form_;
  std::string failure_;
};

}  // namespace melvaro
