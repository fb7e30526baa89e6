// The index builder's dialog FormIndex ("Create Local Freedb M.V.R. Index") and its worker
// TFreeDBThread.
//
// The dialog checks the folder and starts a build of the local database's M.V.R. index on the
// worker, which runs the builder the command-line tool runs (IndexBuilder). The worker hands every
// statistics group to the main thread and goes on without waiting; the dialog shows each group in
// turn. The dialog cannot be closed while a build runs: "Cancel" asks and stops the build after
// the data file in hand.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "app/asked_cancel.h"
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
class TFormIndex;

// Runs the import loop of one build. Made by "Create Index"; frees itself once the dialog's
// completion has run.
class TFreeDBThread : public QThread {
  Q_OBJECT

 public:
  explicit TFreeDBThread(TFormIndex& form) : form_(form) {}

  // The text of an exception that escaped the import loop; empty when it ended normally. Read it
  // after the thread has finished.
  const std::string& Failure() const { return failure_; }

 protected:
  void run() override;

 private:
  TFormIndex& form_;
  std::string failure_;
};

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
  void OnFreeDBTerminate();

 public:
  // Every way of closing comes here: refused while a build runs; otherwise releases BuildFiles.
  void done(int result) override;

 private:
  friend class TFreeDBThread;

  // The body of the worker.
  void ImportaTutto();
  // On the main thread: shows one statistics group.
  void ShowStatistics(const std::vector<BuildStatUpdate>& updates);
  // Once a second while a build runs: moves the elapsed time and the progress bar on when the
  // builder has been silent for a second (a large data file).
  void Tick();

  TForm1& form_;
  IndexBuilder builder_;
  TFreeDBThread* thread_ = nullptr;
  std::function<void(const std::vector<BuildStatUpdate>&)> worker_hook_;
  AskedCancel cancel_;  // "Are You Sure ?"

  // For Tick: when the build's first statistics arrived (no later than the builder's own start),
  // when the builder last showed anything, and the last progress position with the elapsed
  // seconds at which it came.
  QTimer* tick_ = nullptr;
  TTimerRecord shown_start_;
  bool start_seen_ = false;
  QElapsedTimer since_update_;
  int32_t last_position_ = 0;
  int64_t last_position_elapsed_ = 0;
};

}  // namespace melvaro
