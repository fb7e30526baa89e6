// Taking the shown disc away: "Save As ..." writes its XMCD record or its CUE sheet, "View XMCD"
// opens its record text in the user's viewer. Both write through the atomic writer.
#include <QFileDialog>
#include <QStringList>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "core/shell.h"
#include "core/temp_folder.h"
#include "records/cue_sheet.h"
#include "records/export_files.h"

namespace melvaro {

namespace {

constexpr char kSaveAlbumInfoTitle[] = "Save Album Info";
constexpr char kOverwriteQuestion[] = "File already exists! Overwrite?";
constexpr char kXmcdSavedText[] = "XMCD Successfully Saved!";
constexpr char kCueSavedText[] = "CUE Successfully Saved!";
// The two file types of the save dialog, XMCD first, and the extension each gives a bare name.
const char* const kSaveFilters[] = {"(.xmcd) XMCD - Freedb format (*.xmcd)", "(.cue) CUE - Cuesheet format (*.cue)"};
// Where the save dialogs last saved.
constexpr char kSaveSection[] = "Save";
constexpr char kSaveFolderKey[] = "Folder";

}  // namespace

bool TForm1::ExecuteSaveDialog(const std::string& title, const std::string& proposed, std::string* chosen) {
  if (SaveDialog1 == nullptr) {
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // The commands ask before overwriting, not the dialog; the platform's own dialog might.
    SaveDialog1->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    SaveDialog1->setNameFilters(
        QStringList{QString::fromLatin1(kSaveFilters[0]), QString::fromLatin1(kSaveFilters[1])});
  }
  SaveDialog1->setWindowTitle(ToQString(title));
  // The dialog opens where the user last saved, kept in the settings file across runs.
  const std::string last_folder = SettingsFile().ReadString(kSaveSection, kSaveFolderKey, "");
  if (!last_folder.empty() && DirectoryExists(last_folder)) SaveDialog1->setDirectory(ToQString(last_folder));
  SaveDialog1->selectFile(ToQString(proposed));
  if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return false;
  const std::string answered = FromQString(SaveDialog1->selectedFiles().first());
  const bool cue = SaveDialog1->selectedNameFilter() == QString::fromLatin1(kSaveFilters[1]);
  // The name gets the chosen type's extension unless it ends with it already; a name ending with
  // the other type's is refused rather than saved as something it does not say.
  std::string refusal;
  if (!SaveNameForType(answered, cue ? ExportType::kCue : ExportType::kXmcd, chosen, &refusal)) {
    ShowError(refusal);
    return false;
  }
  const size_t slash = chosen->rfind(kPathSeparator);
  if (slash != std::string::npos) {
    // A settings file that cannot be written only loses the folder; the save goes on.
    SettingsFile().WriteString(kSaveSection, kSaveFolderKey, chosen->substr(0, slash == 0 ? 1 : slash));
  }
  return true;
}

void TForm1::Button4Click() {
  const TFreeDBrecord& disc = state_.CurrentDisc;
  if (disc.Title.empty()) return;
  std::string path;
  if (!ExecuteSaveDialog(kSaveAlbumInfoTitle, ProposedSaveName(disc.Title), &path)) return;
  const ExportType type = ExportTypeOfName(path);
  if (type == ExportType::kCue) {
    if (const std::string refusal = CueRefusal(state_.CurrentDiscLines); !refusal.empty()) {
      ShowError(refusal);
      return;
    }
  }
  if (FileExists(path) && !AskOkCancel(kOverwriteQuestion)) return;

  std::string error;
  const bool written =
      WriteLinesFile(path, type == ExportType::kXmcd ? state_.CurrentDiscLines : MakeCueSheet(disc), &error);
  if (!written) {
    ShowError("Unable to save " + error);
    return;
  }
  ShowInfo(type == ExportType::kXmcd ? kXmcdSavedText : kCueSavedText);
}

void TForm1::Button3Click() {
  if (state_.CurrentDisc.Title.empty()) return;
  // The viewing files live in the program's own folder, which the close-down empties.
  std::string error;
  const std::string path = NewProgramTempFile("kqm", ".txt", &error);
  if (path.empty() || !WriteLinesFile(path, state_.CurrentDiscLines, &error)) {
    ShowError("Unable to save " + error);
    return;
  }
  ShellOpen(path);
}

}  // namespace melvaro
