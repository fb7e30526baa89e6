// Start-up and close-down: the settings file, the window geometry, the mode at start and the
// temporary files.
#include <sys/inotify.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <filesystem>

#include "core/ini_file.h"
#include "core/protected_password.h"
#include "core/temp_folder.h"
#include "local_database.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using SettingsTest = WindowTest;

// Centres within the available area, which leaves out panels and docks, and adds the area's own
// origin. On an area of 1920 x 1040 at (0, 0) a window of 780 x 480 goes to ((1920 - 780) / 2,
// (1040 - 480) / 2) = (570, 280).
QPoint CentredTopLeft(int width, int height) {
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  return QPoint(desktop.x() + (desktop.width() - width) / 2, desktop.y() + (desktop.height() - height) / 2);
}

// Starts without a settings file, so the values checked first are the built-in defaults. The close
// then writes the file, and the test checks both what is in it and what is left out.
TEST_F(SettingsTest, FirstRunDefaultsAndTheFileTheFirstCloseWrites) {
  TForm1& form = Start();
  ShowActive();
  EXPECT_EQ(form.frameGeometry().size(), QSize(780, 480));
  EXPECT_EQ(form.frameGeometry().topLeft(), CentredTopLeft(780, 480));
  EXPECT_TRUE(form.OfficeXpMenu());
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.CheckBox3->isChecked());
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.CheckBox5->isChecked());
  EXPECT_FALSE(form.CheckBox4->isChecked());
  EXPECT_FALSE(state_->UseLocal);
  EXPECT_FALSE(state_->Proxy.UseProxy);
  EXPECT_TRUE(state_->Over1000Warning);
  EXPECT_TRUE(state_->IsLocalSearchLimited);
  EXPECT_EQ(state_->LocalSearchLimit, 1000u);
  EXPECT_FALSE(state_->IndexInMemory);
  EXPECT_EQ(form.StatusText(1), "www.freedb.org");
  // Starting alone must not create the file; it appears with the close.
  EXPECT_FALSE(FileExists(settings_path_));

  form.close();
  const IniFile ini(settings_path_);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } written[] = {{"Style", "Width", "780"},        {"Style", "Height", "480"},         {"Style", "Maximized", "0"},
                 {"SearchOptions", "Artist", "1"}, {"SearchOptions", "Album", "1"},    {"SearchOptions", "Tracks", "0"},
                 {"SearchOptions", "Rest", "0"},   {"SearchOptions", "PlayTime", "0"}, {"Local", "UseLocal", "0"}};
  for (const auto& w : written) {
    // The substitute text makes a missing key fail the comparison with a readable message instead
    // of looking like an empty value.
    EXPECT_EQ(ini.ReadValue(w.section, w.key).value_or("<absent>"), w.value) << w.section << "/" << w.key;
  }
  const QPoint centred = CentredTopLeft(780, 480);
  EXPECT_EQ(ini.ReadInteger("Style", "Left", -1), centred.x());
  EXPECT_EQ(ini.ReadInteger("Style", "Top", -1), centred.y());
  // Nothing else: the proxy, the menu style, the messages and the local settings stay unwritten.
  const struct {
    const char* section;
    const char* key;
  } absent[] = {{"ProxySetting", "UseProxy"},    {"Style", "OfficeXpMenu"}, {"Style", "PositionCenter"},
                {"Messages", "Over1000Warning"}, {"Local", "Path"},         {"Local", "IndexInMemory"},
                {"Local", "LocalSearchLimit"}};
  for (const auto& a : absent) EXPECT_FALSE(ini.ReadValue(a.section, a.key).has_value()) << a.key;
  // Not even the section headers may appear when none of their keys is written.
  EXPECT_EQ(SettingsText().find("[ProxySetting]"), std::string::npos);
  EXPECT_EQ(SettingsText().find("[Messages]"), std::string::npos);
}

