// The dump import dialog: opened from the Freedb menu, an import on its worker with the
// statistics, the offer to build the index and switch to the local database, and cancelling an
// import that waits for its data (a FIFO) with the target folder left as it was.
#include "app/import_dump_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <map>
#include <new>

#include "app/index_dialog.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "local/database.h"
#include "modal_dialog.h"
#include "support/unix_dump.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<DumpEntry> kDump = {
    {"rock/0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Harbour Lights / Evening Tides\nDYEAR=1987\nDGENRE=Jazz\n"},
    {"rock/1a0b0c0d", "DISCID=1a0b0c0d\nDTITLE=Low Water\nDYEAR=1990\nDGENRE=Rock\n"},
    {"jazz/ff0b0c0d", "DISCID=ff0b0c0d\nDTITLE=Blue / Notes\nDYEAR=1960\nDGENRE=Jazz\n"},
    {"rock/readme.txt", "not a disc\n"},
};

class ImportDumpDialogTest : public WindowTest {
 protected:
  void WithDialog(const std::function<void(TFormImportDump*)>& use) {
    WithModal<TFormImportDump>([this] { form_->ImportFreedbDump1->trigger(); }, use);
  }
  // The index builder's dialog, which an import answered Yes opens, closed once it has built.
  void CloseIndexBuilderWhenDone() {
    WhenModal("FormIndex", [](QDialog* dialog) {
      auto* index = static_cast<TFormIndex*>(dialog);
      ASSERT_TRUE(WaitFor([&] { return !index->BuildRunning() && index->Button1->isEnabled(); }, 60000));
      index->Button3->click();
    });
  }
  std::vector<std::string> BoxMessages() const {
    std::vector<std::string> messages;
    for (const auto& call : boxes_.Calls()) messages.push_back(call.kind + ": " + call.message);
    return messages;
  }
};

TEST_F(ImportDumpDialogTest, ImportsThenBuildsTheIndexAndSwitchesToLocal) {
  WriteDumpArchive(Path("dump.tar.bz2"), kDump, DumpCompression::kBzip2);
  WriteSettings("[Local]\r\nPath=" + Path("db") + "\r\n");
  Start();
  boxes_.Answer(true);  // build the index and switch
  // The builder's dialog comes up and builds at once; it is closed once done.
  CloseIndexBuilderWhenDone();
  WithDialog([&](TFormImportDump* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import FreeDB Dump"));
    EXPECT_EQ(dialog->EditTarget->text().toStdString(), Path("db"));  // the local path to begin with
    EXPECT_EQ(dialog->ButtonCancel->text(), QStringLiteral("Close"));
    EXPECT_EQ(dialog->ProgressBar1->maximum(), kDumpProgressMax);

    // The archive chooser, cancelled: the field stays.
    WithModal<QFileDialog>([&] { dialog->ButtonDump->click(); },
                           [](QFileDialog* chooser) {
                             EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Select FreeDB Dump"));
                             EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
                             chooser->reject();
                           });
    EXPECT_TRUE(dialog->EditDump->text().isEmpty());
    dialog->ButtonImport->click();  // no dump chosen
    EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"error: Please choose a dump and a target folder!"}));

    dialog->EditDump->setText(QString::fromStdString(Path("dump.tar.bz2")));
    dialog->ButtonImport->click();
    EXPECT_FALSE(dialog->EditDump->isEnabled());
    EXPECT_EQ(dialog->ButtonCancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dialog->close());  // refused while the import runs
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
  });
  EXPECT_EQ(BoxMessages(),
            (std::vector<std::string>{
                "error: Please choose a dump and a target folder!",
                "info: FreeDB Dump Imported Successfully!\r\n\r\nRecords Imported : 3\r\nRecords Replaced : 0\r\n"
                "Entries Skipped : 1 (names not CATEGORY/DISCID 1)",
                "yesno: Build the M.V.R. Index of the new database now and switch to the local database?",
                "info: Freedb Index Creation Successfully!"}));
  EXPECT_EQ(ListIndexFiles(Path("db")), (std::vector<std::string>{"jazz.mvr", "rock.mvr"}));
  EXPECT_TRUE(form_->State().UseLocal);
  EXPECT_TRUE(form_->UseLocalDatabase1->isChecked());
  EXPECT_EQ(form_->State().LocalPath, Path("db"));
}

