/*
 * Imports a FreeDB dump into a database folder, shows how far it has come, and can then have the
 * main window index the new database and switch to it. ButtonImportClick runs importer_ on a job's
 * thread; its reports return to the main thread as queued calls of ShowProgress, and its end
 * arrives in OnImportEnd. Stopping is a request made through importer_.Abort, so the dialog stays
 * busy until the importer has returned. ImportFreedbDump1Click takes over the target folder only
 * when the user asked for the index.
 */
#include "app/import_dump_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/index_dialog.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/qt_text.h"
#include "core/format.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "local/database.h"
#include "local/local_search.h"

namespace melvaro {

TFormImportDump::TFormImportDump(TForm1& form) : QDialog(&form), form_(form) {
  setObjectName(QStringLiteral("FormImportDump"));
  setWindowTitle(QString::fromLatin1(kImportDumpTitle));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(346, 392);

  QGroupBox* dump_box = MakeGroupBox(this, "GroupBoxDump", "FreeDB Dump (Unix format: .tar.bz2 or folder)");
  dump_box->setGeometry(8, 6, 330, 52);
  EditDump = new QLineEdit(dump_box);
  EditDump->setObjectName(QStringLiteral("EditDump"));
  EditDump->setGeometry(10, 20, 278, 21);
  ButtonDump = MakeButton(dump_box, "ButtonDump", "...");
  ButtonDump->setGeometry(294, 19, 26, 23);

  QGroupBox* target_box = MakeGroupBox(this, "GroupBoxTarget", "Local Freedb Path");
  target_box->setGeometry(8, 64, 330, 72);
  EditTarget = new QLineEdit(target_box);
  EditTarget->setObjectName(QStringLiteral("EditTarget"));
  EditTarget->setGeometry(10, 20, 278, 21);
  EditTarget->setText(ToQString(form_.State().LocalPath));
  ButtonTarget = MakeButton(target_box, "ButtonTarget", "...");
  ButtonTarget->setGeometry(294, 19, 26, 23);
  CheckUpdate = new QCheckBox(QStringLiteral("Update: keep the records already there"), target_box);
  CheckUpdate->setObjectName(QStringLiteral("CheckUpdate"));
  CheckUpdate->setGeometry(10, 46, 310, 18);

  QGroupBox* stats = MakeGroupBox(this, "GroupBoxStatistics", "Statistics");
  stats->setGeometry(8, 142, 330, 91);
  LabelBytes = MakeLabel(stats, "LabelBytes", "Bytes Processed : ");
  LabelEntries = MakeLabel(stats, "LabelEntries", "Entries : ");
  LabelSpeed = MakeLabel(stats, "LabelSpeed", "Records Speed : ");
  LabelRecords = MakeLabel(stats, "LabelRecords", "Records Imported : ");
  QFont bold = LabelRecords->font();
  bold.setBold(true);
  LabelRecords->setFont(bold);
  // Rows of 17 pixels: the labels start at 20, 37, 54 and 71, and the last ends at 87, inside the
  // box's height of 91.
  int y = 20;
  for (QLabel* label : {LabelBytes, LabelEntries, LabelSpeed, LabelRecords}) {
    label->setGeometry(12, y, 306, 16);
    y += 17;
  }

  QGroupBox* progress_box = MakeGroupBox(this, "GroupBoxProgress", "Progress");
  progress_box->setGeometry(8, 239, 330, 46);
  ProgressBar1 = MakeProgressBar(progress_box, "ProgressBar1", kDumpProgressMax);
  ProgressBar1->setGeometry(10, 20, 310, 17);

  QGroupBox* time_box = MakeGroupBox(this, "GroupBoxTime", "Time");
  time_box->setGeometry(8, 291, 330, 56);
  LabelElapsed = MakeLabel(time_box, "LabelElapsed", "Time Elapsed : ");
  LabelElapsed->setGeometry(12, 18, 306, 16);
  LabelRemaining = MakeLabel(time_box, "LabelRemaining", "Time Remaining : ");
  LabelRemaining->setGeometry(12, 35, 306, 16);

  ButtonImport = MakeButton(this, "ButtonImport", "Import");
  ButtonImport->setGeometry(8, 357, 100, 27);
  ButtonImport->setDefault(true);
  // One button with two roles: it reads "Close" while idle and "Cancel" while an import runs, and
  // ButtonCancelClick chooses by the job's state, not by the caption.
  ButtonCancel = MakeButton(this, "ButtonCancel", "Close");
  ButtonCancel->setGeometry(238, 357, 100, 27);

  connect(ButtonImport, &QPushButton::clicked, this, &TFormImportDump::ButtonImportClick);
  connect(ButtonDump, &QPushButton::clicked, this, &TFormImportDump::ButtonDumpClick);
  connect(ButtonTarget, &QPushButton::clicked, this, &TFormImportDump::ButtonTargetClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &TFormImportDump::ButtonCancelClick);
}

TFormImportDump::~TFormImportDump() {
  // Should the dialog go while an import runs (the program closing), the import stops and
  // changes nothing.
  if (job_.Running()) {
    // Set before Abandon, which waits for the work to end and would otherwise sit through the
    // whole import. Queued progress can still arrive during that wait, which is harmless here
    // because the controls and importer_ still exist in the destructor's body.
    importer_.Abort = true;
    job_.Abandon();
  }
}

// Reads the field as it stands at the call; the main window calls it after the dialog has closed.
std::string TFormImportDump::Target() const { return FromQString(EditTarget->text()); }

void TFormImportDump::ButtonDumpClick() {
  QFileDialog chooser(this, QString::fromLatin1(kImportDumpSelectArchiveTitle));
  chooser.setObjectName(QStringLiteral("SelectDumpDialog"));
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setNameFilters({QStringLiteral("FreeDB dumps (*.tar.bz2 *.tbz2 *.tar.gz *.tgz *.tar.xz *.tar.zst *.tar)"),
                          QStringLiteral("All files (*)")});
  // A cancelled choice leaves the path already in the field.
  if (chooser.exec() != QDialog::Accepted) return;
  const QStringList chosen = chooser.selectedFiles();
  if (!chosen.isEmpty()) EditDump->setText(chosen.front());
}

void TFormImportDump::ButtonTargetClick() {
  ChooseFolderInto(this, kImportDumpSelectTargetTitle, "SelectTargetDialog", EditTarget);
}

void TFormImportDump::ButtonImportClick() {
  if (job_.Running()) return;
  // Both paths are copied here on the main thread, since the job must not read the controls.
  const std::string source = FromQString(EditDump->text());
  const std::string target = Target();
  // Only empty fields are refused here; a failure the importer itself reports shows up in
  // OnImportEnd.
  if (source.empty() || target.empty()) {
    ShowError(kImportDumpMissingMessage);
    return;
  }
  DumpImportOptions options;
  options.update = CheckUpdate->isChecked();
  // A database already there is never replaced (nor merged into) without asking; No is the
  // default.
  const int64_t files = CountDatabaseFiles(target);
  if (files > 0 && !AskYesNoDefaultNo(ReplaceDatabaseQuestion(target, files, options.update))) return;
  // Reset only now that the import will go ahead; a flag left from a cancelled import would stop
  // this one.
  importer_.Abort = false;
  // Everything but ButtonCancel is disabled, which leaves it as the way to stop the import.
  for (QWidget* input :
       std::initializer_list<QWidget*>{EditDump, ButtonDump, EditTarget, ButtonTarget, CheckUpdate, ButtonImport}) {
    input->setEnabled(false);
  }
  ButtonCancel->setText(QStringLiteral("Cancel"));
  ProgressBar1->setValue(0);
  TimerStart(timer_);
  job_.Start(
      this,
      [this, source, target, options, hook = worker_hook_] {
        // Runs on the job's thread ahead of the import; the job holds its own copy, and an unset
        // hook is skipped.
        if (hook) hook();
        // Each report is copied into a queued call, because ShowProgress changes widgets and must
        // run on the main thread.
        return importer_.Run(source, target, options, [this](const DumpImportProgress& progress) {
          QMetaObject::invokeMethod(
              this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
        });
      },
      [this](const JobEnd<DumpImportResult>& end) { OnImportEnd(end); });
}

// Serves the reports during the import and the final figures at its end. The timer is started once
// per import, and each call here marks the time anew, so the elapsed time counts from the start of
// the import.
void TFormImportDump::ShowProgress(const DumpImportProgress& progress) {
  TimerStop(timer_);
  const DumpProgressTexts texts = FormatDumpProgress(progress, GetElapsedMs(timer_));
  LabelBytes->setText(ToQString(texts.bytes));
  LabelEntries->setText(ToQString(texts.entries));
  LabelRecords->setText(ToQString(texts.records));
  LabelSpeed->setText(ToQString(texts.speed));
  LabelElapsed->setText(ToQString(texts.elapsed));
  LabelRemaining->setText(ToQString(texts.remaining));
  ProgressBar1->setValue(texts.position);
}

void TFormImportDump::ButtonCancelClick() {
  if (!job_.Running()) {
    close();
    return;
  }
  // The import may end while the question is open. AskToStop then runs OnImportEnd itself and
  // returns false, so a late Yes does not set Abort.
  if (job_.AskToStop(kImportDumpCancelQuestion)) importer_.Abort = true;
}

void TFormImportDump::OnImportEnd(const JobEnd<DumpImportResult>& end) {
  // The job has ended, so the importer's own figures can be read here; they may be newer than the
  // last report.
  ShowProgress(importer_.Progress());
  // Done before any message and for every outcome, so that a failed or cancelled import can be
  // tried again in the same dialog.
  for (QWidget* input :
       std::initializer_list<QWidget*>{EditDump, ButtonDump, EditTarget, ButtonTarget, CheckUpdate, ButtonImport}) {
    input->setEnabled(true);
  }
  ButtonCancel->setText(QStringLiteral("Close"));
  // Must come before the switch: when the work threw, end.value is only a default value and says
  // nothing about the import. Exceptions bring their text in end.failure, while a failure the
  // importer reports itself has its text in Error().
  if (end.Failed()) {
    ShowError(std::string(kImportDumpFailedMessage) + end.failure);
    return;
  }
  switch (end.value) {
    case DumpImportResult::kCancelled:
      ShowInfo(kImportDumpAbortedMessage);
      return;
    case DumpImportResult::kFailed:
      ShowError(importer_.Error());
      return;
    case DumpImportResult::kDone:
      break;
  }
  ShowInfo(std::string(kImportDumpDoneMessage) + "\r\n\r\n" + DumpImportSummary(importer_.Progress()));
  // On No the dialog stays open, and the main window keeps its present database path.
  if (AskYesNo(kImportDumpIndexQuestion)) {
    index_wanted_ = true;
    // Reaches QDialog because the job no longer counts as running once its end is being handled;
    // done() would ignore it otherwise.
    accept();
  }
}

// Esc and the close box do nothing while an import runs; stopping it takes the Cancel button and
// its question.
void TFormImportDump::done(int result) {
  if (job_.Running()) return;
  QDialog::done(result);
}

// ---- The main window's command ----

void TForm1::ImportFreedbDump1Click() {
  if (JobRunning()) return;
  auto* dialog = NewDialog<TFormImportDump>("FormImportDump");
  dialog->exec();
  if (!dialog->IndexWanted()) return;
  // The new database becomes the local one; its index is built at once in the builder's dialog,
  // and once there is an index the window switches to it.
  state_.LocalPath = dialog->Target();
  // Kept at once, so that the next start opens the new database whatever happens next.
  std::string error;
  // A failed save is reported but does not stop the command: the new path stays in force for this
  // run.
  if (!SettingsFile().WriteString("Local", "Path", state_.LocalPath, &error)) {
    ShowError("Unable to save the settings! " + error);
  }
  auto* index = NewDialog<TFormIndex>("FormIndex");
  // exec() blocks until the builder's dialog closes, so the click is queued first and takes effect
  // once its event loop runs.
  QTimer::singleShot(0, index, &TFormIndex::Button1Click);
  index->exec();
  // Without a usable index, for instance after a build that was stopped, the mode stays as it was,
  // though LocalPath already names the new database.
  if (CheckLocalDatabase(state_.LocalPath) != LocalModeCheck::kOk) return;
  // Setting the check mark from code does not count as a click, so the handler is called
  // explicitly.
  UseLocalDatabase1->setChecked(true);
  UseLocalDatabase1Click();
}

}  // namespace melvaro
