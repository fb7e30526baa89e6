// "Save As ..." and "View XMCD" on the shown disc, and the program's own folder for viewing files.
#include <sys/stat.h>

#include <QGroupBox>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/ini_file.h"
#include "core/temp_folder.h"
#include "core/text.h"
#include "records/cue_sheet.h"
#include "save_dialog.h"
#include "support/cue_check.h"
#include "support/fake_site.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

// Two discs serve all tests: row 0 has a full record with 11 tracks, row 1 a short one whose title
// is full of characters that cause trouble in file names.
class SaveTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    site_.SetDiscs(
        {{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"}, {"misc", "12340000", "AC/DC: Best? / Of"}});
    site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
    site_.SetRecord("misc", "12340000",
                    "# Track frame offsets:\n#\t150\n#\t17150\n#\t35000\n# Disc length: 700 seconds\n"
                    "DISCID=12340000\nDTITLE=AC/DC: Best? / Of\nDYEAR=1999\nTTITLE0=One\nTTITLE1=Two\nTTITLE2=Three\n");
    // Saved files go to a folder of their own below the test's path, so a test can also check that
    // nothing was written there.
    out_ = Path("out");
    fs::create_directories(out_);
  }

  // Starts the window, searches, and shows the disc of row `row`.
  TForm1& StartShowing(int row) {
    // The checks in here are EXPECT because ASSERT can only be used in functions that return void.
    // A disc that fails to load is reported, and the test goes on.
    TForm1& form = Start(site_.Base());
    ShowActive();
    SearchFor("anything");
    form.ListView1->clearSelection();
    SelectRow(form.ListView1, row);
    form.ListView1Click();
    EXPECT_EQ(state_->CurrentDisc.DiscID, row == 0 ? "940c700b" : "12340000");
    return form;
  }

  std::string Bytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
    return bytes;
  }

  FakeSite site_;
  std::string out_;
};

TEST_F(SaveTest, SavesTheRecordTextAsXmcd) {
  TForm1& form = StartShowing(0);
  // The answer must be set up before the click: it comes from a timer that fires while the dialog
  // is open, and the click returns only when the dialog is done. The fields of seen are empty
  // until then.
  auto seen = AnswerSaveDialog(form, out_ + "/mine.xmcd");
  form.Button4->click();
  ASSERT_TRUE(seen->shown);
  EXPECT_EQ(seen->title, "Save Album Info");
  // The slash between artist and title cannot be part of a file name and is proposed as a dash.
  EXPECT_EQ(seen->name, "Rammstein+Sixtynine - (black) Mutter");
  // XMCD files hold the lines of the record as they were received, joined with CR LF, not a text
  // rebuilt from the parsed disc.
  EXPECT_EQ(Bytes(out_ + "/mine.xmcd"), JoinLinesCrLf(state_->CurrentDiscLines));
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "info");
  EXPECT_EQ(calls[0].message, "XMCD Successfully Saved!");
}

