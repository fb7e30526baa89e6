// The Options dialog: its controls, the values it shows at every showing, OK and Cancel, the
// settings it writes, and the proxy it puts in force.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>

#include "app/options_dialog.h"
#include "core/ini_file.h"
#include "core/protected_password.h"
#include "local_database.h"
#include "modal_dialog.h"
#include "support/file_size_limit.h"
#include "support/loopback_server.h"
#include "support/tinyproxy_process.h"
#include "web/http_client.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

// A control of the dialog by its design name.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  // A missing control is reported by name, but the null pointer is still returned, since the
  // ASSERT macros cannot be used in a function that returns a value. A caller that goes on to use
  // the result depends on the name being right.
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

QLineEdit* EditOf(QWidget* dialog, const char* name) { return Find<QLineEdit>(dialog, name); }
// QAbstractButton is the common base of check boxes, radio buttons and push buttons, so this one
// helper serves both setChecked() and click().
QAbstractButton* ButtonOf(QWidget* dialog, const char* name) { return Find<QAbstractButton>(dialog, name); }

// Fixture that keeps the password key in the test's own folder and drives the dialog through
// WithOptions. The dialog runs modally, so a test's steps are passed in as a function and run
// while the menu action is still blocked. What the dialog did is then read from state_, from
// boxes_ and from the settings file.
class OptionsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SetPasswordKeyFolder(Path("keys"));
  }
  // The window goes first, so the test's key folder stays in force while the base class clears up.
  void TearDown() override {
    WindowTest::TearDown();
    SetPasswordKeyFolder("");
  }

  // Chooses `item` (by default "Options" in the Freedb menu) and runs `act` on the dialog while
  // it is shown; true when the dialog was shown.
  bool WithOptions(const std::function<void(QDialog*)>& act, QAction* item = nullptr) {
    // The steps run from the timer during trigger(), so `shown` is settled when trigger() returns.
    // A dialog that `act` leaves open is rejected by WhenModal, which is why a test must check
    // inside `act` whether a click closed it.
    bool shown = false;
    WhenModal("Form4", [&](QDialog* dialog) {
      shown = true;
      act(dialog);
    });
    (item != nullptr ? item : form_->Options1)->trigger();
    return shown;
  }

  // Fills every field of the dialog with values of its own.
  static void FillEveryField(QDialog* d) {
    EditOf(d, "Edit1")->setText(QStringLiteral("proxy.lan"));
    EditOf(d, "Edit2")->setText(QStringLiteral("3128"));
    EditOf(d, "Edit3")->setText(QStringLiteral("joe"));
    // The blank and the "=" are deliberate: "=" also parts key and value in the settings file, so
    // the password must survive being written and read back.
    EditOf(d, "Edit4")->setText(QStringLiteral("pa ss=word"));
    ButtonOf(d, "CheckBox1")->setChecked(true);
    ButtonOf(d, "CheckBox2")->setChecked(false);
    EditOf(d, "Edit5")->setText(QStringLiteral("/data/freedb"));
    ButtonOf(d, "CheckBox3")->setChecked(false);
    ButtonOf(d, "CheckBox4")->setChecked(true);
    ButtonOf(d, "CheckBox5")->setChecked(false);
    // Differs from the design value 1000 and from the limits the tests store, 42 and 30, so a
    // value that was not taken over shows up.
    EditOf(d, "Edit6")->setText(QStringLiteral("250"));
    ButtonOf(d, "CheckBox6")->setChecked(true);
    // Both radio buttons sit in GroupBox5, so checking this one unchecks "Screen Center".
    ButtonOf(d, "RadioButton1")->setChecked(true);
  }
};

// Qt has no caption common to all widgets, so each kind is asked in its own way; a line edit gives
// its text. Other kinds give an empty string.
QString Caption(QWidget* widget) {
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  return QString();
}

