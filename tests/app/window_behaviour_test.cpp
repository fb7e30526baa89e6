// The main window as a demanding user finds it: a busy list, a stalled server, closing in the
// middle of work, an unreadable stored password, unexpected job failures, long titles, long pasted
// texts and disabled captions.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/qt_text.h"
#include "app/window_jobs.h"
#include "core/protected_password.h"
#include "local/database.h"
#include "local/local_search.h"
#include "support/fake_site.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

class WindowBehaviourTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    site_.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"},
                    {"misc", "7908090a", "Gladys Knight &amp; The Pips / All The Greatest Hits"}});
    site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
    site_.SetRecord("misc", "7908090a", FakeSite::TestRecord("alrs_7908090a"));
  }

  TForm1& StartWithResults() {
    TForm1& form = Start(site_.Base());
    ShowActive();
    SearchFor("anything");
    return form;
  }

  // Selects `row` and double-clicks it, as the mouse would (the event goes through the window's
  // filters whether or not the list is enabled).
  static void DoubleClick(TForm1& form, int row) {
    form.ListView1->clearSelection();
    SelectRow(form.ListView1, row);
    const QPointF at = RowRect(form.ListView1, row).center();
    QMouseEvent event(QEvent::MouseButtonDblClick, at, form.ListView1->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.ListView1->viewport(), &event);
  }

  FakeSite site_;
};

TEST_F(WindowBehaviourTest, ADisabledListTakesNoDoubleClick) {
  TForm1& form = StartWithResults();
  // The working area is disabled while a job runs and may be writing Results.
  form.Panel1->setEnabled(false);
  DoubleClick(form, 0);
  EXPECT_EQ(site_.RecordRequests(), 0);
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc Info"));
  EXPECT_TRUE(state_->CurrentDisc.Title.empty());

  form.Panel1->setEnabled(true);
  DoubleClick(form, 0);
  EXPECT_EQ(site_.RecordRequests(), 1);
  EXPECT_EQ(state_->CurrentDisc.DiscID, "940c700b");
}

TEST_F(WindowBehaviourTest, EnterOnASelectedRowShowsItsDisc) {
  TForm1& form = StartWithResults();
  form.ListView1->setFocus();
  form.ListView1->setCurrentIndex(form.ListView1->model()->index(1, 0));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    state_->CurrentDisc = TFreeDBrecord();
    QTest::keyClick(form.ListView1, key);
    EXPECT_EQ(state_->CurrentDisc.DiscID, "7908090a") << key;
  }
  EXPECT_EQ(site_.RecordRequests(), 2);
  // Disabled, the list ignores Enter too.
  form.Panel1->setEnabled(false);
  QTest::keyClick(form.ListView1, Qt::Key_Return);
  EXPECT_EQ(site_.RecordRequests(), 2);
}

TEST_F(WindowBehaviourTest, AStalledServerLeavesTheWindowAliveAndItsCloseBoxWorking) {
  TForm1& form = StartWithResults();
  site_.HoldRecords(true);
  int ticks = 0;
  int ticks_when_closed = -1;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    // The record is asked for and the server says nothing: the user closes the window.
    if (ticks_when_closed < 0 && site_.RecordRequests() == 1 && ticks >= 5) {
      ticks_when_closed = ticks;
      form.close();
    }
  });
  ticker.start(10);
  QElapsedTimer elapsed;
  elapsed.start();
  DoubleClick(form, 0);
  ticker.stop();
  // The window went on taking events while the fetch waited, and the close ended the fetch.
  EXPECT_GE(ticks_when_closed, 5);
  EXPECT_LT(elapsed.elapsed(), 20000);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(FileExists(settings_path_));
  // Closing is no connection failure: no box, and the view was not touched.
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc Info"));
  site_.HoldRecords(false);
}

TEST_F(WindowBehaviourTest, ClosingDuringALocalSearchFromDiskStopsTheSearch) {
  // One big index file, read in small windows.
  const std::string db = Path("db");
  std::filesystem::create_directories(db + "/rock");
  std::string index = IndexHeaderText();
  constexpr int kDiscs = 200000;
  for (int i = 0; i < kDiscs; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", i);
    AppendIndexEntry(&index, id, "Some Artist " + std::to_string(i) + " / Some Album");
  }
  ASSERT_TRUE(WriteFileAtomic(IndexFilePath(db, "rock"), index));
  WriteSettings("[Local]\r\nUseLocal=1\r\nPath=" + db + "\r\n");
  TForm1& form = Start();
  ShowActive();
  ASSERT_TRUE(state_->UseLocal);
  state_->SearchReading.window_bytes = 4096;
  form.Edit1->setText(QStringLiteral("nowhere"));
  form.Button1Click();
  ASSERT_TRUE(form.JobRunning());
  form.close();
  EXPECT_FALSE(form.JobRunning());
  EXPECT_FALSE(form.isVisible());
  // The search stopped early instead of reading the whole file first.
  EXPECT_LT(form.DiscsExaminedForTesting(), kDiscs);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(WindowBehaviourTest, AStoredPasswordThatCannotBeDecryptedIsReportedOnceAtStart) {
  const std::string keys = Path("keys");
  SetPasswordKeyFolder(keys);
  const std::string stored = ProtectPassword("s3cret");
  ASSERT_TRUE(IsProtectedPassword(stored));
  WriteSettings("[ProxySetting]\r\nServer=proxy.example\r\nPassword=" + stored + "\r\n");
  // The key file is lost; a new one is made later (the next password stored).
  std::filesystem::remove(PasswordKeyFile());
  for (int start = 0; start < 2; ++start) {
    Start();
    ProtectPassword("other");  // a new key: the stored password stays undecryptable
    EXPECT_EQ(state_->Proxy.Password, "");
  }
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 2u);  // one box per start
  for (const auto& call : calls) {
    EXPECT_EQ(call.kind, "error");
    EXPECT_NE(call.message.find("Password in [ProxySetting]"), std::string::npos) << call.message;
    EXPECT_NE(call.message.find(settings_path_), std::string::npos) << call.message;
    EXPECT_NE(call.message.find(keys + "/password.key"), std::string::npos) << call.message;
  }
  SetPasswordKeyFolder("");
}