TEST_F(ImportDumpDialogTest, CancelAsksAndLeavesTheTargetAsItWas) {
  // The import reads a FIFO, so it waits for data until the test writes it.
  ASSERT_EQ(::mkfifo(Path("dump.tar").c_str(), 0600), 0);
  WriteDumpArchive(Path("later.tar"), kDump, DumpCompression::kNone);
  dir_.Write("db/rock/00to0f", "#FILENAME=0a0b0c0d\r\nDTITLE=Old\r\n");
  Start();
  boxes_.Answer(true);   // replace the database there
  boxes_.Answer(false);  // not yet
  boxes_.Answer(true);   // stop
  WithDialog([&](TFormImportDump* dialog) {
    dialog->EditDump->setText(QString::fromStdString(Path("dump.tar")));
    dialog->EditTarget->setText(QString::fromStdString(Path("db")));
    dialog->ButtonImport->click();
    dialog->ButtonCancel->click();
    EXPECT_TRUE(dialog->Running());
    dialog->ButtonCancel->click();
    // The data come now. The import stops at the answer without waiting for its source, so it
    // may have closed the FIFO already: a reader that is gone (no reader to open for, or a broken
    // pipe) is no failure here.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(Path("later.tar"), &bytes));
    const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open(Path("dump.tar").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      ::close(fd);
    }
    std::signal(SIGPIPE, old_handler);
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_EQ(dialog->ButtonCancel->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->ButtonImport->isEnabled());
  });
  EXPECT_EQ(BoxMessages(), (std::vector<std::string>{
                               "yesno: " + Path("db") + " already holds a Freedb database (1 file). Replace it?",
                               "yesno: Stop the import? The target folder stays as it was.",
                               "yesno: Stop the import? The target folder stays as it was.",
                               "info: FreeDB Dump Import Aborted! The target folder is as it was.",
                           }));
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(Path("db"))) names.push_back(entry.path().string());
  EXPECT_EQ(names.size(), 2u);
  std::string old;
  ASSERT_TRUE(ReadWholeFile(Path("db/rock/00to0f"), &old));
  EXPECT_EQ(old, "#FILENAME=0a0b0c0d\r\nDTITLE=Old\r\n");
  EXPECT_FALSE(form_->State().UseLocal);
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(entry.path().string(), &bytes));
    files[entry.path().string()] = bytes;
  }
  return files;
}

TEST_F(ImportDumpDialogTest, ADatabaseThereIsReplacedOnlyAfterYesWithNoTheDefault) {
  WriteDumpArchive(Path("dump.tar"), kDump, DumpCompression::kNone);
  dir_.Write("db/rock/00to0f", "#FILENAME=0a0b0c0d\r\nDTITLE=Old\r\n");
  dir_.Write("db/rock/10to1f", "#FILENAME=1a0b0c0d\r\nDTITLE=Older\r\n");
  dir_.Write("db/rock.mvr", IndexHeaderText());
  const auto before = Contents(Path("db"));
  Start();
  boxes_.Answer(false);  // replace: No
  boxes_.Answer(false);  // update: No
  WithDialog([&](TFormImportDump* dialog) {
    dialog->EditDump->setText(QString::fromStdString(Path("dump.tar")));
    dialog->EditTarget->setText(QString::fromStdString(Path("db")));
    dialog->ButtonImport->click();
    EXPECT_FALSE(dialog->Running());
    EXPECT_TRUE(dialog->ButtonImport->isEnabled());
    dialog->CheckUpdate->setChecked(true);
    dialog->ButtonImport->click();
    EXPECT_FALSE(dialog->Running());
  });
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, "yesno");
  EXPECT_EQ(calls[0].message, Path("db") + " already holds a Freedb database (3 files). Replace it?");
  EXPECT_EQ(calls[1].kind, "yesno");
  EXPECT_EQ(calls[1].message.rfind(Path("db") + " already holds a Freedb database (3 files).", 0), 0u);
  EXPECT_NE(calls[1].message.find("records are kept"), std::string::npos) << calls[1].message;
  // The old database, byte for byte.
  EXPECT_EQ(Contents(Path("db")), before);
}

TEST_F(ImportDumpDialogTest, TheImportedDatabaseIsInTheSettingsFileAtOnce) {
  WriteDumpArchive(Path("dump.tar"), kDump, DumpCompression::kNone);
  WriteSettings("[Local]\r\nPath=" + Path("old") + "\r\n");
  Start();
  boxes_.Answer(true);  // build the index and switch
  CloseIndexBuilderWhenDone();
  WithDialog([&](TFormImportDump* dialog) {
    dialog->EditDump->setText(QString::fromStdString(Path("dump.tar")));
    dialog->EditTarget->setText(QString::fromStdString(Path("new")));
    dialog->ButtonImport->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
  });
  EXPECT_EQ(form_->State().LocalPath, Path("new"));
  // Written before the window closes: a program killed now reopens the new database.
  EXPECT_EQ(IniFile(settings_path_).ReadString("Local", "Path", ""), Path("new"));
}

TEST_F(ImportDumpDialogTest, AnExceptionInTheImportIsShownAndTheDialogCanImportAgain) {
  WriteDumpArchive(Path("dump.tar"), kDump, DumpCompression::kNone);
  Start();
  boxes_.Answer(false);  // no index now
  WithDialog([&](TFormImportDump* dialog) {
    dialog->EditDump->setText(QString::fromStdString(Path("dump.tar")));
    dialog->EditTarget->setText(QString::fromStdString(Path("db")));
    // Memory runs out on the import's thread.
    dialog->SetWorkerHookForTesting([] { throw std::bad_alloc(); });
    dialog->ButtonImport->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_EQ(dialog->ButtonCancel->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->ButtonImport->isEnabled());
    EXPECT_TRUE(dialog->EditDump->isEnabled());
    EXPECT_FALSE(fs::exists(Path("db")));

    dialog->SetWorkerHookForTesting(nullptr);
    dialog->ButtonImport->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
  });
  const std::vector<std::string> messages = BoxMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "error: The FreeDB dump could not be imported: std::bad_alloc");
  EXPECT_EQ(messages[1].rfind("info: FreeDB Dump Imported Successfully!", 0), 0u) << messages[1];
  EXPECT_EQ(ListSubFolders(Path("db")).size(), 2u);
}

}  // namespace
}  // namespace melvaro::testing