TEST_F(OptionsTest, PagesControlsCaptionsAndDesignValues) {
  TForm1& form = Start();
  // The dialog already exists as a child of the form and has not been shown, so what follows are
  // its design values and not values from the settings.
  auto* dialog = form.findChild<QDialog*>(QStringLiteral("Form4"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
  EXPECT_EQ(dialog->size(), QSize(377, 256));
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  auto* pages = Find<QTabWidget>(dialog, "PageControl1");
  ASSERT_EQ(pages->count(), 4);
  const char* tabs[] = {" Freedb ", " Proxy ", " Style ", " Server "};
  const char* sheets[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
  // The page order matters beyond its looks: other tests select and check pages by index, such as
  // 0 for " Freedb " and 3 for " Server ".
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages->tabText(i), QString::fromLatin1(tabs[i]));
    EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(sheets[i]));
  }
  // Each control with its direct parent and its exact caption. The blanks at the ends of captions
  // are part of the comparison.
  const struct {
    const char* name;
    const char* parent;
    const char* caption;
  } controls[] = {{"GroupBox3", "TabSheet1", "Local Freedb"},
                  {"Edit5", "GroupBox3", ""},
                  {"Button3", "GroupBox3", "..."},
                  {"CheckBox4", "GroupBox3", "Index In Memory after first search (~150 MB of RAM)"},
                  {"CheckBox5", "GroupBox3", "Stop Searching after  "},
                  {"Edit6", "GroupBox3", "1000"},
                  {"Label5", "GroupBox3", "results"},
                  {"CheckBox6", "GroupBox3", "Match Accents Exactly"},
                  {"GroupBox4", "TabSheet1", "Messages"},
                  {"CheckBox3", "GroupBox4", "Show Over 1000 Results Warning"},
                  {"GroupBox1", "TabSheet2", "Proxy Setting"},
                  {"Label1", "GroupBox1", "Server : "},
                  {"Edit1", "GroupBox1", ""},
                  {"Label2", "GroupBox1", "Port :  "},
                  {"Edit2", "GroupBox1", ""},
                  {"Label3", "GroupBox1", "User    :"},
                  {"Edit3", "GroupBox1", ""},
                  {"Label4", "GroupBox1", "Password  : "},
                  {"Edit4", "GroupBox1", ""},
                  {"CheckBox1", "GroupBox1", "Use Proxy"},
                  {"GroupBox2", "TabSheet3", "Menu"},
                  {"CheckBox2", "GroupBox2", "Office Xp Menu"},
                  {"GroupBox5", "TabSheet3", "Position"},
                  {"RadioButton1", "GroupBox5", "Remember Last Position"},
                  {"RadioButton2", "GroupBox5", "Screen Center"},
                  {"Button1", "Form4", "OK"},
                  {"Button2", "Form4", "Cancel"}};
  for (const auto& c : controls) {
    QWidget* widget = Find<QWidget>(dialog, c.name);
    // Find has already reported a missing control; this stops the test before the null pointer is
    // used.
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent)) << c.name;
    EXPECT_EQ(Caption(widget), QString::fromLatin1(c.caption)) << c.name;
  }
  // Design states before the first showing.
  EXPECT_TRUE(ButtonOf(dialog, "CheckBox5")->isChecked());
  EXPECT_TRUE(ButtonOf(dialog, "CheckBox3")->isChecked());
  EXPECT_TRUE(ButtonOf(dialog, "CheckBox2")->isChecked());
  EXPECT_TRUE(ButtonOf(dialog, "RadioButton2")->isChecked());
  EXPECT_FALSE(ButtonOf(dialog, "RadioButton1")->isChecked());
  // Four characters cap the limit that can be entered at 9999.
  EXPECT_EQ(EditOf(dialog, "Edit6")->maxLength(), 4);
  EXPECT_EQ(EditOf(dialog, "Edit4")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QWidget>(dialog, "Button1")->geometry(), QRect(200, 224, 74, 25));
  EXPECT_EQ(Find<QWidget>(dialog, "Button2")->geometry(), QRect(280, 224, 74, 25));
  EXPECT_EQ(pages->geometry(), QRect(8, 8, 361, 209));
}

