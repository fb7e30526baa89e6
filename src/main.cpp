// Program entry: the desktop window. Takes no arguments.
#include <QApplication>
#include <QLabel>
#include <clocale>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "");
  QLabel window(QStringLiteral("Melvaro 1.2.0.0"));
  window.setWindowTitle(QStringLiteral("Melvaro 1.2.0.0"));
  window.resize(780, 480);
  window.show();
  return app.exec();
}