// Counts the opens of the settings file and its replacements, as the kernel reports them.
class SettingsFileWatch {
 public:
  // Sets two watches because neither would do alone. Opens are seen on the file itself. A
  // replacement by renaming puts a new file under the old name, which shows as a move into the
  // folder. The file must exist by now, or the first watch cannot be set. The descriptor does not
  // block, so Take can empty it without waiting.
  explicit SettingsFileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    const std::filesystem::path file(path);
    name_ = file.filename().string();
    inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
  }
  ~SettingsFileWatch() { close(fd_); }
  // Reads the events so far.
  void Take() {
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buffer[4096];
    // Once no events are left, read returns -1 on the non-blocking descriptor and the loop ends.
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        // Events for the watched file itself carry no name, hence the test of len. The kernel pads
        // names with NUL bytes, and the comparison stops at the first one.
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++replacements;
        // Records vary in length: a fixed header, then len bytes of name with its padding. With a
        // 16-byte header and a name padded to 16 bytes, the next record starts 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  // Both counts add up over all calls of Take.
  int opens = 0;
  int replacements = 0;

 private:
  int fd_;
  std::string name_;
};

TEST_F(SettingsTest, TheFileIsReadOnceAtStartWrittenOnceAtCloseAndANulByteHidesNothing) {
  std::string unknown;
  // Fills up at least 1 MiB with sections the program does not know, so the known settings after
  // them are found only if the whole file is read.
  for (int i = 0; unknown.size() < (1u << 20); ++i) unknown += "[Other" + std::to_string(i) + "]\r\nKey=value\r\n";
  // The NUL byte is added as a string of length one, because a literal turned into a string would
  // end at it.
  const std::string text = "[Style]\r\nPositionCenter=1\r\nOdd=a" + std::string(1, '\0') + "b\r\n" + unknown +
                           "[Messages]\r\nOver1000Warning=0\r\n[Local]\r\nLocalSearchLimit=77\r\n";
  WriteSettings(text);
  // Made after WriteSettings, so the file is there to watch and the test's own writing is not
  // counted.
  SettingsFileWatch watch(settings_path_);
  TForm1& form = Start();
  // Takes the events before the close, so the count of opens covers the start alone.
  watch.Take();
  EXPECT_EQ(watch.opens, 1);
  EXPECT_FALSE(state_->Over1000Warning);  // after the NUL byte
  EXPECT_EQ(state_->LocalSearchLimit, 77u);

  form.close();
  watch.Take();
  // One move into the folder under the file's name shows that the settings were written in one go
  // and not key by key.
  EXPECT_EQ(watch.replacements, 1);
  // Everything the program does not know is kept, byte for byte.
  const std::string saved = SettingsText();
  EXPECT_NE(saved.find(std::string("Odd=a") + '\0' + "b\r\n"), std::string::npos);
  // The filler and the section after it are searched for as one piece, so neither a changed byte
  // nor a line slipped in between would pass.
  EXPECT_NE(saved.find(unknown + "[Messages]\r\nOver1000Warning=0\r\n"), std::string::npos);
  // The key was not in the file before; the close added it to the existing section.
  EXPECT_NE(saved.find("UseLocal=0"), std::string::npos);
}

TEST_F(SettingsTest, WindowAndSearchOptionsSurviveARestart) {
  // With centring off, the stored Left and Top decide where the second window goes.
  WriteSettings("[Style]\r\nPositionCenter=0\r\n");
  TForm1& form = Start();
  ShowActive();
  form.resize(700, 400);
  form.move(30, 40);
  form.CheckBox1->setChecked(false);
  form.CheckBox2->setChecked(true);
  form.CheckBox4->setChecked(true);
  // Copied before the close, as the second window is compared with it. The frame is included, so a
  // mix-up of inner and outer size would show as a window that grows or shrinks with a restart.
  const QRect outer = form.frameGeometry();
  form.close();

  TForm1& again = Start();
  ShowActive();
  EXPECT_EQ(outer.topLeft(), QPoint(30, 40));
  EXPECT_EQ(again.frameGeometry(), outer);
  EXPECT_FALSE(again.CheckBox1->isChecked());
  EXPECT_TRUE(again.CheckBox3->isChecked());
  EXPECT_TRUE(again.CheckBox2->isChecked());
  EXPECT_TRUE(again.CheckBox4->isChecked());
  // Loading the boxes rebuilt the search URL.
  EXPECT_NE(again.SearchUrl().find("&allfields=NO&fields=title&fields=track&allcats"), std::string::npos);
}