TEST_F(OptionsTest, BothItemsAndCtrlOShowTheDialog) {
  Start();
  ShowActive();
  EXPECT_TRUE(WithOptions([](QDialog*) {}));
  EXPECT_TRUE(WithOptions([](QDialog*) {}, form_->SetProxy1));
  bool shown = false;
  // WithOptions always goes through a menu action, so for the shortcut the timer is armed directly
  // and the key press opens the dialog.
  WhenModal("Form4", [&](QDialog*) { shown = true; });
  // The focus is put in a text field to show that Ctrl+O works there too and is not kept by the
  // field.
  form_->Edit1->setFocus();
  QTest::keyClick(form_->Edit1, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(shown);
}

TEST_F(OptionsTest, EveryShowingShowsTheValuesInForceAndCancelDropsTheEdits) {
  const std::string stored = ProtectPassword("s3cret");
  // Several values are the opposite of the design states, such as the limit 42 against 1000 and
  // OfficeXpMenu off against on. A control that was never filled from the settings therefore fails
  // the checks.
  WriteSettings("[ProxySetting]\r\nServer=gate\r\nPort=8080\r\nUserName=ann\r\nPassword=" + stored +
                "\r\nUseProxy=True\r\n[Style]\r\nOfficeXpMenu=False\r\nPositionCenter=0\r\n"
                "[Messages]\r\nOver1000Warning=0\r\n[Local]\r\nPath=/srv/freedb\r\nIndexInMemory=1\r\n"
                "IsLocalSearchLimited=0\r\nLocalSearchLimit=42\r\n");
  // Taken before the window starts, so any write between here and the checks after Cancel shows as
  // a difference.
  const std::string file_before = SettingsText();
  Start();

  auto expect_values_in_force = [](QDialog* d) {
    // The first showing is left on page 2, so this also checks that the next one starts on the
    // first page again.
    EXPECT_EQ(Find<QTabWidget>(d, "PageControl1")->currentIndex(), 0);
    EXPECT_EQ(EditOf(d, "Edit1")->text(), QStringLiteral("gate"));
    EXPECT_EQ(EditOf(d, "Edit2")->text(), QStringLiteral("8080"));
    EXPECT_EQ(EditOf(d, "Edit3")->text(), QStringLiteral("ann"));
    // text() gives the password itself; displayText(), used below, gives what the user sees.
    EXPECT_EQ(EditOf(d, "Edit4")->text(), QStringLiteral("s3cret"));
    // Masked: the field shows one mask character per character of the password.
    const QString shown = EditOf(d, "Edit4")->displayText();
    EXPECT_EQ(shown.size(), 6);
    // Builds a string of six copies of the first shown character, so all six must be the same
    // whatever mask the style uses. The condition avoids indexing an empty string.
    EXPECT_EQ(shown, QString(6, shown.isEmpty() ? QChar() : shown[0]));
    EXPECT_NE(shown, QStringLiteral("s3cret"));
    EXPECT_TRUE(ButtonOf(d, "CheckBox1")->isChecked());
    EXPECT_FALSE(ButtonOf(d, "CheckBox2")->isChecked());
    EXPECT_EQ(EditOf(d, "Edit5")->text(), QStringLiteral("/srv/freedb"));
    EXPECT_FALSE(ButtonOf(d, "CheckBox3")->isChecked());
    EXPECT_TRUE(ButtonOf(d, "CheckBox4")->isChecked());
    EXPECT_FALSE(ButtonOf(d, "CheckBox5")->isChecked());
    EXPECT_EQ(EditOf(d, "Edit6")->text(), QStringLiteral("42"));
    EXPECT_FALSE(ButtonOf(d, "CheckBox6")->isChecked());  // no ExactAccents key: accents folded
    EXPECT_TRUE(ButtonOf(d, "RadioButton1")->isChecked());
    EXPECT_FALSE(ButtonOf(d, "RadioButton2")->isChecked());
    EXPECT_EQ(d->focusWidget(), Find<QWidget>(d, "Button1"));
  };

  // The values are checked before the edits are made, so the same function can be run again at the
  // later showings to prove that nothing was kept.
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    expect_values_in_force(d);
    FillEveryField(d);
    Find<QTabWidget>(d, "PageControl1")->setCurrentIndex(2);
    ButtonOf(d, "Button2")->click();
    EXPECT_FALSE(d->isVisible());
  }));
  EXPECT_EQ(state_->Proxy.Server, "gate");
  EXPECT_EQ(state_->Proxy.Password, "s3cret");
  EXPECT_EQ(state_->LocalSearchLimit, 42u);
  EXPECT_FALSE(state_->ExactAccents);
  EXPECT_FALSE(form_->OfficeXpMenu());
  EXPECT_EQ(SettingsText(), file_before);
  // The close box drops the edits the same way.
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    expect_values_in_force(d);
    FillEveryField(d);
    d->close();
  }));
  EXPECT_EQ(state_->Proxy.Server, "gate");
  EXPECT_EQ(SettingsText(), file_before);
  // A third showing, after the close box, has to show the stored values again. The steps leave it
  // open and WhenModal rejects it.
  ASSERT_TRUE(WithOptions(expect_values_in_force));
}

