// The real message boxes: plain text whatever the message holds, and lines kept as written.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "app/qt_message_boxes.h"
#include "web/http_client.h"

namespace melvaro::testing {
namespace {

// Runs `show`, which puts up a modal box; once the box is on screen `inspect` looks at it (and may
// answer it) and, when it is still open, its first button closes it.
void WithShownBox(const std::function<void()>& show, const std::function<void(QMessageBox&)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    seen = true;
    inspect(*box);
    // `inspect` may have answered the box itself.
    if (box->isVisible()) box->buttons().first()->click();
  });
  poll.start();
  show();
  EXPECT_TRUE(seen);
}

QLabel* TextLabel(QMessageBox& box) { return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

TEST(QtMessageBoxesTest, EveryKindShowsMarkupAsPlainText) {
  // A frame offset of a record holding a link, as the conversion error quotes it.
  const std::string message =
      "'<a href=\"http://example.invalid/\">12</a>' is not a valid integer value (frame offset)";
  QtMessageBoxes boxes;
  const std::function<void()> kinds[] = {[&] { boxes.ShowError(message); }, [&] { boxes.ShowInfo(message); },
                                         [&] { boxes.AskYesNo(message); }, [&] { boxes.AskOkCancel(message); }};
  for (const auto& show : kinds) {
    WithShownBox(show, [&](QMessageBox& box) {
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      QLabel* label = TextLabel(box);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->text().toStdString(), message);
    });
  }
}

TEST(QtMessageBoxesTest, TheConnectionErrorKeepsItsThreeLinesWhole) {
  QtMessageBoxes boxes;
  WithShownBox([&] { boxes.ShowError(ConnectionErrorMessage()); },
               [&](QMessageBox& box) {
                 QLabel* label = TextLabel(box);
                 ASSERT_NE(label, nullptr);
                 const QStringList lines = label->text().split(QLatin1Char('\n'));
                 ASSERT_EQ(lines.size(), 3);
                 for (const QString& line : lines) {
                   EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width())
                       << line.toStdString();
                 }
               });
}

TEST(QtMessageBoxesTest, EnterOnAQuestionThatLosesDataAnswersNo) {
  QtMessageBoxes boxes;
  bool answer = true;
  WithShownBox([&] { answer = boxes.AskYesNoDefaultNo("Replace it?"); },
               [](QMessageBox& box) {
                 ASSERT_NE(box.defaultButton(), nullptr);
                 EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("&No"));
                 QTest::keyClick(&box, Qt::Key_Return);
               });
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace melvaro::testing
