// Program entry: the main window, until it closes. Takes no arguments.
#include <QApplication>
#include <clocale>

#include "app/app_state.h"
#include "core/ini_file.h"
#include "app/main_window.h"
#include "app/qt_message_boxes.h"
#include "app/qt_shell.h"
#include "app/qt_text.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "");

  melvaro::QtMessageBoxes boxes;
  melvaro::SetMessageBoxes(&boxes);
  melvaro::QtShell shell;
  melvaro::SetShell(&shell);

  melvaro::AppState state;
  const std::string program = melvaro::FromQString(QCoreApplication::applicationFilePath());
  int result = 0;
  {
    melvaro::TForm1 Form1(state, melvaro::SettingsFileName(program));
    boxes.SetParent(&Form1);
    Form1.show();
    result = app.exec();
  }
  melvaro::SetShell(nullptr);
  melvaro::SetMessageBoxes(nullptr);
  return result;
}