// The small size in the file must not keep the window from starting maximized, and the close must
// store the maximized state again.
TEST_F(SettingsTest, MaximizedWinsOverTheStoredSize) {
  WriteSettings("[Style]\r\nMaximized=1\r\nWidth=300\r\nHeight=200\r\nLeft=5\r\nTop=5\r\n");
  TForm1& form = Start();
  ShowActive();
  EXPECT_TRUE(form.isMaximized());
  form.close();
  EXPECT_EQ(IniFile(settings_path_).ReadValue("Style", "Maximized").value_or(""), "1");
}

TEST_F(SettingsTest, PositionFromLeftAndTopOrComputedCentre) {
  WriteSettings("[Style]\r\nPositionCenter=0\r\nWidth=790\r\nHeight=400\r\nLeft=12\r\nTop=34\r\n");
  TForm1& placed = Start();
  // The stored numbers are those of the outer frame, and they are in force after Start, before the
  // window is shown.
  EXPECT_EQ(placed.frameGeometry(), QRect(12, 34, 790, 400));

  // The width is given in hex: 0x316 is 3 * 256 + 22 = 790. Left and Top are missing, so the
  // position has to be computed.
  WriteSettings("[Style]\r\nPositionCenter=0\r\nWidth=0x316\r\nHeight=400\r\n");
  TForm1& computed = Start();
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // This centre uses the whole screen, unlike CentredTopLeft, which uses the available area. On
  // 1920 x 1080 the window goes to (565, 340).
  EXPECT_EQ(computed.frameGeometry(), QRect((screen.width() - 790) / 2, (screen.height() - 400) / 2, 790, 400));
}

// Two kinds of bad value are treated differently. UseProxy and OfficeXpMenu each bring up a box
// and then take their defaults; the search option Album=x takes its default of 1 silently. That
// makes two boxes for three bad values.
TEST_F(SettingsTest, BadBooleanTextsAreReportedAndTakeTheirDefaults) {
  WriteSettings(
      "[ProxySetting]\r\nServer=proxy.example\r\nPort=8080\r\nUseProxy=maybe\r\n"
      "[Style]\r\nOfficeXpMenu=yes please\r\n"
      "[SearchOptions]\r\nArtist=0\r\nAlbum=x\r\n"
      "[Messages]\r\nOver1000Warning=0\r\n");
  TForm1& form = Start();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].message, "'maybe' is not a valid boolean value");
  EXPECT_EQ(calls[1].message, "'yes please' is not a valid boolean value");
  EXPECT_FALSE(state_->Proxy.UseProxy);
  EXPECT_EQ(state_->Proxy.Server, "proxy.example");
  EXPECT_TRUE(form.OfficeXpMenu());
  // The reading went on after the bad values; a flag that is not a number takes its default.
  EXPECT_FALSE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.CheckBox3->isChecked());
  // This key is in the last section, after all the bad values, so reading it correctly shows that
  // none of them ended the loading.
  EXPECT_FALSE(state_->Over1000Warning);
}

// Boolean words are accepted in any mix of case, and 0 and 1 work too. The proxy, menu, limit and
// index values differ from the first-run defaults, so a value that was ignored would fail here.
TEST_F(SettingsTest, BooleanTextsAndNumbers) {
  WriteSettings(
      "[ProxySetting]\r\nUseProxy=tRUE\r\n[Style]\r\nOfficeXpMenu=0\r\n"
      "[Local]\r\nIsLocalSearchLimited=0\r\nLocalSearchLimit=25\r\nIndexInMemory=1\r\nExactAccents=1\r\n");
  TForm1& form = Start();
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(state_->Proxy.UseProxy);
  EXPECT_FALSE(form.OfficeXpMenu());
  EXPECT_FALSE(state_->IsLocalSearchLimited);
  EXPECT_EQ(state_->LocalSearchLimit, 25u);
  EXPECT_TRUE(state_->IndexInMemory);
  EXPECT_TRUE(state_->ExactAccents);
}

