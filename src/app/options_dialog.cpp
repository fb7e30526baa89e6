/*
 * Builds a fixed-size dialog of four tabbed pages and moves the options between its controls, the
 * main window's AppState and the settings file. Each showing runs FormShow, which fills the
 * controls from the state reached through form1_, while the window position choice comes from the
 * settings file. Edits stay in the controls until Button1Click checks them, puts them into that
 * same state and hands a full set of values to WriteOptionsSettings. The dialog is accepted only
 * after that write succeeds.
 */
#include "app/options_dialog.h"

#include <QFileDialog>
#include <QShowEvent>
#include <QTabWidget>
#include <algorithm>
#include <initializer_list>

#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/qt_text.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "core/text.h"
#include "ui/options_settings.h"

namespace melvaro {

namespace {

// The tab control, 361 by 209 at (8, 8), ends at x 369 and y 217. That leaves a margin of 8 on the
// right and a strip of 39 below, where the buttons stand from y 224 to 249.
constexpr QSize kClientSize(377, 256);

}  // namespace

// The main window is both the Qt parent, which owns the dialog, and the source of the settings,
// kept as a reference that must outlive every showing.
TForm4::TForm4(TForm1& form1) : QDialog(&form1), form1_(form1) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Options"));
  // A fixed border with only the close button in the title bar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // Must come before BuildControls, which copies the dialog's font to every control and then
  // measures captions in it.
  setFont(DialogFont());
  setFixedSize(kClientSize);
  BuildControls();
  ChooseFolder = [](QWidget* parent) -> std::optional<std::string> {
    const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Local Freedb Path"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    // QFileDialog returns an empty string on cancel; nullopt lets Button3Click leave the field as
    // it is.
    if (folder.isEmpty()) return std::nullopt;
    return FromQString(folder);
  };
}

