// A fixture for driving the real main window: a settings file in a temporary folder, scripted
// message boxes, a recording shell, and helpers to wait for jobs and press keys.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeView>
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

// The rows of the result list or the track list, read through the list's model as the user sees
// them (list order): the count, a cell's bytes, a result row's ResultIndex, its display text and
// its place on screen; selecting a row.
inline int RowCount(QTreeView* list) { return list->model()->rowCount(); }
inline std::string Cell(QTreeView* list, int row, int column) {
  return list->model()->index(row, column).data(TForm1::kBytesRole).toByteArray().toStdString();
}
inline int32_t ResultIndexAt(QTreeView* list, int row) {
  const QVariant index = list->model()->index(row, 1).data(TForm1::kResultIndexRole);
  return index.isValid() ? index.toInt() : -1;
}
inline QString DisplayText(QTreeView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}
inline QRect RowRect(QTreeView* list, int row) { return list->visualRect(list->model()->index(row, 0)); }
inline void SelectRow(QTreeView* list, int row) {
  list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
inline bool RowSelected(QTreeView* list, int row) { return list->selectionModel()->isRowSelected(row, QModelIndex()); }
inline int SelectedRowCount(QTreeView* list) { return static_cast<int>(list->selectionModel()->selectedRows().size()); }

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

  // The bytes of column `column` of every row of the result list or the track list, in list order.
  std::vector<std::string> Captions(QTreeView* list, int column = 0) const {
    std::vector<std::string> texts;
    for (int row = 0; row < RowCount(list); ++row) texts.push_back(Cell(list, row, column));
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
