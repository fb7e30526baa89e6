// The index builder's dialog: opened from the Freedb menu, its checks and questions, the build on
// its worker with the statistics shown in order (under a scripted clock), cancelling, the window
// that cannot close meanwhile, a second build, and index files equal byte for byte to those of
// melvaro-cli.
#include "app/index_dialog.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/format.h"
#include "core/timing.h"
#include "local/database.h"
#include "modal_dialog.h"
#include "support/fake_site.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

// A data file record with every line the builder steps through (the builder looks for the next
// record two lines after DGENRE).
std::string DataRecord(const std::string& id, const std::string& title) {
  return "#FILENAME=" + id + "\r\n# xmcd\r\n#\r\nDISCID=" + id + "\r\nDTITLE=" + title +
         "\r\nDYEAR=1999\r\nDGENRE=Rock\r\nTTITLE0=One\r\nEXTD=\r\n";
}

// `count` records with IDs from `first_id` on, their titles "Artist n / Album n".
std::string DataRecords(uint32_t first_id, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", first_id + static_cast<uint32_t>(i));
    text += DataRecord(id, "Artist " + std::to_string(i) + " / Album " + std::to_string(i));
  }
  return text;
}

// The index text of the records in `data`, as the builder defines it.
std::string IndexOf(const std::string& data) {
  std::string index = IndexHeaderText();
  ImportDataText(data, &index);
  return index;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFileAtomic(path, bytes));
}

std::string Bytes(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Holds the worker after each statistics group it hands over, until the test lets it go on.
// Groups count from 1 (the first is the progress bar's 0 at the start of a build).
class WorkerGate {
 public:
  ~WorkerGate() { Open(); }

  std::function<void(const std::vector<BuildStatUpdate>&)> Hook() {
    return [this](const std::vector<BuildStatUpdate>&) {
      std::unique_lock<std::mutex> lock(mutex_);
      const int group = ++reached_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_ || released_ >= group; });
    };
  }
  int Reached() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
  }
  // Lets the worker go on past group `group`.
  void Release(int group) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = group;
    changed_.notify_all();
  }
  // Lets the worker run freely from now on.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reached_ = 0;
  int released_ = 0;
  bool open_ = false;
};

// A clock for the timers, at whole seconds the test sets.
class ScriptedClock {
 public:
  Clock Reader() {
    return [this] { return TimePoint(std::chrono::hours(24 * 365 * 50)) + std::chrono::seconds(seconds_.load()); };
  }
  void Set(int64_t seconds) { seconds_ = seconds; }

 private:
  std::atomic<int64_t> seconds_{0};
};

class IndexDialogTest : public WindowTest {
 protected:
  // Opens the dialog from the menu; `use` works it; it is closed afterwards if still open.
  void WithDialog(const std::function<void(TFormIndex*)>& use) {
    WithModal<TFormIndex>([this] { form_->CreateLocalFreedbIndex1->trigger(); }, use);
  }

  // Starts a build of `folder` and waits for its end.
  static void Build(TFormIndex* dialog, const std::string& folder) {
    dialog->Edit1->setText(QString::fromStdString(folder));
    dialog->Button1->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->BuildRunning(); }, 60000));
  }

  // The statistics as shown: the seven labels, then the progress position.
  static std::vector<std::string> Shown(TFormIndex* dialog) {
    std::vector<std::string> texts;
    for (QLabel* label : {dialog->Label2, dialog->Label3, dialog->Label4, dialog->Label7, dialog->Label5,
                          dialog->Label1, dialog->Label6}) {
      texts.push_back(label->text().toStdString());
    }
    texts.push_back(std::to_string(dialog->ProgressBar1->value()));
    return texts;
  }

  std::vector<std::string> BoxMessages() const {
    std::vector<std::string> messages;
    for (const auto& call : boxes_.Calls()) messages.push_back(call.kind + ": " + call.message);
    return messages;
  }
};