// Works in a fixed order: create the controls at their design places, set the font, widen what the
// font made too narrow, then connect the buttons. The checked states and the limit given here
// stand only until FormShow loads the real values.
void TForm4::BuildControls() {
  PageControl1 = Placed(Named(new QTabWidget(this), "PageControl1"), QRect(8, 8, 361, 209));

  // Created without a parent because addTab hands the page over to the tab control, which then
  // owns it and all the controls on it.
  TabSheet1 = Named(new QWidget, "TabSheet1");
  PageControl1->addTab(TabSheet1, QStringLiteral(" Freedb "));
  GroupBox3 = MakeDialogGroupBox(TabSheet1, "GroupBox3", "Local Freedb", QRect(8, 4, 337, 113));
  Edit5 = MakeDialogEdit(GroupBox3, "Edit5", QRect(8, 24, 265, 21));
  Button3 = MakeDialogButton(GroupBox3, "Button3", "...", QRect(280, 24, 43, 25));
  // The rows sit a little closer than they first did, to make room for the accents box below them.
  CheckBox4 = MakeDialogCheckBox(GroupBox3, "CheckBox4", "Index In Memory after first search (~150 MB of RAM)", false,
                                 QRect(8, 50, 313, 17));
  CheckBox5 = MakeDialogCheckBox(GroupBox3, "CheckBox5", "Stop Searching after  ", true, QRect(8, 70, 121, 17));
  Edit6 = MakeDialogEdit(GroupBox3, "Edit6", QRect(136, 70, 33, 21));
  // Four characters, so 9999 is the largest limit that can be typed.
  Edit6->setMaxLength(4);
  Edit6->setText(QStringLiteral("1000"));
  // With a size of 0 by 0, Placed gives the label its own size and uses only the position.
  Label5 = MakeDialogLabel(GroupBox3, "Label5", "results", QRect(176, 72, 0, 0));
  CheckBox6 = MakeDialogCheckBox(GroupBox3, "CheckBox6", "Match Accents Exactly", false, QRect(8, 93, 313, 17));
  GroupBox4 = MakeDialogGroupBox(TabSheet1, "GroupBox4", "Messages", QRect(8, 123, 337, 49));
  CheckBox3 = MakeDialogCheckBox(GroupBox4, "CheckBox3", "Show Over 1000 Results Warning", true, QRect(9, 20, 193, 17));

  TabSheet2 = Named(new QWidget, "TabSheet2");
  PageControl1->addTab(TabSheet2, QStringLiteral(" Proxy "));
  GroupBox1 = MakeDialogGroupBox(TabSheet2, "GroupBox1", "Proxy Setting", QRect(8, 4, 337, 105));
  Label1 = MakeDialogLabel(GroupBox1, "Label1", "Server : ", QRect(8, 28, 0, 0));
  Edit1 = MakeDialogEdit(GroupBox1, "Edit1", QRect(56, 24, 161, 21));
  Label2 = MakeDialogLabel(GroupBox1, "Label2", "Port :  ", QRect(224, 29, 0, 0));
  Edit2 = MakeDialogEdit(GroupBox1, "Edit2", QRect(264, 24, 57, 21));
  Label3 = MakeDialogLabel(GroupBox1, "Label3", "User    :", QRect(8, 53, 0, 0));
  Edit3 = MakeDialogEdit(GroupBox1, "Edit3", QRect(56, 48, 105, 21));
  Label4 = MakeDialogLabel(GroupBox1, "Label4", "Password  : ", QRect(168, 52, 0, 0));
  Edit4 = MakeDialogEdit(GroupBox1, "Edit4", QRect(232, 48, 89, 21));
  // Masks only the display; text() still returns the real password, which Button1Click reads.
  Edit4->setEchoMode(QLineEdit::Password);
  CheckBox1 = MakeDialogCheckBox(GroupBox1, "CheckBox1", "Use Proxy", false, QRect(8, 80, 73, 17));

  TabSheet3 = Named(new QWidget, "TabSheet3");
  PageControl1->addTab(TabSheet3, QStringLiteral(" Style "));
  GroupBox2 = MakeDialogGroupBox(TabSheet3, "GroupBox2", "Menu", QRect(8, 4, 337, 49));
  CheckBox2 = MakeDialogCheckBox(GroupBox2, "CheckBox2", "Office Xp Menu", true, QRect(16, 20, 97, 17));
  GroupBox5 = MakeDialogGroupBox(TabSheet3, "GroupBox5", "Position", QRect(8, 64, 337, 57));
  // Radio buttons exclude each other only within the same parent, so this pair in GroupBox5 is
  // independent of the source buttons in GroupBox6.
  RadioButton1 =
      MakeDialogRadioButton(GroupBox5, "RadioButton1", "Remember Last Position", false, QRect(16, 24, 161, 17));
  RadioButton2 = MakeDialogRadioButton(GroupBox5, "RadioButton2", "Screen Center", true, QRect(192, 24, 113, 17));

  TabSheet4 = Named(new QWidget, "TabSheet4");
  PageControl1->addTab(TabSheet4, QStringLiteral(" Server "));
  GroupBox6 = MakeDialogGroupBox(TabSheet4, "GroupBox6", "Online Source", QRect(8, 4, 337, 97));
  // All four source buttons need GroupBox6 as their parent: that alone makes them one exclusive
  // choice, although they stand in two rows.
  RadioButton5 = MakeDialogRadioButton(GroupBox6, "RadioButton5", "gnudb Web Site", true, QRect(8, 20, 105, 17));
  RadioButton3 = MakeDialogRadioButton(GroupBox6, "RadioButton3", "Freedb Web Site", false, QRect(116, 20, 113, 17));
  RadioButton4 = MakeDialogRadioButton(GroupBox6, "RadioButton4", "CDDB Server", false, QRect(232, 20, 97, 17));
  Label8 = MakeDialogLabel(GroupBox6, "Label8", "gnudb : ", QRect(8, 48, 0, 0));
  Edit9 = MakeDialogEdit(GroupBox6, "Edit9", QRect(72, 44, 249, 21));
  RadioButton6 = MakeDialogRadioButton(GroupBox6, "RadioButton6", "MusicBrainz", false, QRect(8, 70, 89, 17));
  Edit10 = MakeDialogEdit(GroupBox6, "Edit10", QRect(104, 68, 217, 21));
  GroupBox7 = MakeDialogGroupBox(TabSheet4, "GroupBox7", "CDDB Server", QRect(8, 104, 337, 73));
  Label6 = MakeDialogLabel(GroupBox7, "Label6", "Address : ", QRect(8, 24, 0, 0));
  Edit7 = MakeDialogEdit(GroupBox7, "Edit7", QRect(72, 20, 249, 21));
  Label7 = MakeDialogLabel(GroupBox7, "Label7", "E-mail :  ", QRect(8, 49, 0, 0));
  Edit8 = MakeDialogEdit(GroupBox7, "Edit8", QRect(72, 44, 249, 21));

  Button1 = MakeDialogButton(this, "Button1", "OK", QRect(200, 224, 74, 25));
  Button2 = MakeDialogButton(this, "Button2", "Cancel", QRect(280, 224, 74, 25));
  Button1->setDefault(true);  // Enter in a field is OK
  // Needs every control to exist already, since it walks the dialog's children, and must precede
  // the width corrections below, since size hints depend on the font.
  ApplyDialogFont(this);

  // A caption wider than its design box in the font in use pushes the field to its right along.
  const int excess = std::max(0, CheckBox5->sizeHint().width() - CheckBox5->width());
  // If the caption needs 135 where the design gives 121, excess is 14: the box grows to 135, Edit6
  // moves from x 136 to 150 and Label5 from 176 to 190. A caption that fits gives 0 and moves
  // nothing.
  CheckBox5->resize(CheckBox5->width() + excess, CheckBox5->height());
  for (QWidget* widget : std::initializer_list<QWidget*>{Edit6, Label5}) {
    widget->move(widget->x() + excess, widget->y());
  }

  // The other captions wider than their design boxes keep their whole text, within their group.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{CheckBox4, CheckBox6, CheckBox3, CheckBox1, CheckBox2, RadioButton1,
                                       RadioButton2, RadioButton5, RadioButton3, RadioButton4, RadioButton6}) {
    // Ends 4 pixels before the group's right edge. CheckBox2 at x 16 in a group 337 wide has room
    // for 317: a hint of 110 widens it from 97 to 110, while a hint of 400 is cut to 317.
    const int room = widget->parentWidget()->width() - widget->x() - 4;
    widget->resize(std::min(room, std::max(widget->width(), widget->sizeHint().width())), widget->height());
  }

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

