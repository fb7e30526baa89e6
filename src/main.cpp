// Program entry: the main window, until it closes. Takes no arguments but --help and --version,
// which print their text and end the program before any window is made.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/qt_message_boxes.h"
#include "app/qt_shell.h"
#include "core/program_info.h"
#include "core/program_places.h"

namespace {

constexpr char kUsage[] =
    "Usage: melvaro [--help | --version]\n"
    "\n"
    "Melvaro finds audio CDs in the FreeDB database, online or in a local copy, and saves them\n"
    "as XMCD files or CUE sheets. Everything is done in its window; melvaro-cli does the same\n"
    "from the command line.\n"
    "\n";

}  // namespace

int main(int argc, char* argv[]) {
  // The settings file is chosen once, here, for the whole run.
  const std::string program = melvaro::ProgramFilePath();
  const melvaro::SettingsLocation settings = melvaro::ChooseSettingsFile(program);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(melvaro::ProgramPlacesText(settings, melvaro::FindReadmeFile(program)).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", melvaro::kProgramNameAndVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("melvaro"));
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "");

  melvaro::QtMessageBoxes boxes;
  melvaro::SetMessageBoxes(&boxes);
  melvaro::QtShell shell;
  melvaro::SetShell(&shell);

  melvaro::AppState state;
  int result = 0;
  {
    // MELVARO_SITE_BASE names a site with the FreeDB site's pages (a mirror of them), as for
    // melvaro-cli: the online source when the settings name none.
    const char* site_variable = std::getenv("MELVARO_SITE_BASE");
    std::string site_base = site_variable != nullptr ? site_variable : "";
    while (!site_base.empty() && site_base.back() == '/') site_base.pop_back();
    melvaro::TForm1 Form1(state, settings.Path, site_base);
    boxes.SetParent(&Form1);
    Form1.show();
    result = app.exec();
  }
  melvaro::SetShell(nullptr);
  melvaro::SetMessageBoxes(nullptr);
  return result;
}