TEST_F(IndexDialogTest, OpensWithTheLocalPathAndItsDesignTexts) {
  WriteSettings("[Local]\r\nPath=" + Path("db") + "\r\n");
  Start();
  WithDialog([&](TFormIndex* dialog) {
    EXPECT_EQ(dialog->objectName(), QStringLiteral("FormIndex"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create Local Freedb M.V.R. Index"));
    EXPECT_EQ(dialog->size(), QSize(346, 321));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("Edit1")->text().toStdString(), Path("db"));
    EXPECT_EQ(dialog->findChild<QPushButton*>("Button2")->text(), QStringLiteral("..."));
    EXPECT_EQ(dialog->findChild<QPushButton*>("Button1")->text(), QStringLiteral("Create Index"));
    EXPECT_EQ(dialog->findChild<QPushButton*>("Button3")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Shown(dialog), (std::vector<std::string>{
                                 "Files Processed : ", "Records Imported : ", "Time Elapsed : ", "Bytes Processed : ",
                                 "Time Remaining :", "Records Speed : ", "Bytes Speed : ", "0"}));
    EXPECT_TRUE(dialog->Label3->font().bold());
    EXPECT_EQ(dialog->ProgressBar1->maximum(), 10000);
    EXPECT_FALSE(dialog->BuildRunning());
    dialog->Button3->click();  // Cancel closes it when no build runs
    EXPECT_FALSE(dialog->isVisible());
  });
  EXPECT_TRUE(boxes_.Calls().empty());

  // No local path: an empty field.
  WriteSettings("");
  Start();
  WithDialog([](TFormIndex* dialog) { EXPECT_TRUE(dialog->Edit1->text().isEmpty()); });
}

TEST_F(IndexDialogTest, FolderChooserFillsTheField) {
  fs::create_directories(Path("chosen"));
  Start();
  WithDialog([&](TFormIndex* dialog) {
    dialog->Edit1->setText(QStringLiteral("typed"));
    WithModal<QFileDialog>([&] { dialog->Button2->click(); }, [](QFileDialog* chooser) { chooser->reject(); });
    EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("typed"));  // cancelled: unchanged
    WithModal<QFileDialog>([&] { dialog->Button2->click(); },
                           [&](QFileDialog* chooser) {
                             EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Select Local Freedb Path"));
                             EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
                             EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
                             chooser->selectFile(QString::fromStdString(Path("chosen")));
                             static_cast<QDialog*>(chooser)->accept();  // QFileDialog's, through QDialog's public slot
                           });
    EXPECT_EQ(fs::path(dialog->Edit1->text().toStdString()), fs::path(Path("chosen")));
  });
}

TEST_F(IndexDialogTest, ChecksComeInOrderAndTheOverwriteQuestionBeforeTheDatabaseTest) {
  WriteBytes(Path("notdb/old.mvr"), "x");
  WriteBytes(Path("notdb/keep.txt"), "y");
  WriteBytes(Path("notdb/cat/bad_name"), DataRecords(0x01000000, 1));
  Start();
  WithDialog([&](TFormIndex* dialog) {
    dialog->Edit1->setText(QString::fromStdString(Path("missing")));
    dialog->Button1->click();
    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"error: Please Select a valid Path!"});

    dialog->Edit1->setText(QString::fromStdString(Path("notdb")));
    boxes_.Answer(false);
    dialog->Button1->click();
    EXPECT_EQ(BoxMessages().back(), "yesno: M.V.R. Index already exists. Overwrite?");
    EXPECT_EQ(Bytes(Path("notdb/old.mvr")), "x");

    boxes_.Answer(true);
    dialog->Button1->click();
    EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"error: Please Select a valid Path!",
                                                       "yesno: M.V.R. Index already exists. Overwrite?",
                                                       "yesno: M.V.R. Index already exists. Overwrite?",
                                                       "error: This is not a valid Freedb Win Format Database!"}));
    EXPECT_EQ(Bytes(Path("notdb/old.mvr")), "x");  // nothing is deleted before the database test
    EXPECT_EQ(Bytes(Path("notdb/keep.txt")), "y");
    // No build ran: still idle, as before.
    EXPECT_FALSE(dialog->BuildRunning());
    EXPECT_TRUE(dialog->Button1->isEnabled());
    EXPECT_EQ(dialog->Button3->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : "));
  });
  EXPECT_EQ(state_->LocalPath, "");
}