TEST_F(SaveTest, ANameGetsTheChosenTypesExtensionUnlessItEndsWithIt) {
  TForm1& form = StartShowing(1);
  // The CUE type and a name ending in it in another letter case: saved under that name.
  auto seen = AnswerSaveDialog(form, out_ + "/disc.Cue", 1);
  form.Button4Click();
  // Slashes become dashes, while the colon and the question mark become underscores: "AC/DC:
  // Best?" turns into "AC-DC_ Best_".
  EXPECT_EQ(seen->name, "AC-DC_ Best_ - Of");
  EXPECT_EQ(Bytes(out_ + "/disc.Cue"), JoinLinesCrLf(MakeCueSheet(state_->CurrentDisc)));
  ReadWithCueTools(out_ + "/disc.Cue");

  // No extension typed, the CUE type chosen: a CUE sheet named disc2.cue.
  AnswerSaveDialog(form, out_ + "/disc2", 1);
  // The menu item has to give the same result as the button, down to the bytes.
  form.SaveAs1->trigger();
  EXPECT_EQ(Bytes(out_ + "/disc2.cue"), Bytes(out_ + "/disc.Cue"));
  ReadWithCueTools(out_ + "/disc2.cue");
  // No extension, the XMCD type.
  AnswerSaveDialog(form, out_ + "/disc3", 0);
  form.Button4Click();
  EXPECT_EQ(Bytes(out_ + "/disc3.xmcd"), JoinLinesCrLf(state_->CurrentDiscLines));
  // A name with dots in it, and one with another extension: each gets the chosen type's.
  AnswerSaveDialog(form, out_ + "/Greatest Hits Vol. 2", 0);
  form.Button4Click();
  EXPECT_EQ(Bytes(out_ + "/Greatest Hits Vol. 2.xmcd"), JoinLinesCrLf(state_->CurrentDiscLines));
  AnswerSaveDialog(form, out_ + "/disc.txt", 1);
  form.Button4Click();
  EXPECT_EQ(Bytes(out_ + "/disc.txt.cue"), Bytes(out_ + "/disc.Cue"));

  auto calls = boxes_.Calls();
  // Each of the five saves brings just its success box. The names are all new, so no overwrite
  // question comes between them.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].message, "CUE Successfully Saved!");
  EXPECT_EQ(calls[1].message, "CUE Successfully Saved!");
  EXPECT_EQ(calls[2].message, "XMCD Successfully Saved!");
  EXPECT_EQ(calls[3].message, "XMCD Successfully Saved!");
  EXPECT_EQ(calls[4].message, "CUE Successfully Saved!");

  // The other type's extension with XMCD chosen: refused with a box naming both, nothing written.
  AnswerSaveDialog(form, out_ + "/other.cue", 0);
  form.Button4Click();
  EXPECT_FALSE(fs::exists(out_ + "/other.cue"));
  // The second name is checked too, since adding the chosen ending to the refused name would have
  // written that file.
  EXPECT_FALSE(fs::exists(out_ + "/other.cue.xmcd"));
  calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5].kind, "error");
  EXPECT_NE(calls[5].message.find(".cue"), std::string::npos) << calls[5].message;
  EXPECT_NE(calls[5].message.find(".xmcd"), std::string::npos) << calls[5].message;
}

TEST_F(SaveTest, ATitleWithADotIsSavedUnderItsProposedName) {
  TForm1& form = StartShowing(1);
  // Only the title is changed, directly in the state. The record lines stay those of the loaded
  // disc, which is why the file is still compared with them.
  state_->CurrentDisc.Title = "Various / Greatest Hits Vol. 2";
  // Save pressed on the proposed name as it stands.
  auto seen = AnswerSaveDialog(form, out_ + "/", 0);
  form.Button4Click();
  EXPECT_EQ(seen->name, "Various - Greatest Hits Vol. 2");
  EXPECT_EQ(Bytes(out_ + "/Various - Greatest Hits Vol. 2.xmcd"), JoinLinesCrLf(state_->CurrentDiscLines));
}

TEST_F(SaveTest, LongTitlesAreProposedCutToFitTheFileSystem) {
  TForm1& form = StartShowing(1);
  // Both titles are over the limit of 255 bytes for a file name: one in single-byte letters, one
  // with only 150 characters that take two bytes each, so counting characters would not notice it.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xc3\xbc";  // 300 bytes
  for (const std::string& title : {std::string(321, 'a'), umlauts}) {
    state_->CurrentDisc.Title = title;
    auto seen = AnswerSaveDialog(form, out_ + "/", 1);
    form.Button4Click();
    ASSERT_TRUE(seen->shown);
    // The 4 bytes are for ".cue", which is added after the proposal and has to fit as well,
    // leaving at most 251 for the name.
    EXPECT_LE(seen->name.size() + 4, 255u);
    // The cut must fall between characters: 125 of the two-byte letters fill 250 bytes, and
    // cutting at 251 would leave half of the next one.
    EXPECT_TRUE(IsValidUtf8(seen->name));
    EXPECT_TRUE(fs::exists(fs::u8path(out_ + "/" + seen->name + ".cue"))) << seen->name;
  }
  // One success box for each title, and no overwrite question or error.
  EXPECT_EQ(boxes_.Calls().size(), 2u);
}