TEST_F(SettingsTest, ProxyPasswordIsReadInItsProtectedOrPlainForm) {
  // The key folder must be set before ProtectPassword, so that the key is kept in the test's own
  // folder.
  SetPasswordKeyFolder(Path("keys"));
  const std::string stored = ProtectPassword("s3cret");
  // Without this check a password stored as plain text would pass the test and say nothing about
  // the protected form.
  ASSERT_TRUE(IsProtectedPassword(stored));
  WriteSettings("[ProxySetting]\r\nPassword=" + stored + "\r\n");
  Start();
  EXPECT_EQ(state_->Proxy.Password, "s3cret");
  // Text that is not in the protected form is taken as it stands, blanks included.
  WriteSettings("[ProxySetting]\r\nPassword=typed by hand\r\n");
  Start();
  EXPECT_EQ(state_->Proxy.Password, "typed by hand");
  // The key folder is not part of the fixture, so the test undoes its own setting for the tests
  // that follow.
  SetPasswordKeyFolder("");
}

// The settings ask for local mode with a folder that does not exist. The start reports it once and
// goes online, leaving the track option on and usable, whereas entering local mode would clear and
// disable it.
TEST_F(SettingsTest, MissingLocalFolderAtStartGivesOneBoxAndOnlineMode) {
  WriteSettings("[SearchOptions]\r\nTracks=1\r\n[Local]\r\nUseLocal=1\r\nPath=" + Path("no-such-folder") + "\r\n");
  TForm1& form = Start();
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].message, "Local Freedb Path Not Valid!");
  EXPECT_FALSE(state_->UseLocal);
  EXPECT_FALSE(form.UseLocalDatabase1->isChecked());
  EXPECT_EQ(form.StatusText(1), "www.freedb.org");
  EXPECT_TRUE(form.CheckBox2->isEnabled());
  EXPECT_TRUE(form.CheckBox5->isEnabled());
  EXPECT_TRUE(form.CheckBox2->isChecked());
  form.close();
  // The close stores the mode actually in use, so the next start does not try the missing folder
  // again.
  EXPECT_EQ(IniFile(settings_path_).ReadValue("Local", "UseLocal").value_or(""), "0");
}

// Records whether the mode item was still checked when each box came up.
class CheckStateBoxes : public ScriptedBoxes {
 public:
  // Null until the test has a window to take the item from; a box shown before that records false.
  QAction* item = nullptr;
  std::vector<bool> checked_at_box;
  void ShowError(const std::string& message) override {
    // The state is noted while the box is coming up, as the item may be unchecked right after it.
    checked_at_box.push_back(item != nullptr && item->isChecked());
    ScriptedBoxes::ShowError(message);
  }
};

TEST_F(SettingsTest, ModeSwitchChecksFolderAndIndexInOrder) {
  // This folder exists but holds no index, so it passes the first check and fails the second.
  std::filesystem::create_directories(Path("empty-db"));
  TForm1& form = Start();
  CheckStateBoxes boxes;
  boxes.item = form.UseLocalDatabase1;

  state_->LocalPath = Path("missing");
  // Triggering a checkable action flips its mark before the handler runs. The item is therefore
  // checked when the path box appears, and the handler has to take the mark back after a failure.
  form.UseLocalDatabase1->trigger();
  // The path box comes before the item is unchecked; the index box after.
  state_->LocalPath = Path("empty-db");
  form.UseLocalDatabase1->trigger();
  const auto calls = boxes.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Local Freedb Path Not Valid!");
  EXPECT_EQ(calls[1].message, "M.V.R. Index not found! Please Create It!");
  // True belongs to the path box, false to the index box. Moving the uncheck to the other side of
  // either box breaks this line.
  EXPECT_EQ(boxes.checked_at_box, (std::vector<bool>{true, false}));
  EXPECT_FALSE(form.UseLocalDatabase1->isChecked());
  EXPECT_FALSE(state_->UseLocal);

  WriteLocalDatabase(Path("db"), {{"rock", "940c700b", "Rammstein / Mutter", ""}});
  state_->LocalPath = Path("db");
  // Both boxes are switched on first, so that their clearing by local mode can be seen.
  form.CheckBox2->setChecked(true);
  form.CheckBox5->setChecked(true);
  form.UseLocalDatabase1->trigger();
  EXPECT_TRUE(state_->UseLocal);
  EXPECT_TRUE(form.UseLocalDatabase1->isChecked());
  EXPECT_EQ(form.StatusText(1), "Local Freedb");
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_FALSE(form.CheckBox2->isEnabled());
  EXPECT_FALSE(form.CheckBox5->isChecked());
  EXPECT_FALSE(form.CheckBox5->isEnabled());
  // Clearing the box must also rebuild the search URL, or it would still ask for tracks.
  EXPECT_EQ(form.SearchUrl().find("fields=track"), std::string::npos);

  // Back online: the boxes are usable again and stay off.
  form.UseLocalDatabase1->trigger();
  EXPECT_FALSE(state_->UseLocal);
  EXPECT_EQ(form.StatusText(1), "www.freedb.org");
  EXPECT_TRUE(form.CheckBox2->isEnabled());
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_TRUE(form.CheckBox5->isEnabled());
}

