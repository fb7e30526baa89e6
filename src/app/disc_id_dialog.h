// The Search by Disc ID dialog Form5: finds a disc by its ID in one FreeDB category or in every
// category one after the other, and closes with the discs it found, which the main window lists.
//
// Made once and kept by the main window, so the chosen category and the typed ID stay from one
// opening to the next. Load reads the records as a job (app/background_job.h), so every window
// keeps painting; until it ends the cursor is the hourglass, the dialog's inputs are disabled and
// it cannot be closed.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>

#include "app/background_job.h"
#include "app/wait_cursor.h"
#include "records/disc_record.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace melvaro {

class RecordSource;
class TForm1;

class TForm5 : public QDialog {
  Q_OBJECT

 public:
  // Reads records from `source`, or from the main window's source for the mode in force at each
  // Load when it is null. `form` must outlive the dialog, and so must `source`.
  explicit TForm5(TForm1& form, RecordSource* source = nullptr);

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // "-- SCAN ALL --", then the eleven categories
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;  // Load
  QPushButton* Button2 = nullptr;  // Cancel

  // True from Load until its records have been read.
  bool Loading() const { return job_.Running(); }
  // After the dialog was accepted: the discs found, in the order of the categories read.
  TArrayFreeDBrecord TakeFound() { return std::move(found_); }

 public slots:
  void Button1Click();
  void Button2Click();

 public:
  // While Load is reading, stops it (Cancel, Esc, the close box): the dialog closes once the read
  // in hand has ended.
  void done(int result) override;

 private:
  void OnLoadEnd(JobEnd<TArrayFreeDBrecord> end);

  TForm1& form_;
  RecordSource* source_;
  TArrayFreeDBrecord found_;
  std::unique_ptr<WaitCursor> cursor_;  // while Load reads
  std::atomic<bool> stop_{false};       // Load was asked to stop
  std::string status_before_;           // the window's status text when Load began
  BackgroundJob job_;
};

}  // namespace melvaro