TEST_F(OptionsTest, EnterInAFieldIsOk) {
  Start();
  ShowActive();
  bool closed = false;
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    QLineEdit* server = EditOf(d, "Edit1");
    server->setFocus();
    server->selectAll();
    QTest::keyClicks(server, QStringLiteral("gate.example"));
    QTest::keyClick(server, Qt::Key_Return);
    // Recorded here because WhenModal closes a dialog that is still open after the steps, so a
    // check made later would pass even if Enter had done nothing.
    closed = !d->isVisible();
    // Cancel would hide the dialog too; the result tells the two apart.
    EXPECT_EQ(d->result(), QDialog::Accepted);
  }));
  EXPECT_TRUE(closed);
  // The edit is in force and written, not thrown away.
  EXPECT_EQ(form_->State().Proxy.Server, "gate.example");
  // Read through a fresh IniFile, so the value comes from the file and not from the window's
  // state.
  EXPECT_EQ(IniFile(settings_path_).ReadString("ProxySetting", "Server", ""), "gate.example");
}

TEST_F(OptionsTest, OkPutsEveryValueInForceAndWritesEveryKeyInOrder) {
  TForm1& form = Start();
  ShowActive();
  // "Remember Last Position" is chosen below; the position is kept to show that OK does not move
  // the open window.
  const QPoint place = form.pos();
  // The menu style has to be on at first, or finding it off after OK would prove nothing.
  ASSERT_TRUE(form.OfficeXpMenu());
  ASSERT_TRUE(WithOptions([](QDialog* d) {
    FillEveryField(d);
    ButtonOf(d, "Button1")->click();
    EXPECT_FALSE(d->isVisible());
  }));
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(state_->Proxy.Server, "proxy.lan");
  // The port is held as text, unlike the search limit below, which is a number.
  EXPECT_EQ(state_->Proxy.Port, "3128");
  EXPECT_EQ(state_->Proxy.UserName, "joe");
  EXPECT_EQ(state_->Proxy.Password, "pa ss=word");
  EXPECT_TRUE(state_->Proxy.UseProxy);
  EXPECT_EQ(state_->LocalPath, "/data/freedb");
  EXPECT_FALSE(state_->Over1000Warning);
  EXPECT_TRUE(state_->IndexInMemory);
  EXPECT_FALSE(state_->IsLocalSearchLimited);
  EXPECT_EQ(state_->LocalSearchLimit, 250u);
  EXPECT_TRUE(state_->ExactAccents);
  EXPECT_TRUE(state_->LocalSettings().Options.exact_accents);  // the next local search matches accents exactly
  // The menus change look at once; the window stays where it is until the next start.
  EXPECT_FALSE(form.OfficeXpMenu());
  EXPECT_TRUE(form.File1->styleSheet().isEmpty());
  EXPECT_TRUE(form.PopupMenu1->styleSheet().isEmpty());
  EXPECT_EQ(form.pos(), place);

  const std::string text = SettingsText();
  // The protected form of the password is taken from the file and put into the expected text
  // below. The check after this makes sure that it really is protected, since the comparison alone
  // would accept any value there.
  const std::string stored = IniFile(settings_path_).ReadString("ProxySetting", "Password", "");
  ASSERT_TRUE(IsProtectedPassword(stored)) << stored;
  EXPECT_EQ(text.find("pa ss=word"), std::string::npos);
  // Comparing the whole text fixes the order of sections and keys as well as the values. The
  // [Online] keys are written too, although FillEveryField changes nothing on that page.
  EXPECT_EQ(
      text,
      "[ProxySetting]\r\nServer=proxy.lan\r\nPort=3128\r\nUserName=joe\r\nPassword=" + stored +
          "\r\nUseProxy=True\r\n\r\n[Style]\r\nOfficeXpMenu=False\r\nPositionCenter=0\r\n\r\n"
          "[Local]\r\nPath=/data/freedb\r\nIndexInMemory=1\r\nIsLocalSearchLimited=0\r\n"
          "LocalSearchLimit=250\r\nExactAccents=1\r\n\r\n[Messages]\r\nOver1000Warning=0\r\n\r\n[Online]\r\n"
          "Source=web\r\nCddbUrl=http://gnudb.gnudb.org/~cddb/cddb.cgi\r\nEmail=\r\nGnudbUrl=https://gnudb.org\r\n"
          "MusicBrainzUrl=https://musicbrainz.org/ws/2/\r\n");

  // The next start reads it all back, the password in the clear in memory only.
  form.close();
  // A new start on the same file. From here on the test uses form_, not the reference to the
  // closed window.
  Start();
  EXPECT_EQ(state_->Proxy.Password, "pa ss=word");
  EXPECT_EQ(state_->Proxy.Server, "proxy.lan");
  EXPECT_FALSE(form_->OfficeXpMenu());
  EXPECT_EQ(state_->LocalSearchLimit, 250u);
  EXPECT_TRUE(state_->ExactAccents);
  ASSERT_TRUE(WithOptions([](QDialog* d) {
    EXPECT_TRUE(ButtonOf(d, "RadioButton1")->isChecked());
    EXPECT_TRUE(ButtonOf(d, "CheckBox6")->isChecked());
    // Turned off again, it is written as 0 and read back as off.
    ButtonOf(d, "CheckBox6")->setChecked(false);
    ButtonOf(d, "Button1")->click();
  }));
  // The default is an empty string, so a missing key would not pass for a written 0.
  EXPECT_EQ(IniFile(settings_path_).ReadString("Local", "ExactAccents", ""), "0");
  form_->close();
  Start();
  EXPECT_FALSE(state_->ExactAccents);
}

