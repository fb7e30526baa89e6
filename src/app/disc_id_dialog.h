// The Search by Disc ID dialog Form5: finds a disc by its ID in one FreeDB category or in every
// category one after the other, and lists what it finds in the main window's result list.
//
// Made once and kept by the main window, so the chosen category and the typed ID stay from one
// opening to the next. Load works as one command of the main thread: the window takes no input
// until it ends and the cursor is the hourglass, but the records are read on a helper thread
// while the main thread waits, so every window keeps painting.
#pragma once

#include <QDialog>
#include <string>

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

 public slots:
  void Button1Click();
  void Button2Click();

 public:
  // Refused while Load is reading.
  void done(int result) override;

 private:
  TForm1& form_;
  RecordSource* source_;
  bool loading_ = false;
};

}  // namespace melvaro
