// The dialog FormImportDump ("Import FreeDB Dump"): makes a local database from a FreeDB dump in
// the Unix format (a .tar.bz2 archive or a folder) as a job (app/background_job.h), with the statistics and the
// progress bar of the index builder's dialog. The dialog cannot be closed while an import runs:
// "Cancel" asks and stops it, leaving the target folder as it was. After a successful import it
// offers to build the index and switch to the local database.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/background_job.h"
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
inline constexpr char kImportDumpFailedMessage[] = "The FreeDB dump could not be imported: ";
inline constexpr char kImportDumpAbortedMessage[] = "FreeDB Dump Import Aborted! The target folder is as it was.";
inline constexpr char kImportDumpIndexQuestion[] =
    "Build the M.V.R. Index of the new database now and switch to the local database?";

class TFormImportDump : public QDialog {
  Q_OBJECT

 public:
  explicit TFormImportDump(TForm1& form);
  ~TFormImportDump() override;

  bool Running() const { return job_.Running(); }
  // After the dialog has closed: the user asked for the index and the local mode; Target() is
  // the new database.
  bool IndexWanted() const { return index_wanted_; }
  std::string Target() const;

  // Tests only: runs on the import's thread before the import starts.
  void SetWorkerHookForTesting(std::function<void()> hook) { worker_hook_ = std::move(hook); }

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
  // On the main thread once the import has ended; `end.failure` is the text of an unexpected
  // failure.
  void OnImportEnd(const JobEnd<DumpImportResult>& end);

  TForm1& form_;
  DumpImporter importer_;
  TTimerRecord timer_;
  bool index_wanted_ = false;
  std::function<void()> worker_hook_;
  // The import; Cancel asks first.
  AskedJob job_;
};

}  // namespace melvaro
