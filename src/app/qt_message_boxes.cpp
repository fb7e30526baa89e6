#include "app/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/qt_text.h"

namespace melvaro {

namespace {

// Messages may break lines with a lone CR; Qt breaks them at LF.
QString DisplayText(const std::string& message) {
  QString text = ToQString(message);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

void QtMessageBoxes::ShowError(const std::string& message) { Show(Kind::kError, message); }
void QtMessageBoxes::ShowInfo(const std::string& message) { Show(Kind::kInfo, message); }
bool QtMessageBoxes::AskYesNo(const std::string& message) { return Show(Kind::kYesNo, message); }
bool QtMessageBoxes::AskOkCancel(const std::string& message) { return Show(Kind::kOkCancel, message); }

bool QtMessageBoxes::Show(Kind kind, const std::string& message) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) return ShowOnThisThread(kind, message);
  bool answer = false;
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnThisThread(kind, message); }, Qt::BlockingQueuedConnection);
  return answer;
}

bool QtMessageBoxes::ShowOnThisThread(Kind kind, const std::string& message) {
  QMessageBox box(parent_);
  box.setText(DisplayText(message));
  QAbstractButton* yes = nullptr;
  switch (kind) {
    case Kind::kError:
      box.setWindowTitle(QStringLiteral("Error"));
      box.setIcon(QMessageBox::Critical);
      box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      break;
    case Kind::kInfo:
      box.setWindowTitle(QStringLiteral("Information"));
      box.setIcon(QMessageBox::Information);
      box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      break;
    case Kind::kYesNo:
      box.setWindowTitle(QStringLiteral("Confirm"));
      box.setIcon(QMessageBox::Question);
      yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
      box.setEscapeButton(box.addButton(QStringLiteral("&No"), QMessageBox::NoRole));
      break;
    case Kind::kOkCancel:
      box.setWindowTitle(QStringLiteral("Warning"));
      box.setIcon(QMessageBox::Warning);
      yes = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      box.setEscapeButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
      break;
  }
  box.exec();
  return yes != nullptr && box.clickedButton() == yes;
}

}  // namespace melvaro