TEST_F(IndexDialogTest, StatisticsComeInOrderUnderAScriptedClock) {
  // One category of two data files of 8000 and 24000 bytes (comment lines pad the records).
  auto padded = [](std::string records, size_t size) {
    if (records.size() + 3 > size) return records;  // too long: the size checks below fail
    std::string pad = "#" + std::string(size - records.size() - 3, ' ') + "\r\n";
    return pad + records;
  };
  const std::string first = padded(DataRecords(0x10000000, 50), 8000);
  const std::string second = padded(DataRecords(0x90000000, 30), 24000);
  ASSERT_EQ(first.size(), 8000u);
  ASSERT_EQ(second.size(), 24000u);
  WriteBytes(Path("db/jazz/00to7f"), first);
  WriteBytes(Path("db/jazz/80toff"), second);

  ScriptedClock clock;
  WorkerGate gate;
  Start();
  WithDialog([&](TFormIndex* dialog) {
    dialog->SetWorkerHookForTesting(gate.Hook());
    dialog->SetClock(clock.Reader());
    dialog->Edit1->setText(QString::fromStdString(Path("db")));
    dialog->Button1->click();
    ASSERT_TRUE(dialog->BuildRunning());
    EXPECT_FALSE(dialog->Button1->isEnabled());
    EXPECT_EQ(dialog->Button3->text(), QStringLiteral("Cancel"));

    const std::string total = BytesToStr(2, 32000);
    // Waits until group `group` has been handed over and is shown as `expected`.
    auto expect_group = [&](int group, const std::vector<std::string>& expected) {
      EXPECT_TRUE(WaitFor([&] { return gate.Reached() >= group && Shown(dialog) == expected; }, 10000))
          << "group " << group << ": " << ::testing::PrintToString(Shown(dialog));
      EXPECT_EQ(gate.Reached(), group);
    };
    expect_group(1, {"Files Processed : ", "Records Imported : ", "Time Elapsed : ", "Bytes Processed : ",
                     "Time Remaining :", "Records Speed : ", "Bytes Speed : ", "0"});
    gate.Release(1);
    // Before the first file: nothing done, no time passed, no speeds yet.
    expect_group(2, {"Files Processed : 0 of 2", "Records Imported : 0", "Time Elapsed : 00:00:00",
                     "Bytes Processed : " + BytesToStr(2, 0) + " of " + total, "Time Remaining : 00:00:00",
                     "Records Speed : ", "Bytes Speed : ", "0"});
    clock.Set(8);
    gate.Release(2);
    expect_group(3, {"Files Processed : 1 of 2", "Records Imported : 50", "Time Elapsed : 00:00:08",
                     "Bytes Processed : " + BytesToStr(2, 8000) + " of " + total, "Time Remaining : 00:00:00",
                     "Records Speed : ", "Bytes Speed : ", "0"});
    clock.Set(20);
    gate.Release(3);
    // 20 s for 8000 of 32000 bytes: 60 s to go, the bar at 20 / 80; 50 records in 20 s is 2.5,
    // rounded to the even 2; the bytes speed counts the file about to be read.
    expect_group(4, {"Files Processed : 1 of 2", "Records Imported : 50", "Time Elapsed : 00:00:20",
                     "Bytes Processed : " + BytesToStr(2, 8000) + " of " + total, "Time Remaining : 00:01:00",
                     "Records Speed : 2 rec / sec", "Bytes Speed : " + BytesToStr(2, 1600) + " / sec", "2500"});
    // While the builder is silent, the elapsed time and the bar go on at the estimated pace.
    clock.Set(40);
    EXPECT_TRUE(WaitFor(
        [&] {
          return dialog->Label4->text() == QStringLiteral("Time Elapsed : 00:00:40") &&
                 dialog->ProgressBar1->value() == 5000;
        },
        5000))
        << dialog->Label4->text().toStdString() << " " << dialog->ProgressBar1->value();
    EXPECT_EQ(dialog->Label5->text(), QStringLiteral("Time Remaining : 00:01:00"));
    clock.Set(45);
    gate.Release(4);
    EXPECT_TRUE(WaitFor([&] { return gate.Reached() >= 5; }));
    EXPECT_TRUE(WaitFor([&] { return dialog->Label2->text() == QStringLiteral("Files Processed : 2 of 2"); }));
    EXPECT_EQ(dialog->Label3->text(), QStringLiteral("Records Imported : 80"));
    EXPECT_EQ(dialog->Label4->text(), QStringLiteral("Time Elapsed : 00:00:45"));
    EXPECT_EQ(dialog->Label7->text().toStdString(), "Bytes Processed : " + total + " of " + total);
    gate.Release(5);
    ASSERT_TRUE(WaitFor([&] { return !dialog->BuildRunning(); }));
    EXPECT_EQ(gate.Reached(), 5);
    EXPECT_EQ(dialog->Button3->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->Button1->isEnabled());
    EXPECT_TRUE(dialog->isVisible());  // the dialog stays open after a build
  });
  EXPECT_EQ(BoxMessages(), std::vector<std::string>{"info: Freedb Index Creation Successfully!"});
  EXPECT_EQ(Bytes(Path("db/jazz.mvr")), IndexOf(first + second));
  EXPECT_EQ(state_->LocalPath, Path("db"));
}