// Refilling here rather than in the constructor is what makes one dialog object reusable: text
// left over from a cancelled showing is overwritten.
void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TForm4::FormShow() {
  const AppState& state = form1_.State();
  PageControl1->setCurrentIndex(0);
  Edit1->setText(ToQString(state.Proxy.Server));
  Edit2->setText(ToQString(state.Proxy.Port));
  Edit3->setText(ToQString(state.Proxy.UserName));
  Edit4->setText(ToQString(state.Proxy.Password));
  Edit5->setText(ToQString(state.LocalPath));
  CheckBox1->setChecked(state.Proxy.UseProxy);
  // The menu style is read and set through the main window itself, not through AppState.
  CheckBox2->setChecked(form1_.OfficeXpMenu());
  CheckBox3->setChecked(state.Over1000Warning);
  CheckBox4->setChecked(state.IndexInMemory);
  CheckBox5->setChecked(state.IsLocalSearchLimited);
  Edit6->setText(QString::number(state.LocalSearchLimit));
  CheckBox6->setChecked(state.ExactAccents);
  // Button1Click stores this choice only in the file, so it is read back from there. The fallback
  // of true matches the one ReadSettings uses when it places the window.
  const bool center = IniFile(form1_.SettingsPath()).ReadFlag("Style", "PositionCenter", true);
  // Qt ignores setChecked(false) on the checked button of an exclusive group, so both calls are
  // needed. With center false and RadioButton2 checked, the first call does nothing and the second
  // checks RadioButton1, which clears RadioButton2.
  RadioButton2->setChecked(center);
  RadioButton1->setChecked(!center);
  // The same rule holds for the four sources: the calls with false cannot clear the old choice,
  // the one call with true does.
  RadioButton5->setChecked(state.Online == OnlineKind::kGnudb);
  RadioButton4->setChecked(state.Online == OnlineKind::kCddb);
  RadioButton3->setChecked(state.Online == OnlineKind::kWeb);
  Edit9->setText(ToQString(state.GnudbUrl));
  RadioButton6->setChecked(state.Online == OnlineKind::kMusicBrainz);
  Edit10->setText(ToQString(state.MusicBrainzUrl));
  Edit7->setText(ToQString(state.Cddb.Url));
  Edit8->setText(ToQString(state.Cddb.Email));
  Button1->setFocus();
}

