// The Options command and the Help menu: help and the readme file, the home page and donation
// links, the mail links, the update check and the About box.
#include <QCoreApplication>
#include <optional>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/qt_text.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "core/program_info.h"
#include "core/program_places.h"
#include "core/shell.h"
#include "ui/help_links.h"

namespace melvaro {

void TForm1::CreateDialogs() {
  Form3 = new TForm3(this);
  Form4 = new TForm4(*this);
  program_folder_ = FromQString(QCoreApplication::applicationDirPath());
  // Read with the other settings at start (ReadSettings); the default when there are none.
  if (version_file_url_.empty()) version_file_url_ = DefaultVersionFileUrl();
}

void TForm1::SetProxy1Click() {
  if (JobRunning()) return;
  Form4->exec();
}

void TForm1::help1Click() {
  ShowInfo(kHelpMessage);
  // Beside the program first, then the installed documentation folder.
  const std::string readme = FindReadmeFile(AddSlash(program_folder_) + kWindowProgramName);
  if (!readme.empty()) ShellOpen(readme);
}

void TForm1::Homepage1Click() { ShellOpen(HomePageAddress()); }

void TForm1::ReportBugs1Click() { ShellOpen(ReportBugsMailLink()); }

void TForm1::ReportNewIdeas1Click() { ShellOpen(NewIdeasMailLink()); }

void TForm1::CheckUpdate1Click() {
  // One check at a time, off the main thread: the window stays usable while the file comes.
  if (update_job_.Running()) return;
  update_job_.Start(
      this,
      [this, url = version_file_url_, proxy = state_.Proxy] {
        std::optional<std::string> page(std::in_place);
        if (!HttpGetPage(url, update_client_, proxy, &*page)) page.reset();
        return page;
      },
      [this](JobEnd<std::optional<std::string>> end) {
        // Silent when the version file cannot be fetched.
        if (!end.Failed() && end.value.has_value()) ShowUpdateCheckResult(*end.value);
      });
}

void TForm1::ShowUpdateCheckResult(const std::string& page) {
  const UpdateCheckResult result = CheckVersionText(page, kProgramVersion);
  switch (result.verdict) {
    case UpdateCheckResult::kNotANumber:
      ShowError(result.message);
      break;
    case UpdateCheckResult::kNewer:
      ShowInfo(result.message);
      Homepage1Click();
      break;
    case UpdateCheckResult::kLatest:
      ShowInfo(result.message);
      break;
  }
}

void TForm1::About1Click() { Form3->exec(); }

}  // namespace melvaro