TEST_F(OptionsTest, ALimitThatIsNotAWholeNumberKeepsTheDialogOpenAndWritesNothing) {
  // The stored limit 30 is the value that must survive each refused entry below.
  WriteSettings("[Local]\r\nLocalSearchLimit=30\r\n");
  const std::string before = SettingsText();
  Start();
  // Nothing at all, a negative number, letters and exponent notation. Each fits the field's four
  // characters, so the text reaches the check uncut.
  for (const char* limit : {"", "-5", "abc", "1e3"}) {
    ASSERT_TRUE(WithOptions([&](QDialog* d) {
      // The server and the check box are taken over before the limit is read, so these two edits
      // show how far OK got when it stopped.
      EditOf(d, "Edit1")->setText(QStringLiteral("taken.lan"));
      ButtonOf(d, "CheckBox5")->setChecked(false);
      EditOf(d, "Edit6")->setText(QString::fromLatin1(limit));
      ButtonOf(d, "Button1")->click();
      EXPECT_TRUE(d->isVisible()) << limit;
      // Cancel closes the dialog but does not undo what the refused OK had already put in force,
      // as the checks on state_ below show.
      ButtonOf(d, "Button2")->click();
    }));
    const auto calls = boxes_.Calls();
    ASSERT_FALSE(calls.empty());
    // The boxes add up over the loop, so the newest one belongs to this limit.
    EXPECT_EQ(calls.back().kind, "error");
    EXPECT_EQ(calls.back().message, "'" + std::string(limit) + "' is not a valid integer value");
    EXPECT_EQ(SettingsText(), before) << limit;
    // What came before the limit is in force; the limit and the file are not touched.
    EXPECT_EQ(state_->Proxy.Server, "taken.lan");
    EXPECT_FALSE(state_->IsLocalSearchLimited);
    EXPECT_EQ(state_->LocalSearchLimit, 30u);
  }
  // One box for each of the four limits; the Cancel after each adds none.
  EXPECT_EQ(boxes_.Calls().size(), 4u);
}

TEST_F(OptionsTest, ASettingsFileThatCannotBeWrittenIsReportedAndLeftWhole) {
  // These 20 bytes are also the size limit set below. The filled dialog writes many more keys than
  // fit in that, so the write has to fail.
  WriteSettings("[Style]\r\nWidth=700\r\n");
  const std::string before = SettingsText();
  ASSERT_FALSE(ProtectPassword("x").empty());  // the password key exists: only the settings fail
  Start();
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    FillEveryField(d);
    {
      FileSizeLimit full_disk(before.size());  // the new file cannot grow past the old one
      // The inner block keeps the size limit to this one click, so it is lifted before the test
      // goes on.
      ButtonOf(d, "Button1")->click();
    }
    EXPECT_TRUE(d->isVisible());
  }));
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].message, "Unable to write to " + settings_path_);
  // A failed write must leave the old file byte for byte, not cut short or half replaced.
  EXPECT_EQ(SettingsText(), before);
  // Every value is in force all the same.
  EXPECT_EQ(state_->Proxy.Server, "proxy.lan");
  EXPECT_EQ(state_->LocalSearchLimit, 250u);
  EXPECT_FALSE(form_->OfficeXpMenu());
}