TEST_F(SaveTest, TheSaveDialogOpensWhereTheUserLastSaved) {
  TForm1& form = StartShowing(0);
  const std::string there = Path("elsewhere");
  fs::create_directories(there);
  AnswerSaveDialog(form, there + "/first.xmcd");
  form.Button4Click();
  ASSERT_TRUE(fs::exists(there + "/first.xmcd"));
  // Kept in the settings file at once.
  EXPECT_EQ(fs::path(IniFile(settings_path_).ReadString("Save", "Folder", "")), fs::path(there));
  // This dialog is cancelled. It is opened only to see which folder it starts in.
  auto seen = AnswerSaveDialog(form, "");
  form.Button4Click();
  EXPECT_EQ(fs::path(seen->folder), fs::path(there));
  // A new window opens there too, "Save Discs As ..." included.
  TForm1& again = Start(site_.Base());
  ShowActive();
  SearchFor("anything");
  SelectRow(again.ListView1, 0);
  seen = AnswerSaveDialog(again, "");
  again.SaveAllSelected1Click();
  EXPECT_EQ(fs::path(seen->folder), fs::path(there));
}

TEST_F(SaveTest, TheOverwriteQuestionAnsweredBothWays) {
  TForm1& form = StartShowing(0);
  ASSERT_TRUE(WriteFileAtomic(out_ + "/there.cue", "old"));
  // The reply to the question is set before the save, because the box comes up inside the call to
  // Button4Click.
  boxes_.Answer(false);
  AnswerSaveDialog(form, out_ + "/there.cue", 1);
  form.Button4Click();
  EXPECT_EQ(Bytes(out_ + "/there.cue"), "old");
  auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "okcancel");
  EXPECT_EQ(calls[0].message, "File already exists! Overwrite?");

  boxes_.Answer(true);
  AnswerSaveDialog(form, out_ + "/there.cue", 1);
  form.Button4Click();
  EXPECT_EQ(Bytes(out_ + "/there.cue"), JoinLinesCrLf(MakeCueSheet(state_->CurrentDisc)));
  calls = boxes_.Calls();
  // The boxes add up over the whole test: the refused question, the accepted question, then the
  // success message.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].message, "CUE Successfully Saved!");
  ReadWithCueTools(out_ + "/there.cue");

  // Cancel in the dialog: nothing at all.
  AnswerSaveDialog(form, "");
  form.Button4Click();
  EXPECT_EQ(boxes_.Calls().size(), 3u);
}

TEST_F(SaveTest, AFolderThatCannotBeWrittenNamesTheFileAndKeepsTheOldOne) {
  TForm1& form = StartShowing(0);
  // The old file has to be written before the folder is locked. The lock ends with read_only at
  // the end of the test, which lets the folder be cleared away again.
  ASSERT_TRUE(WriteFileAtomic(out_ + "/old.xmcd", "old bytes"));
  ReadOnlyFolder read_only(out_);
  if (!read_only.Usable()) GTEST_SKIP() << "no way to make a folder read-only here";
  boxes_.Answer(true);  // overwrite: yes
  AnswerSaveDialog(form, out_ + "/old.xmcd");
  form.Button4Click();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, "error");
  // The box names the file the user chose, not some other file used on the way to writing it.
  EXPECT_NE(calls[1].message.find(out_ + "/old.xmcd"), std::string::npos) << calls[1].message;
  const std::string& message = calls[1].message;
  // The error depends on who runs the test: the folder's mode gives EACCES to an ordinary user,
  // the immutable mark gives EPERM to root.
  EXPECT_TRUE(message.find(std::strerror(EACCES)) != std::string::npos ||
              message.find(std::strerror(EPERM)) != std::string::npos)
      << message;
  // The old bytes must survive although overwriting was agreed to, so the existing file may not be
  // emptied before the new one is complete.
  EXPECT_EQ(Bytes(out_ + "/old.xmcd"), "old bytes");
}