// The counterpart of the missing folder: with a valid path and an index, the stored mode is taken
// up at start without a box.
TEST_F(SettingsTest, StoredLocalModeStartsLocal) {
  WriteLocalDatabase(Path("db"), {{"rock", "940c700b", "Rammstein / Mutter", ""}});
  WriteSettings("[Local]\r\nUseLocal=1\r\nPath=" + Path("db") + "\r\n");
  TForm1& form = Start();
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(state_->UseLocal);
  EXPECT_TRUE(form.UseLocalDatabase1->isChecked());
  EXPECT_EQ(form.StatusText(1), "Local Freedb");
  EXPECT_FALSE(form.CheckBox2->isEnabled());
}

TEST_F(SettingsTest, CloseDeletesTheProgramsTemporaryFiles) {
  // The program's files are in its own folder; others' files in the shared folder stay, "kqm" in
  // their names or not.
  const std::string temp = GetTempFolder();
  std::string error;
  const std::string folder = ProgramTempFolder(&error);
  ASSERT_FALSE(folder.empty()) << error;
  // One of these names lacks the "kqm" prefix: what counts for deletion is the folder a file is
  // in, not its name.
  const std::vector<std::string> ours = {"kqmAb12Cd", "kqmAb12Cd.txt", "other.txt"};
  // The same names, and variants of the prefix in other case or position, lie in the shared
  // folder, where a deletion by name would catch them.
  const std::vector<std::string> others = {"kqmAb12Cd", "xkqmy", "KQMabc", "kQm.txt", "other.txt"};
  for (const std::string& name : ours) ASSERT_TRUE(WriteFileAtomic(folder + name, "x"));
  for (const std::string& name : others) ASSERT_TRUE(WriteFileAtomic(temp + name, "x"));
  Start().close();
  for (const std::string& name : ours) EXPECT_FALSE(FileExists(folder + name)) << name;
  // The program's folder goes as well, not just its contents.
  EXPECT_FALSE(DirectoryExists(folder));
  for (const std::string& name : others) {
    EXPECT_TRUE(FileExists(temp + name)) << name;
    // The program leaves these files alone, so the test has to remove them itself.
    std::remove((temp + name).c_str());
  }
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenDoesNotKeepTheWindowOpen) {
  // A plain file where the settings file's folder should be: the folder cannot be made.
  ASSERT_TRUE(WriteFileAtomic(Path("not-a-folder"), "x"));
  // Set before Start, so the window works with this path. A folder cannot be made where a plain
  // file has the name, which makes the saving fail whatever rights the user has.
  settings_path_ = Path("not-a-folder/melvaro.ini");
  TForm1& form = Start();
  ShowActive();
  form.close();
  // The failed save is reported in one box, but the close still goes through; otherwise the user
  // could not leave the program.
  EXPECT_FALSE(form.isVisible());
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  // Only the beginning is compared, as the rest of the message is not fixed here.
  EXPECT_EQ(calls[0].message.rfind("Unable to save the settings! ", 0), 0u);
}

}  // namespace
}  // namespace melvaro::testing
