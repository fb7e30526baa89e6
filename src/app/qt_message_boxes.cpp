#include "app/qt_message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <algorithm>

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

// A message whose lines were laid out by its writer keeps them: the text is at least as wide as
// its widest line (the box would otherwise break lines mid-sentence past half the screen), as
// long as that fits on the screen.
void KeepLinesWhole(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr) return;
  int widest = 0;
  for (const QString& line : box.text().split(QLatin1Char('\n'))) {
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
  }
  QScreen* screen = box.screen();
  const int room = screen != nullptr ? screen->availableGeometry().width() * 3 / 4 : 0;
  if (widest <= room) label->setMinimumWidth(widest + 2);
}

}  // namespace

void QtMessageBoxes::ShowError(const std::string& message) { Show(Kind::kError, message); }
void QtMessageBoxes::ShowInfo(const std::string& message) { Show(Kind::kInfo, message); }
bool QtMessageBoxes::AskYesNo(const std::string& message) { return Show(Kind::kYesNo, message); }
bool QtMessageBoxes::AskOkCancel(const std::string& message) { return Show(Kind::kOkCancel, message); }
bool QtMessageBoxes::AskYesNoDefaultNo(const std::string& message) { return Show(Kind::kYesNoDefaultNo, message); }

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
  // Texts come from records, pages and files: never markup, never links.
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(message));
  KeepLinesWhole(box);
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
    case Kind::kYesNoDefaultNo: {
      box.setWindowTitle(QStringLiteral("Confirm"));
      box.setIcon(QMessageBox::Question);
      yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
      QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
      box.setEscapeButton(no);
      if (kind == Kind::kYesNoDefaultNo) box.setDefaultButton(no);
      break;
    }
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