TEST_F(SaveTest, NothingHappensBeforeADiscWasShown) {
  TForm1& form = Start(site_.Base());
  form.Button4Click();
  form.Button3Click();
  // The dialog is created only when it is needed. Not finding it shows that the handler returned
  // before getting that far, and no answer is waiting for it here.
  EXPECT_EQ(form.findChild<QFileDialog*>(QStringLiteral("SaveDialog1")), nullptr);
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(shell_.opened.empty());
}

TEST_F(SaveTest, ViewXmcdOpensAFileInTheProgramsOwnFolderWhichCloseEmpties) {
  // These files lie outside the test's own folder, in the shared one, so the test has to delete
  // them itself at the end.
  const std::string temp = GetTempFolder();
  // Other programs' files in the shared folder, whatever their names.
  for (const std::string name : {"kqmAb12Cd", "kqmAb12Cd.txt", "xkqmy"}) ASSERT_TRUE(WriteFileAtomic(temp + name, "x"));
  TForm1& form = StartShowing(0);
  form.Button3->click();
  form.Button3Click();
  ASSERT_EQ(shell_.opened.size(), 2u);
  const std::string folder = ProgramTempFolderName();
  for (const std::string& opened : shell_.opened) {
    // A result of 0 from rfind with start 0 means that the path begins with the program's folder
    // and the "kqm" prefix.
    EXPECT_EQ(opened.rfind(folder + "kqm", 0), 0u) << opened;
    EXPECT_EQ(opened.substr(opened.size() - 4), ".txt");
    EXPECT_EQ(Bytes(opened), JoinLinesCrLf(state_->CurrentDiscLines));
  }
  // Each view gets a new file, even for the same disc, so a file still open in a viewer is not
  // written over.
  EXPECT_NE(shell_.opened[0], shell_.opened[1]);
  struct stat info;
  // lstat does not follow a symbolic link, so the mode checked is that of the entry itself. 0700
  // leaves the folder to its owner alone.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(boxes_.Calls().empty());

  form.close();
  for (const std::string& opened : shell_.opened) EXPECT_FALSE(fs::exists(opened)) << opened;
  // Closing the window removes the files and then the folder. The files with similar names next to
  // it must stay, so the clearing may not go by name through the shared folder.
  EXPECT_FALSE(fs::exists(folder));
  for (const std::string name : {"kqmAb12Cd", "kqmAb12Cd.txt", "xkqmy"}) {
    EXPECT_TRUE(FileExists(temp + name)) << name;
    std::remove((temp + name).c_str());
  }
}

TEST_F(SaveTest, AFolderOfThatNameOpenToOthersIsNotUsed) {
  const std::string folder = ProgramTempFolderName();
  fs::create_directories(folder);
  // The mode is set in a separate step because the umask can take bits away when the folder is
  // created.
  chmod(folder.c_str(), 0777);
  ASSERT_TRUE(WriteFileAtomic(folder + "kqmPlanted.txt", "someone else's"));
  TForm1& form = StartShowing(0);
  form.Button3Click();
  EXPECT_TRUE(shell_.opened.empty());
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  // The folder's name ends in a slash, which the message may leave out, so the search is for the
  // name without it.
  EXPECT_NE(calls[0].message.find(folder.substr(0, folder.size() - 1)), std::string::npos) << calls[0].message;
  form.close();
  // A folder the program refused to use is not its own to empty, so closing must leave the file in
  // it alone.
  EXPECT_TRUE(FileExists(folder + "kqmPlanted.txt"));
  // Left in place, this folder would get in the way of a later test that views a file under the
  // same folder name.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace melvaro::testing
