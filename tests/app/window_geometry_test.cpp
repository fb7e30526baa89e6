// Window geometry that would cut controls off or leave the window out of sight.
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "core/ini_file.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using WindowGeometryTest = WindowTest;

// Every control that keeps its place lies whole inside its group box, and the lists keep rows.
void ExpectNothingCutOff(TForm1& form) {
  for (QPushButton* button : {form.Button2, form.Button3, form.Button4}) {
    EXPECT_TRUE(form.GroupBox1->rect().contains(button->geometry())) << button->text().toStdString();
  }
  EXPECT_TRUE(form.Panel1->rect().contains(form.Panel2->geometry()));
  EXPECT_TRUE(form.Panel2->rect().contains(form.GroupBox1->geometry()));
  // The option boxes keep their design places; the last one may overhang by its empty end only.
  EXPECT_GE(form.GroupBox3->width(), form.CheckBox4->x() + form.CheckBox4->width() - 5);
  EXPECT_GE(form.GroupBox2->height(), 100);
  EXPECT_LT(form.GroupBox2->geometry().bottom(), form.Button2->y());
  EXPECT_GE(form.ListView1->height(), 100);
}

TEST_F(WindowGeometryTest, TheWindowStopsAtASizeThatCutsNothingOff) {
  TForm1& form = Start();
  ShowActive();
  ExpectNothingCutOff(form);
  form.resize(420, 300);
  QTest::qWait(20);
  EXPECT_GT(form.width(), 420);
  EXPECT_EQ(form.size(), form.minimumSize().expandedTo(QSize(420, 300)));
  ExpectNothingCutOff(form);
}

TEST_F(WindowGeometryTest, AStoredSizeTooSmallIsRaisedToTheMinimum) {
  WriteSettings("[Style]\r\nWidth=100\r\nHeight=-5\r\n");
  TForm1& form = Start();
  ShowActive();
  EXPECT_GE(form.height(), 300);
  EXPECT_EQ(form.size(), form.minimumSize());
  ExpectNothingCutOff(form);
  // Centred with the size it really has.
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(form.frameGeometry().center().x(), desktop.center().x(), 1);
  form.close();
  const IniFile ini(settings_path_);
  EXPECT_EQ(ini.ReadInteger("Style", "Height", -1), form.frameGeometry().height());
}

TEST_F(WindowGeometryTest, AStoredPositionOffTheScreenKeepsPartOfTheWindowOnIt) {
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    int left;
    int top;
  } cases[] = {{-2000, 3000}, {5000, -700}, {-5000, -5000}, {9000, 9000}};
  for (const auto& c : cases) {
    WriteSettings("[Style]\r\nPositionCenter=0\r\nLeft=" + std::to_string(c.left) + "\r\nTop=" + std::to_string(c.top) +
                  "\r\n");
    TForm1& form = Start();
    const QRect outer = form.frameGeometry();
    const QRect seen = outer.intersected(desktop);
    EXPECT_GE(seen.width(), 100) << c.left << "," << c.top;
    EXPECT_GE(outer.top(), desktop.top()) << c.left << "," << c.top;  // the title bar can be reached
    EXPECT_LT(outer.top(), desktop.bottom()) << c.left << "," << c.top;
    // From top to bottom, status bar included.
    EXPECT_LE(outer.bottom(), desktop.bottom()) << c.left << "," << c.top;
  }
  // A position on the screen is kept as it is.
  WriteSettings("[Style]\r\nPositionCenter=0\r\nLeft=3\r\nTop=4\r\n");
  EXPECT_EQ(Start().frameGeometry().topLeft(), QPoint(3, 4));
}

}  // namespace
}  // namespace melvaro::testing
