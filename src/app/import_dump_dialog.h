// The dialog FormImportDump ("Import FreeDB Dump"): makes a local database from a FreeDB dump in
// the Unix format (a .tar.bz2 archive or a folder) on a worker thread, with the statistics and the
// progress bar of the index builder's dialog. The dialog cannot be closed while an import runs:
// "Cancel" asks and stops it, leaving the target folder as it was. After a successful import it
// offers to build the index and switch to the local database.
#pragma once

#include <QDialog>
#include <QThread>
#include <string>

#include "app/asked_cancel.h"
#include "core/timing.h"
#include "local/dump_import.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace melvaro {

class TForm1;

inline constexpr char kImportDumpTitle[] = "Import FreeDB Dump";
inline constexpr char kImportDumpSelectArchiveTitle[] = "Select FreeDB Dump";
inline constexpr char kImportDumpSelectTargetTitle[] = "Select Local Freedb Path";
inline constexpr char kImportDumpCancelQuestion[] = "Stop the import? The target folder stays as it was.";
inline constexpr char kImportDumpMissingMessage[] = "Please choose a dump and a target folder!";
inline constexpr char kImportDumpDoneMessage[] = "FreeDB Dump Imported Successfully!";
inline constexpr char kImportDumpAbortedMessage[] = "FreeDB Dump Import Aborted! The target folder is as it was.";
inline constexpr char kImportDumpIndexQuestion[] =
    "Build the M.V.R. Index of the new database now and switch to the local database?";

class TFormImportDump : public QDialog {
  Q_OBJECT

 public:
  explicit TFormImportDump(TForm1& form);
  ~TFormImportDump() override;

  bool Running() const { return worker_ != nullptr; }
  // After the dialog has closed: the user asked for the index and the local mode; Target() is
  // the new database.
  bool IndexWanted() const { return index_wanted_; }
  std::string Target() const;

  // ---- Controls ----
  QLineEdit* EditDump = nullptr;
  QPushButton* ButtonDump = nullptr;  // "..."
  QLineEdit* EditTarget = nullptr;
  QPushButton* ButtonTarget = nullptr;  // "..."
  QCheckBox* CheckUpdate = nullptr;     // merge into the database there
  QLabel* LabelBytes = nullptr;
  QLabel* LabelEntries = nullptr;
  QLabel* LabelRecords = nullptr;
  QLabel* LabelSpeed = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* LabelElapsed = nullptr;
  QLabel* LabelRemaining = nullptr;
  QPushButton* ButtonImport = nullptr;
  QPushButton* ButtonCancel = nullptr;  // "Cancel", "Close" once an import has ended

 public slots:
  void ButtonImportClick();
  void ButtonDumpClick();
  void ButtonTargetClick();
  void ButtonCancelClick();

 public:
  // Refused while an import runs.
  void done(int result) override;

 private:
  void ShowProgress(const DumpImportProgress& progress);
  void OnImportEnd();

  TForm1& form_;
  DumpImporter importer_;
  QThread* worker_ = nullptr;
  DumpImportResult result_ = DumpImportResult::kFailed;
  TTimerRecord timer_;
  AskedCancel cancel_;
  bool index_wanted_ = false;
};

}  // namespace melvaro