// Fills two targets: `values` gathers everything for the settings file, while `state` is the main
// window's own object, so an assignment to it takes effect in the running program at once.
void TForm4::Button1Click() {
  AppState& state = form1_.State();
  TOptionsValues values;
  // The server page first: a refused value leaves every setting as it was.
  values.Online = RadioButton4->isChecked()   ? OnlineKind::kCddb
                  : RadioButton3->isChecked() ? OnlineKind::kWeb
                  : RadioButton6->isChecked() ? OnlineKind::kMusicBrainz
                                              : OnlineKind::kGnudb;
  values.MusicBrainzUrl = MusicBrainzBase(FromQString(Edit10->text()));
  // An address that comes out empty takes the default, here and for the two below, so the prefix
  // checks always have a full address to look at.
  if (values.MusicBrainzUrl.empty()) values.MusicBrainzUrl = kDefaultMusicBrainzUrl;
  values.GnudbUrl = GnudbBase(FromQString(Edit9->text()));
  if (values.GnudbUrl.empty()) values.GnudbUrl = kDefaultGnudbUrl;
  values.Cddb.Url = std::string(TrimBlanks(FromQString(Edit7->text())));
  if (values.Cddb.Url.empty()) values.Cddb.Url = kDefaultCddbUrl;
  // The e-mail address has no default; empty is accepted unless the CDDB server is the chosen
  // source.
  values.Cddb.Email = std::string(TrimBlanks(FromQString(Edit8->text())));
  std::string user, host;
  std::string refused;
  if (values.GnudbUrl.rfind("http://", 0) != 0 && values.GnudbUrl.rfind("https://", 0) != 0) {
    refused = "The gnudb web site's address must begin with http:// or https://";
  } else if (values.MusicBrainzUrl.rfind("http://", 0) != 0 && values.MusicBrainzUrl.rfind("https://", 0) != 0) {
    refused = "The MusicBrainz web service's address must begin with http:// or https://";
  } else if (values.Cddb.Url.rfind("http://", 0) != 0 && values.Cddb.Url.rfind("https://", 0) != 0) {
    refused = "The CDDB server's address must begin with http:// or https://";
  } else if (!values.Cddb.Email.empty() && !SplitEmailAddress(values.Cddb.Email, &user, &host)) {
    refused = "'" + values.Cddb.Email + "' is not an e-mail address";
  } else if (values.Online == OnlineKind::kCddb && values.Cddb.Email.empty()) {
    refused = kCddbNoEmailMessage;
  }
  if (!refused.empty()) {
    // Brings the server page forward before the message, so that the refused field's page is in
    // view; the edits stay for correction.
    PageControl1->setCurrentWidget(TabSheet4);
    ShowError(refused);
    return;
  }

  values.Proxy.Server = FromQString(Edit1->text());
  values.Proxy.Port = FromQString(Edit2->text());
  values.Proxy.UserName = FromQString(Edit3->text());
  values.Proxy.Password = FromQString(Edit4->text());
  values.Proxy.UseProxy = CheckBox1->isChecked();
  state.Proxy = values.Proxy;  // the next fetch uses them

  values.OfficeXpMenu = CheckBox2->isChecked();
  form1_.SetOfficeXpMenu(values.OfficeXpMenu);

  values.LocalPath = FromQString(Edit5->text());
  state.LocalPath = values.LocalPath;
  values.Over1000Warning = CheckBox3->isChecked();
  state.Over1000Warning = values.Over1000Warning;

  values.IndexInMemory = CheckBox4->isChecked();
  state.IndexInMemory = values.IndexInMemory;
  if (!values.IndexInMemory) {
    // The memory goes back now. A held index of another folder is never searched as this one's:
    // each search first checks that the index held stands for the files of the folder in force.
    LocalSearchSettings settings = state.LocalSettings();
    FreeIndexInMemory(settings, state.MemoryIndex);
    // `settings` is a local object, so the flag it holds after the call reaches the state only
    // through this line.
    state.IndexInMemory = settings.IndexInMemory;
  }
  values.IsLocalSearchLimited = CheckBox5->isChecked();
  state.IsLocalSearchLimited = values.IsLocalSearchLimited;
  values.ExactAccents = CheckBox6->isChecked();
  state.ExactAccents = values.ExactAccents;

  const std::string limit_text = FromQString(Edit6->text());
  // Parses into `values`, not into the state, so refused text never replaces the limit in force.
  if (!ParseSearchLimit(limit_text, &values.LocalSearchLimit)) {
    ShowError(NotAValidIntegerMessage(limit_text));
    return;  // the dialog stays open; nothing is written
  }
  state.LocalSearchLimit = values.LocalSearchLimit;

  values.PositionCenter = RadioButton2->isChecked();
  state.Online = values.Online;
  state.Cddb = values.Cddb;
  state.GnudbUrl = values.GnudbUrl;
  state.MusicBrainzUrl = values.MusicBrainzUrl;
  // Called after the source and its addresses are in the state, so that anything it reads there is
  // already new.
  form1_.ShowMode();
  if (!WriteOptionsSettings(form1_.SettingsPath(), values)) {
    ShowError(UnableToWriteMessage(form1_.SettingsPath()));
    return;  // the dialog stays open; the file is as it was
  }
  accept();
}

// Restores no control: what was typed stays there until the next FormShow replaces it.
void TForm4::Button2Click() { reject(); }

// Changes only the field; the folder takes effect with OK. ChooseFolder must hold a function,
// since calling an empty std::function throws.
void TForm4::Button3Click() {
  if (std::optional<std::string> folder = ChooseFolder(this)) Edit5->setText(ToQString(*folder));
}

}  // namespace melvaro
