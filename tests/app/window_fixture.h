// A fixture for driving the real main window: a settings file in a temporary folder, scripted
// message boxes, a recording shell, and helpers to wait for jobs and press keys.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_window.h"
#include "core/files.h"
#include "support/fake_site.h"
#include "support/recording_shell.h"
#include "support/scripted_boxes.h"
#include "support/temp_folder.h"

namespace melvaro::testing {

// Runs the event loop until `done` holds or `ms` pass; true when it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_path_ = Path("melvaro.ini");
    state_ = std::make_unique<AppState>();
  }

  void TearDown() override {
    form_.reset();
    state_.reset();
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  void WriteSettings(const std::string& text) { ASSERT_TRUE(WriteFileAtomic(settings_path_, text)); }
  std::string SettingsText() const {
    std::string text;
    ReadWholeFile(settings_path_, &text);
    return text;
  }

  // A new window on a new state (the program started again).
  TForm1& Start(const std::string& site_base = kFreedbSiteBase) {
    form_.reset();
    state_ = std::make_unique<AppState>();
    form_ = std::make_unique<TForm1>(*state_, settings_path_, site_base);
    return *form_;
  }

  // Shows the window and makes it the active one, so keys go to its focused control.
  void ShowActive() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  bool WaitForIdle(int ms = 15000) {
    return WaitFor([this] { return !form_->JobRunning(); }, ms);
  }

  // Types `words` into the search box and runs the search to its end.
  void SearchFor(const std::string& words) {
    form_->Edit1->setText(QString::fromStdString(words));
    form_->Button1Click();
    ASSERT_TRUE(form_->JobRunning() || form_->StatusText(0) != "Searching ... Please Wait ...");
    ASSERT_TRUE(WaitForIdle());
  }

  // Types `words` into the search box and starts a search that `site` holds; true once the site
  // has the request (the job is then running).
  bool StartHeldSearch(FakeSite& site, const std::string& words) {
    site.HoldSearches(true);
    form_->Edit1->setText(QString::fromStdString(words));
    form_->Button1Click();
    return WaitFor([&] { return site.SearchRequests() == 1; });
  }

  std::vector<std::string> Captions(QTreeWidget* list, int column = 0) const {
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      texts.push_back(TForm1::CellBytes(list->topLevelItem(i), column));
    }
    return texts;
  }

  TempFolder dir_{"window"};
  std::string settings_path_;
  ScriptedBoxes boxes_;
  RecordingShell shell_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace melvaro::testing