TEST_F(IndexDialogTest, WorkerNeverWaitsForTheScreen) {
  WriteBytes(Path("db/blues/00toff"), DataRecords(0x01000000, 3));
  WriteBytes(Path("db/rock/00to7f"), DataRecords(0x02000000, 3));
  WriteBytes(Path("db/rock/80toff"), DataRecords(0x82000000, 3));
  std::atomic<int> groups{0};
  Start();
  WithDialog([&](TFormIndex* dialog) {
    dialog->SetWorkerHookForTesting([&](const std::vector<BuildStatUpdate>&) { ++groups; });
    dialog->Edit1->setText(QString::fromStdString(Path("db")));
    dialog->Button1->click();
    // The main thread shows nothing meanwhile; the worker hands over all its groups regardless.
    for (int i = 0; i < 2000 && groups < 7; ++i) QThread::msleep(10);
    EXPECT_EQ(groups, 1 + 2 * 3);
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : "));  // nothing shown yet
    ASSERT_TRUE(WaitFor([&] { return !dialog->BuildRunning(); }));
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : 3 of 3"));
    EXPECT_EQ(dialog->Label3->text(), QStringLiteral("Records Imported : 9"));
  });
}

TEST_F(IndexDialogTest, CancelDuringTheFirstFileOfACategoryStopsAfterIt) {
  const std::string blues = DataRecords(0x01000000, 2);
  const std::string jazz_first = DataRecords(0x02000000, 3);
  WriteBytes(Path("db/blues/00toff"), blues);
  WriteBytes(Path("db/jazz/00to7f"), jazz_first);
  WriteBytes(Path("db/jazz/80toff"), DataRecords(0x82000000, 2));
  WriteBytes(Path("db/rock/00toff"), DataRecords(0x03000000, 1));
  WriteSettings("[Local]\r\nPath=" + Path("elsewhere") + "\r\n");

  WorkerGate gate;
  Start();
  ShowActive();
  WithDialog([&](TFormIndex* dialog) {
    dialog->SetWorkerHookForTesting(gate.Hook());
    dialog->Edit1->setText(QString::fromStdString(Path("db")));
    dialog->Button1->click();
    // Groups: 1 the start, 2 and 3 around the blues file, 4 before the first jazz file.
    for (int group = 1; group <= 3; ++group) {
      ASSERT_TRUE(WaitFor([&] { return gate.Reached() >= group; }));
      gate.Release(group);
    }
    ASSERT_TRUE(WaitFor([&] { return gate.Reached() >= 4; }));
    ASSERT_TRUE(WaitFor([&] { return dialog->Label2->text() == QStringLiteral("Files Processed : 1 of 4"); }));

    // While it builds, neither the dialog nor the main window closes.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(form_->close());
    EXPECT_TRUE(form_->isVisible());

    // "Cancel" asks; No lets the build go on, Yes stops it after the file in hand.
    boxes_.Answer(false);
    dialog->Button3->click();
    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"yesno: Are You Sure ?"});
    EXPECT_TRUE(dialog->BuildRunning());
    boxes_.Answer(true);
    dialog->Button3->click();
    EXPECT_TRUE(dialog->BuildRunning());
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return !dialog->BuildRunning(); }));
    EXPECT_EQ(dialog->Button3->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->Button1->isEnabled());
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : 2 of 4"));
    dialog->Button3->click();  // "Close"
    EXPECT_FALSE(dialog->isVisible());
  });
  EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"yesno: Are You Sure ?", "yesno: Are You Sure ?",
                                                     "info: Freedb Index Creation Aborted!"}));
  EXPECT_EQ(Bytes(Path("db/blues.mvr")), IndexOf(blues));
  EXPECT_EQ(Bytes(Path("db/jazz.mvr")), IndexOf(jazz_first));
  EXPECT_EQ(state_->LocalPath, Path("elsewhere"));
  // With no build running the program closes, leaving only whole index files behind.
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(Names(Path("db")), (std::vector<std::string>{"blues", "blues.mvr", "jazz", "jazz.mvr", "rock"}));
}

