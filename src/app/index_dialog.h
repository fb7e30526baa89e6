// The index builder's dialog FormIndex ("Create Local Freedb M.V.R. Index").
//
// The dialog checks the folder and starts a build of the local database's M.V.R. index as a job
// (app/background_job.h), which runs the builder the command-line tool runs (IndexBuilder). The worker hands every
// statistics group to the main thread and goes on without waiting; the dialog shows each group in
// turn. The dialog cannot be closed while a build runs: "Cancel" asks and stops the build after
// the data file in hand.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/background_job.h"
#include "core/timing.h"
#include "local/index_builder.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace melvaro {

class TForm1;

class TFormIndex : public QDialog {
  Q_OBJECT

 public:
  // Made each time the menu command runs; the folder field starts with LocalPath.
  explicit TFormIndex(TForm1& form);
  ~TFormIndex() override;

  bool BuildRunning() const { return builder_.BuildRunning; }

  // Tests only: runs on the worker after each statistics group has been handed to the main
  // thread, before the build goes on.
  void SetWorkerHookForTesting(std::function<void(const std::vector<BuildStatUpdate>&)> hook) {
    worker_hook_ = std::move(hook);
  }

  // The clock the statistics read, the builder's and the dialog's own (the system clock unless a
  // test scripts one). Set it before a build starts.
  void SetClock(Clock clock) { builder_.BuildClock = std::move(clock); }

  // ---- Controls, by design name ----
  QGroupBox* GroupBox1 = nullptr;  // "Local Freedb Path"
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button2 = nullptr;  // "..."
  QGroupBox* GroupBox2 = nullptr;  // "Statistics"
  QLabel* Label2 = nullptr;        // Files Processed
  QLabel* Label7 = nullptr;        // Bytes Processed
  QLabel* Label1 = nullptr;        // Records Speed
  QLabel* Label6 = nullptr;        // Bytes Speed
  QLabel* Label3 = nullptr;        // Records Imported
  QGroupBox* GroupBox3 = nullptr;  // "Progress"
  QProgressBar* ProgressBar1 = nullptr;
  QGroupBox* GroupBox4 = nullptr;  // "Time"
  QLabel* Label4 = nullptr;        // Time Elapsed
  QLabel* Label5 = nullptr;        // Time Remaining
  QPushButton* Button1 = nullptr;  // "Create Index"
  QPushButton* Button3 = nullptr;  // "Cancel", "Close" once a build has ended

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();

 public:
  // Every way of closing comes here: refused while a build runs; otherwise releases BuildFiles.
  void done(int result) override;

 private:
  // The build's job, off the main thread.
  void ImportaTutto();
  // Its end, on the main thread; `failure` is the text of an unexpected failure.
  void OnFreeDBTerminate(const std::string& failure);
  // On the main thread: shows one statistics group.
  void ShowStatistics(const std::vector<BuildStatUpdate>& updates);
  // Once a second while a build runs: moves the elapsed time and the progress bar on when the
  // builder has been silent for a second (a large data file).
  void Tick();

  TForm1& form_;
  IndexBuilder builder_;
  std::function<void(const std::vector<BuildStatUpdate>&)> worker_hook_;

  // For Tick: when the build's first statistics arrived (no later than the builder's own start),
  // when the builder last showed anything, and the last progress position with the elapsed
  // seconds at which it came.
  QTimer* tick_ = nullptr;
  TTimerRecord shown_start_;
  bool start_seen_ = false;
  QElapsedTimer since_update_;
  int32_t last_position_ = 0;
  int64_t last_position_elapsed_ = 0;
  // The build; Cancel asks "Are You Sure ?" first.
  AskedJob job_;
};

}  // namespace melvaro