TEST_F(WindowBehaviourTest, AnUnexpectedFailureInAJobIsShownWithTheCommandsWording) {
  EXPECT_EQ(JobFailureMessage(WindowJob::kSearch, "disk gone"), "Search failed: disk gone");
  EXPECT_EQ(JobFailureMessage(WindowJob::kGetTime, "disk gone"), "Get Discs Length failed: disk gone");
  EXPECT_EQ(JobFailureMessage(WindowJob::kSaveAll, "disk gone"), "Save Discs As failed: disk gone");

  TForm1& form = Start(site_.Base());
  form.SetJobFailureForTesting("the results page cannot be read");
  SearchFor("anything");
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].message, "Search failed: the results page cannot be read");
  EXPECT_EQ(form.StatusText(0), "Search Aborted!");
  EXPECT_TRUE(form.Panel1->isEnabled());
  EXPECT_TRUE(state_->Results.empty());
}

TEST_F(WindowBehaviourTest, LongTitlesAreCutWithAnEllipsisAndShownWholeAsTooltips) {
  const std::string title =
      "Various Artists / " + std::string(40, 'W') + " The Complete Recordings " + std::string(40, 'M');
  std::string record = FakeSite::TestRecord("joske_gnudb_940c700b_rammstein");
  const std::string old_title = "DTITLE=Rammstein+Sixtynine / (black) Mutter";
  record.replace(record.find(old_title), old_title.size(), "DTITLE=" + title);
  site_.SetDiscs({{"rock", "940c700b", title}});
  site_.SetRecord("rock", "940c700b", record);
  TForm1& form = StartWithResults();
  DoubleClick(form, 0);
  ASSERT_EQ(state_->CurrentDisc.Title, title);

  const QString whole = ToQString("Disc :  " + title);
  const QString caption = form.GroupBox1->title();
  EXPECT_TRUE(caption.endsWith(QChar(0x2026))) << caption.toStdString();
  EXPECT_TRUE(whole.startsWith(caption.chopped(1)));
  EXPECT_LE(form.GroupBox1->fontMetrics().horizontalAdvance(caption), form.GroupBox1->width());
  EXPECT_EQ(form.GroupBox1->toolTip(), whole);
  // Wide enough again, the whole title shows and the tooltip goes.
  form.resize(3000, form.height());
  ASSERT_TRUE(WaitFor([&] { return form.GroupBox1->width() > 1400; }));
  EXPECT_EQ(form.GroupBox1->title(), whole);
  EXPECT_TRUE(form.GroupBox1->toolTip().isEmpty());

  // The result list: a row shows its whole title as its tooltip; elsewhere the list's own hint.
  QWidget* viewport = form.ListView1->viewport();
  auto tooltip_at = [&](QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    return QToolTip::text();
  };
  const QRect row = RowRect(form.ListView1, 0);
  EXPECT_EQ(tooltip_at(QPoint(20, row.center().y())), ToQString(title));
  EXPECT_EQ(tooltip_at(QPoint(20, viewport->height() - 5)), QStringLiteral("Try Left Click ..."));
  QToolTip::hideText();
}

TEST_F(WindowBehaviourTest, TheSearchBoxTakesLongPastedTextsAndSaysWhenItCuts) {
  TForm1& form = Start();
  // Longer than a line edit takes by default (32,767 characters).
  QApplication::clipboard()->setText(QStringLiteral("word ").repeated(8000));
  form.Paste1Click();
  EXPECT_EQ(form.Edit1->text().size(), 40000);
  EXPECT_EQ(form.StatusText(0), "Melvaro 1.2.0.0");
  QApplication::clipboard()->setText(QStringLiteral("word ").repeated(TForm1::kSearchBoxMaxLength / 5 + 2));
  form.Edit1->clear();
  form.Paste1Click();
  EXPECT_EQ(form.Edit1->text().size(), TForm1::kSearchBoxMaxLength);
  EXPECT_EQ(form.StatusText(0), "The search box holds at most " + std::to_string(TForm1::kSearchBoxMaxLength) +
                                    " characters: the rest was cut");
}

// True when the top strip of `box` (where its caption is drawn) holds a clearly blue pixel.
bool CaptionIsBlue(QGroupBox* box) {
  const QImage image = box->grab().toImage();
  for (int y = 0; y < std::min(image.height(), 16); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor color = image.pixelColor(x, y);
      if (color.blue() > 150 && color.red() < 100 && color.green() < 100) return true;
    }
  }
  return false;
}

TEST_F(WindowBehaviourTest, GroupBoxCaptionsAreGreyWhileDisabledAndBlueOtherwise) {
  TForm1& form = Start();
  ShowActive();
  for (QGroupBox* box : {form.GroupBox3, form.GroupBox1, form.GroupBox2}) {
    EXPECT_TRUE(CaptionIsBlue(box)) << box->objectName().toStdString();
  }
  form.Panel1->setEnabled(false);  // as while a job runs
  for (QGroupBox* box : {form.GroupBox3, form.GroupBox1, form.GroupBox2}) {
    EXPECT_FALSE(CaptionIsBlue(box)) << box->objectName().toStdString();
  }
  EXPECT_TRUE(CaptionIsBlue(form.GroupBox4));  // the search area stays usable
}

}  // namespace
}  // namespace melvaro::testing