TEST_F(IndexDialogTest, AQuickBuildEndsWithTheBarFullAndTheSpeedsFilledIn) {
  fs::copy(std::string(MELVARO_TEST_DATA) + "/local/gen_db", Path("db"), fs::copy_options::recursive);
  Start();
  WithDialog([&](TFormIndex* dialog) {
    Build(dialog, Path("db"));
    EXPECT_EQ(dialog->ProgressBar1->value(), kBuildProgressMax);
    EXPECT_EQ(dialog->Label5->text(), QStringLiteral("Time Remaining : 00:00:00"));
    // "Records Speed : N rec / sec" and "Bytes Speed : X / sec", with N and X there.
    EXPECT_TRUE(
        dialog->Label1->text().contains(QRegularExpression(QStringLiteral("^Records Speed : [0-9]+ rec / sec$"))))
        << dialog->Label1->text().toStdString();
    EXPECT_TRUE(dialog->Label6->text().contains(QRegularExpression(QStringLiteral("^Bytes Speed : [0-9].* / sec$"))))
        << dialog->Label6->text().toStdString();
  });
  EXPECT_EQ(BoxMessages(), std::vector<std::string>{"info: Freedb Index Creation Successfully!"});
}

TEST_F(IndexDialogTest, IndexFilesAreThoseOfTheCommandLineToolAndASecondBuildRedoesThem) {
  // The generated sample database plus a category of real records, in two copies.
  for (const std::string copy : {"dialog", "cli"}) {
    fs::copy(std::string(MELVARO_TEST_DATA) + "/local/gen_db", Path(copy), fs::copy_options::recursive);
    std::string real;
    for (const auto& [id, file] :
         std::vector<std::pair<std::string, std::string>>{{"6909aa09", "joske_gnudb_6909aa09_dire_straits"},
                                                          {"7908090a", "alrs_7908090a"},
                                                          {"940c700b", "joske_gnudb_940c700b_rammstein"}}) {
      real += "#FILENAME=" + id + "\r\n" + FakeSite::TestRecord(file);
    }
    WriteBytes(Path(copy + "/zreal/00toff"), real);
  }
  QProcess cli;
  cli.start(QStringLiteral(MELVARO_CLI_PATH), {QStringLiteral("index"), QString::fromStdString(Path("cli"))});
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  Start();
  std::vector<std::string> first_build;
  WithDialog([&](TFormIndex* dialog) {
    Build(dialog, Path("dialog"));
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : 45 of 45"));
    for (const std::string& name : Names(Path("dialog")))
      first_build.push_back(name + "\n" + Bytes(Path("dialog/" + name)));

    // The same folder again, in the same dialog: the question, then a fresh count.
    boxes_.Answer(true);
    Build(dialog, Path("dialog"));
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("Files Processed : 45 of 45"));
  });
  EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"info: Freedb Index Creation Successfully!",
                                                     "yesno: M.V.R. Index already exists. Overwrite?",
                                                     "info: Freedb Index Creation Successfully!"}));
  EXPECT_EQ(state_->LocalPath, Path("dialog"));

  const std::vector<std::string> names = Names(Path("dialog"));
  EXPECT_EQ(names, Names(Path("cli")));
  size_t index_files = 0;
  std::vector<std::string> second_build;
  for (const std::string& name : names) {
    second_build.push_back(name + "\n" + Bytes(Path("dialog/" + name)));
    if (name.size() < 4 || name.substr(name.size() - 4) != ".mvr") continue;
    ++index_files;
    EXPECT_EQ(Bytes(Path("dialog/" + name)), Bytes(Path("cli/" + name))) << name;
  }
  EXPECT_EQ(index_files, 12u);
  EXPECT_EQ(second_build, first_build);
  EXPECT_GT(Bytes(Path("dialog/zreal.mvr")).size(), IndexHeaderText().size());
}

}  // namespace
}  // namespace melvaro::testing