TEST_F(OptionsTest, TheFolderChooserOnlyFillsTheField) {
  Start();
  // Set before the dialog is shown, which fills its fields from state_ at each showing.
  state_->LocalPath = "/old";
  // The answers for the two clicks below, in order: a folder, then none, as when the chooser is
  // cancelled.
  std::vector<std::optional<std::string>> answers = {"/chosen/db", std::nullopt};
  // Replaces the real folder chooser, which would open a window of its own. Each call uses up one
  // answer, so the steps may click Button3 no more than twice.
  form_->Form4->ChooseFolder = [&](QWidget*) {
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  ASSERT_TRUE(WithOptions([](QDialog* d) {
    ButtonOf(d, "Button3")->click();
    EXPECT_EQ(EditOf(d, "Edit5")->text(), QStringLiteral("/chosen/db"));
    ButtonOf(d, "Button3")->click();  // cancelled: the field keeps its text
    EXPECT_EQ(EditOf(d, "Edit5")->text(), QStringLiteral("/chosen/db"));
    ButtonOf(d, "Button2")->click();
  }));
  // The chosen folder was only text in the field, so Cancel drops it and the path in force stays.
  EXPECT_EQ(state_->LocalPath, "/old");
}

// Adds two local databases and starts with the first one, with the index held in memory. Titles in
// both contain "Mutter", so one and the same search shows by its rows which folder's index was
// used. The entries have no record text because these tests read just the index.
class OptionsLocalTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    WriteLocalDatabase(
        Path("db-a"), {{"rock", "940c700b", "Rammstein / Mutter", ""}, {"rock", "11111111", "Abba / Mutter Live", ""}});
    WriteLocalDatabase(Path("db-b"), {{"misc", "22222222", "Zed / Mutter Songs", ""}});
    WriteSettings("[Local]\r\nUseLocal=1\r\nIndexInMemory=1\r\nPath=" + Path("db-a") + "\r\n");
  }
};

TEST_F(OptionsLocalTest, OkWithTheMemoryBoxOffGivesTheIndexBackAtOnce) {
  TForm1& form = Start();
  ASSERT_TRUE(state_->UseLocal);
  SearchFor("mutter");
  // Checked first because the index is loaded by the search; if nothing were held here, finding it
  // empty after OK would prove nothing.
  ASSERT_FALSE(state_->MemoryIndex.Empty());
  ASSERT_TRUE(WithOptions([](QDialog* d) {
    EXPECT_TRUE(ButtonOf(d, "CheckBox4")->isChecked());
    ButtonOf(d, "CheckBox4")->setChecked(false);
    ButtonOf(d, "Button1")->click();
  }));
  // Checked before the next search, so it is OK itself that has to release the index.
  EXPECT_TRUE(state_->MemoryIndex.Empty());
  EXPECT_FALSE(state_->IndexInMemory);
  // The next search reads the index files and holds nothing.
  SearchFor("mutter");
  // Both matching titles of db-a are still found, now without an index in memory.
  EXPECT_EQ(RowCount(form.ListView1), 2);
  EXPECT_TRUE(state_->MemoryIndex.Empty());
  EXPECT_EQ(IniFile(settings_path_).ReadValue("Local", "IndexInMemory").value_or(""), "0");
}

TEST_F(OptionsLocalTest, AnIndexHeldInMemoryIsNeverSearchedAsAnotherFoldersIndex) {
  TForm1& form = Start();
  SearchFor("mutter");
  ASSERT_EQ(Captions(form.ListView1), (std::vector<std::string>{"Abba / Mutter Live", "Rammstein / Mutter"}));
  // The held index carries the folder it was read from; after the path changes, this is what tells
  // it apart from the new folder's index.
  ASSERT_EQ(state_->MemoryIndex.Folder(), Path("db-a"));
  // Another folder with the memory box left on.
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    EditOf(d, "Edit5")->setText(QString::fromStdString(Path("db-b")));
    ButtonOf(d, "Button1")->click();
  }));
  EXPECT_TRUE(state_->IndexInMemory);
  SearchFor("mutter");
  // Both titles of db-a match "mutter" as well, so an old index still in use would show as wrong
  // or extra rows.
  EXPECT_EQ(Captions(form.ListView1), (std::vector<std::string>{"Zed / Mutter Songs"}));
  EXPECT_EQ(state_->MemoryIndex.Folder(), Path("db-b"));
}

TEST_F(OptionsTest, AProxyThatRefusesTheCredentialsIsSaidSoInWordsOfItsOwn) {
  // A proxy that answers every request with 407.
  LoopbackServer proxy;
  // This handler runs before any route is looked up, and Handled ends the request there, so
  // nothing is passed on to the site.
  proxy.http().set_pre_routing_handler([](const httplib::Request&, httplib::Response& response) {
    response.status = 407;
    response.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
    return httplib::Server::HandlerResponse::Handled;
  });
  proxy.Start();
  FakeSite site;
  // The site does hold the disc and its record, so when a fetch fails the proxy is the cause.
  site.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"}});
  site.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
  WriteSettings("[ProxySetting]\r\nServer=127.0.0.1\r\nPort=" + std::to_string(proxy.Port()) +
                "\r\nUserName=alice\r\nPassword=" + ProtectPassword("wrong") + "\r\nUseProxy=True\r\n");
  TForm1& form = Start(site.Base());
  // The expected words come from the text for this kind of failure, so the search and the disc
  // view are both held to the same message.
  const std::string refused = FetchFailureText(FetchFailure::kProxyAuth);
  // The search.
  SearchFor("mutter");
  auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, refused);
  // The disc view's read of a disc found without the proxy.
  state_->Proxy.UseProxy = false;
  SearchFor("mutter");
  ASSERT_EQ(RowCount(form.ListView1), 1);
  // On again before the click: the list is already filled, so it is the reading of the record that
  // meets the 407.
  state_->Proxy.UseProxy = true;
  SelectRow(form.ListView1, 0);
  form.ListView1Click();
  calls = boxes_.Calls();
  // At least two, because only the second box, the first one after the click, is compared.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1].message, refused);
}

TEST_F(OptionsTest, AProxySetInTheDialogCarriesTheNextFetch) {
  // A real proxy process that asks for these credentials, so the test covers the login as well as
  // the address.
  TinyproxyProcess proxy("alice", "s3cret");
  LoopbackServer site;
  // Counts the requests that reach the site itself; one that the proxy turns away does not change
  // it.
  int requests = 0;
  site.http().Get("/updates/mvr.txt", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    // The same version as the running program, so a check that succeeds says there is nothing
    // newer.
    response.set_content("1.2.0.0", "text/plain");
  });
  site.Start();
  WriteSettings("[Update]\r\nUrl=" + site.Base() + "/updates/mvr.txt\r\n");
  Start();
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    EditOf(d, "Edit1")->setText(QStringLiteral("127.0.0.1"));
    EditOf(d, "Edit2")->setText(QString::number(proxy.Port()));
    EditOf(d, "Edit3")->setText(QStringLiteral("alice"));
    EditOf(d, "Edit4")->setText(QStringLiteral("s3cret"));
    ButtonOf(d, "CheckBox1")->setChecked(true);
    ButtonOf(d, "Button1")->click();
  }));
  form_->CheckUpdate1->trigger();
  // The check goes on after trigger() returns, so its result may be read only when it is no longer
  // running.
  ASSERT_TRUE(WaitFor([&] { return !form_->UpdateCheckRunning(); }));
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u) << proxy.Log();
  EXPECT_EQ(calls[0].message, "This is the last version!");
  EXPECT_EQ(requests, 1);

  // With a wrong password the proxy refuses and the check says nothing.
  ASSERT_TRUE(WithOptions([&](QDialog* d) {
    // Just the password is changed; the other proxy fields are filled again from the values put in
    // force by the first OK.
    EditOf(d, "Edit4")->setText(QStringLiteral("wrong"));
    ButtonOf(d, "Button1")->click();
  }));
  form_->CheckUpdate1->trigger();
  ASSERT_TRUE(WaitFor([&] { return !form_->UpdateCheckRunning(); }));
  // Still the one box from the first check, so the refused check added no message.
  EXPECT_EQ(boxes_.Calls().size(), 1u);
  // The count stays at 1, so the refused fetch did not go round the proxy straight to the site.
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace melvaro::testing
