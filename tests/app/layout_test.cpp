// The main window's controls, menus, keys and layout.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <map>

#include "app/qt_pane_splitter.h"
#include "app/qt_text.h"
#include "modal_dialog.h"
#include "support/fake_site.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using LayoutTest = WindowTest;

// The nearest ancestor that carries a design name.
QString DesignParent(QWidget* widget) {
  // The walk starts at the parent, so a widget's own name never counts. Unnamed containers are
  // stepped over, and the result is an empty string when no named ancestor is left.
  for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    // Form1Client has a name but is not part of the design. Without this exception, a control
    // placed inside it would report Form1Client where the table below expects Form1.
    if (!parent->objectName().isEmpty() && parent->objectName() != QStringLiteral("Form1Client")) {
      return parent->objectName();
    }
  }
  return QString();
}

// Driven by a table: each row is looked up by object name, then checked for its design parent and,
// where one is given, its caption. The checks after the loop cover the state of a freshly started
// window before any input.
TEST_F(LayoutTest, EveryControlHasItsDesignNameParentAndCaption) {
  TForm1& form = Start();
  const struct {
    const char* name;
    const char* parent;
    // nullptr means the caption is not checked at all, while "" means the control must have an
    // empty text, as the two edit boxes do at the start.
    const char* caption;
  } controls[] = {{"Panel4", "Form1", nullptr},
                  {"GroupBox4", "Panel4", "Search "},
                  {"Edit1", "GroupBox4", ""},
                  {"Button1", "GroupBox4", "Search"},
                  {"Image1", "GroupBox4", nullptr},
                  {"Label1", "GroupBox4", nullptr},
                  {"StatusBar1", "Form1", nullptr},
                  {"Panel1", "Form1", nullptr},
                  {"Panel3", "Panel1", nullptr},
                  {"GroupBox3", "Panel3", "Search Options"},
                  {"CheckBox1", "GroupBox3", "Artist"},
                  {"CheckBox3", "GroupBox3", "Album"},
                  {"CheckBox2", "GroupBox3", "Tracks"},
                  {"CheckBox5", "GroupBox3", "Rest"},
                  {"CheckBox4", "GroupBox3", "Get Length"},
                  {"ListView1", "Panel3", nullptr},
                  {"Splitter1", "Panel1", nullptr},
                  {"Panel2", "Panel1", nullptr},
                  {"GroupBox1", "Panel2", "Disc Info"},
                  {"Label3", "GroupBox1", "ID : "},
                  {"Edit2", "GroupBox1", ""},
                  {"Label4", "GroupBox1", "Year : "},
                  {"Label2", "GroupBox1", "Category : "},
                  {"Label5", "GroupBox1", "Length : "},
                  {"GroupBox2", "GroupBox1", "Tracks"},
                  {"ListView2", "GroupBox2", nullptr},
                  {"Button2", "GroupBox1", "Freedb Page"},
                  {"Button3", "GroupBox1", "View XMCD"},
                  {"Button4", "GroupBox1", "Save As ..."}};
  for (const auto& c : controls) {
    // findChild searches the whole tree below the form, so this finds a control at any depth; its
    // place in the tree is checked separately through DesignParent.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    // Fatal on purpose: the checks that follow dereference the widget.
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(DesignParent(widget), QString::fromLatin1(c.parent)) << c.name;
    if (c.caption == nullptr) continue;
    QString caption;
    // Each kind of control keeps its caption in a different property. QAbstractButton covers both
    // the push buttons and the check boxes. A widget of any other class leaves the caption empty,
    // so a row that expects text for it fails.
    if (auto* box = qobject_cast<QGroupBox*>(widget))
      caption = box->title();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
      caption = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
      caption = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
      caption = edit->text();
    // The comparison is exact, so the trailing spaces in captions such as "Search " and "ID : "
    // count.
    EXPECT_EQ(caption, QString::fromLatin1(c.caption)) << c.name;
  }
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Melvaro 1.2.0.0"));
  EXPECT_EQ(form.StatusText(0), "Melvaro 1.2.0.0");
  EXPECT_EQ(form.StatusText(1), "www.freedb.org");
  // isVisibleTo asks whether the label would show if the form were shown, so the result does not
  // depend on the window being on screen yet.
  EXPECT_FALSE(form.Label1->isVisibleTo(&form));
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.CheckBox3->isChecked());
  EXPECT_FALSE(form.CheckBox2->isChecked());
  EXPECT_TRUE(form.Edit2->isReadOnly());
  EXPECT_FALSE(form.Edit2->hasFrame());
  // Only the Tab bit is tested: the box must be skipped by the Tab key but may still take the
  // focus from a click.
  EXPECT_EQ(form.Edit2->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_EQ(form.ListView1->toolTip(), QStringLiteral("Try Left Click ..."));
  EXPECT_EQ(form.ListView1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
  const QStringList list1 = {QStringLiteral("Title"), QStringLiteral("Length"), QStringLiteral("Year")};
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(form.ListView1->model()->headerData(column, Qt::Horizontal).toString(), list1[column]);
  }
  // These fixed widths, 60 and 50 here and 70 in ListView2, are what the resize test subtracts to
  // work out the width of the Title columns.
  EXPECT_EQ(form.ListView1->header()->sectionSize(1), 60);
  EXPECT_EQ(form.ListView1->header()->sectionSize(2), 50);
  EXPECT_EQ(form.ListView2->headerItem()->text(1), QStringLiteral("mm:ss:ff"));
  EXPECT_EQ(form.ListView2->header()->sectionSize(1), 70);
  // The search URL follows the design state of the boxes from the start.
  EXPECT_EQ(form.SearchUrl(),
            "http://www.freedb.org/freedb_search.php?words=&allfields=NO&fields=artist&fields=title"
            "&allcats=YES&grouping=none");
}

// Several rows share a key on purpose: F1 stands on xcbxcb3, About1 and About2. This test checks
// only that the key is assigned; which item answers it depends on the focus and is checked in
// EachKeyRunsOneItemTheFocusedControlsPopUpMenuFirst.
TEST_F(LayoutTest, MenusHaveTheirCaptionsShortcutsPicturesAndChecks) {
  TForm1& form = Start();
  const struct {
    const char* name;
    const char* caption;
    // An empty sequence, written {} in the rows, means the item must have no shortcut.
    QKeySequence key;
    bool picture;
  } items[] = {{"Search2", "Search", QKeySequence(Qt::Key_F2), true},
               {"SaveAs1", "Save As ...", {}, true},
               {"SaveDiscsAs1", "Save Discs As ...", {}, false},
               {"vxcbx1", "Select All", QKeySequence(Qt::Key_F5), false},
               {"xcbxcb2", "Select None", {}, false},
               {"ClearDuplicates2", "Clear Duplicates", {}, false},
               {"Exit1", "Exit", QKeySequence(Qt::ALT | Qt::Key_F4), false},
               {"Search1", "Search", QKeySequence(Qt::Key_F2), true},
               {"LoadSpecificRecord1", "Search by Disc ID", {}, false},
               {"GotoFreedb1", "Go to freedb.org", {}, false},
               {"GetTimeofSelected2", "Get Discs Length", QKeySequence(Qt::Key_F9), true},
               {"UseLocalDatabase1", "Use Local Freedb", {}, false},
               {"Options1", "Options", QKeySequence(Qt::CTRL | Qt::Key_O), true},
               {"CreateLocalFreedbIndex1", "Create Local Freedb M.V.R. Index", {}, false},
               {"ImportFreedbDump1", "Import FreeDB Dump ...", {}, false},
               {"help1", "Help", {}, true},
               {"Homepage1", "Home", {}, true},
               {"CheckUpdate1", "Check Update", {}, false},
               {"ReportBugs1", "Report Bugs", {}, true},
               {"ReportNewIdeas1", "New Ideas", {}, true},
               {"Donate1", "Donate !", {}, false},
               {"xcbxcb3", "About", QKeySequence(Qt::Key_F1), true},
               {"GetTimeofSelected1", "Get Discs Length", QKeySequence(Qt::Key_F9), true},
               {"SaveAllSelected1", "Save Discs As ...", {}, false},
               {"SelectAll1", "Select All", QKeySequence(Qt::Key_F5), false},
               {"SelectNone1", "Select None", {}, false},
               {"ClearDuplicates1", "Clear Duplicates", {}, false},
               {"SetProxy1", "Options", {}, true},
               {"About1", "About", QKeySequence(Qt::Key_F1), true},
               {"Copy1", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false},
               {"Paste1", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), false},
               {"FreedbSearchPage1", "Go to freedb.org", QKeySequence(Qt::Key_F2), false},
               {"About2", "About", QKeySequence(Qt::Key_F1), true}};
  for (const auto& item : items) {
    auto* action = form.findChild<QAction*>(QString::fromLatin1(item.name));
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), QString::fromLatin1(item.caption)) << item.name;
    EXPECT_EQ(action->shortcut(), item.key) << item.name;
    // Checked in both directions: an item marked false must have no icon, so a picture added to it
    // fails the test too.
    EXPECT_EQ(!action->icon().isNull(), item.picture) << item.name;
  }
  EXPECT_TRUE(form.UseLocalDatabase1->isCheckable());
  EXPECT_FALSE(form.UseLocalDatabase1->isChecked());

  // The menu bar holds File, Freedb and Help, with F, R and H for Alt; Internet is a submenu of Help.
  QStringList titles;
  // The text of a menu's action keeps its ampersand, and the letter after it is the Alt key.
  // Freedb uses R because F already belongs to File.
  for (QAction* menu : form.MainMenu1->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("F&reedb"), QStringLiteral("&Help")}));
  EXPECT_EQ(form.Internet1->menuAction()->text(), QStringLiteral("Internet"));
  QStringList internet;
  for (QAction* action : form.Internet1->actions()) {
    // Separators are actions too and would otherwise add entries to the list of names.
    if (!action->isSeparator()) internet << action->objectName();
  }
  EXPECT_EQ(internet, (QStringList{QStringLiteral("Homepage1"), QStringLiteral("CheckUpdate1"),
                                   QStringLiteral("ReportBugs1"), QStringLiteral("ReportNewIdeas1")}));
  int separators = 0;
  for (QAction* action : form.File1->actions()) separators += action->isSeparator() ? 1 : 0;
  EXPECT_EQ(separators, 3);
}

// The switch is seen only through the style sheets: on means the menus carry one, off means it is
// empty again. The menu bar and the pop-up menus are checked as well as File, since each holds its
// own sheet.
TEST_F(LayoutTest, OfficeXpMenuIsAStyleSheetSwitch) {
  TForm1& form = Start();
  EXPECT_TRUE(form.OfficeXpMenu());  // first run: on
  EXPECT_FALSE(form.File1->styleSheet().isEmpty());
  EXPECT_FALSE(form.PopupMenu2->styleSheet().isEmpty());
  form.SetOfficeXpMenu(false);
  EXPECT_TRUE(form.File1->styleSheet().isEmpty());
  EXPECT_TRUE(form.MainMenu1->styleSheet().isEmpty());
  EXPECT_TRUE(form.PopupMenu1->styleSheet().isEmpty());
}

TEST_F(LayoutTest, FirstShowPutsTheCaretInTheSearchBoxAndTheBorderInTheMiddle) {
  TForm1& form = Start();
  ShowActive();
  EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
  // Dragging the splitter moves the border when the mouse is released.
  const int before = form.Panel3->width();
  // Positions are relative to the splitter. Pressing at x = 1 and releasing at x = -99 is a drag
  // of 100 pixels to the left, so Panel3 must end up exactly 100 narrower. No move event is sent
  // in between.
  QTest::mousePress(form.Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
  QTest::mouseRelease(form.Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(-99, 50));
  EXPECT_EQ(form.Panel3->width(), before - 100);
  EXPECT_EQ(form.Splitter1->x(), form.Panel3->width());
  // The 2 is the width of the splitter, which lies between the two panels.
  EXPECT_EQ(form.Panel2->x(), form.Panel3->width() + 2);
  // The border goes back to the middle on every resize, whatever was dragged before.
  form.resize(1000, 600);
  // The new size reaches the child widgets through events, so the test waits for Panel1 to get it
  // before measuring anything inside.
  ASSERT_TRUE(WaitFor([&] { return form.Panel1->width() == 1000; }));
  EXPECT_EQ(form.Panel3->width(), form.Panel1->width() / 2);
  EXPECT_EQ(form.Image1->x(), form.Button1->x() + 81);
  // The Title columns take the width the other columns leave, less 30.
  QHeaderView* header1 = form.ListView1->header();
  // 60 and 50 are the Length and Year columns. A list 500 wide would give a Title column of 500 -
  // 60 - 50 - 30 = 360.
  EXPECT_EQ(header1->sectionSize(0), form.ListView1->width() - 60 - 50 - 30);
  QHeaderView* header2 = form.ListView2->header();
  EXPECT_EQ(header2->sectionSize(0), form.ListView2->width() - 70 - 30);
  // Anchored controls follow: the Search button keeps its distance to the right edge.
  EXPECT_EQ(form.GroupBox4->width() - form.Button1->geometry().right() - 1, 750 - 643);
  // The edit box grows one to one with its group box, always 8 + 189 = 197 narrower: 803 in a
  // group box 1000 wide. In the button check above, the extra -1 is there because QRect::right()
  // is the last pixel inside the rectangle, not the edge after it.
  EXPECT_EQ(form.Edit1->width(), form.GroupBox4->width() - 8 - (750 - 561));
  // Made smaller, the window stops where its controls would be cut off, border in the middle.
  form.resize(500, 300);
  // Waits for any shrinking rather than for a width of 500, because the minimum size keeps the
  // window from getting that small.
  ASSERT_TRUE(WaitFor([&] { return form.width() < 1000; }));
  // Holds only while the minimum size is at least 500 by 300 in both directions; a smaller minimum
  // would need a smaller resize above.
  EXPECT_EQ(form.size(), form.minimumSize());
  EXPECT_EQ(form.Panel3->width(), form.Panel1->width() / 2);
}

// The same key has two meanings, told apart by two counters: shell_.opened records the pages
// opened, and the fake site counts the searches. Each half checks both, so a key that ran both
// items would fail.
TEST_F(LayoutTest, F2RunsGoToInTheSearchBoxAndSearchElsewhere) {
  FakeSite site;
  site.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"}});
  TForm1& form = Start(site.Base());
  ShowActive();
  form.Edit1->setText(QStringLiteral("mutter"));

  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_F2);
  // Fatal, because the first entry is read next.
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0], form.SearchUrl());
  EXPECT_EQ(site.SearchRequests(), 0);

  form.Button1->setFocus();
  QTest::keyClick(form.Button1, Qt::Key_F2);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(site.SearchRequests(), 1);
  EXPECT_EQ(RowCount(form.ListView1), 1);
  // Still the one page from the first key press: F2 on the button searched and opened nothing.
  EXPECT_EQ(shell_.opened.size(), 1u);
}

TEST_F(LayoutTest, MenusOfTheWorkingAreaAreOffDuringASearchAndTheirKeysDoNothing) {
  FakeSite site;
  site.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"}});
  TForm1& form = Start(site.Base());
  ShowActive();
  // The fake site holds back its answer, so the job is certain to be still running during the
  // checks below, with no race against a quick reply.
  ASSERT_TRUE(StartHeldSearch(site, "mutter"));
  EXPECT_TRUE(form.JobRunning());
  EXPECT_EQ(form.StatusText(0), "Searching ... Please Wait ...");
  EXPECT_FALSE(form.Panel1->isEnabled());
  EXPECT_FALSE(form.File1->menuAction()->isEnabled());
  EXPECT_FALSE(form.Freedsb1->menuAction()->isEnabled());
  // Help stays available during a job, as do the search box and its button, although pressing the
  // button then starts nothing.
  EXPECT_TRUE(form.About4->menuAction()->isEnabled());
  EXPECT_TRUE(form.Edit1->isEnabled());
  EXPECT_TRUE(form.Button1->isEnabled());

  // F2 outside the search box goes to the disabled menus: nothing runs. Enter and the button
  // do nothing either while the search runs.
  form.Button1->setFocus();
  QTest::keyClick(form.Button1, Qt::Key_F2);
  form.Button1Click();
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  // Handles events for a moment, so that a search started by mistake has time to reach the site
  // and be counted.
  QTest::qWait(100);
  EXPECT_EQ(site.SearchRequests(), 1);

  site.HoldSearches(false);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(form.Panel1->isEnabled());
  EXPECT_TRUE(form.File1->menuAction()->isEnabled());
  EXPECT_TRUE(form.Freedsb1->menuAction()->isEnabled());
  // Still one after the job has ended: the keys pressed meanwhile were dropped, not kept for
  // later.
  EXPECT_EQ(site.SearchRequests(), 1);
}

// With the same F1, the search box runs About2, the disc list About1 and the button xcbxcb3. A key
// missing from the focused control's own menu falls through to the main menu, as F9 does from the
// search box.
TEST_F(LayoutTest, EachKeyRunsOneItemTheFocusedControlsPopUpMenuFirst) {
  TForm1& form = Start();
  ShowActive();
  std::map<std::string, int> runs;
  // Every action in the form is counted, not just the expected ones, so a second item answering
  // the same key shows up as well.
  for (QAction* action : form.findChildren<QAction*>()) {
    QObject::connect(action, &QAction::triggered, &form,
                     [&runs, action] { ++runs[action->objectName().toStdString()]; });
  }
  const struct {
    QWidget* focus;
    Qt::Key key;
    const char* item;
  } cases[] = {{form.Edit1, Qt::Key_F1, "About2"},
               {form.ListView1, Qt::Key_F1, "About1"},
               {form.Button1, Qt::Key_F1, "xcbxcb3"},
               {form.ListView1, Qt::Key_F9, "GetTimeofSelected1"},
               {form.Edit1, Qt::Key_F9, "GetTimeofSelected2"},
               {form.ListView1, Qt::Key_F5, "SelectAll1"},
               {form.Edit1, Qt::Key_F5, "vxcbx1"}};
  for (const auto& c : cases) {
    runs.clear();
    // Has to be set up before the key is pressed: the About box is modal, and the key click does
    // not return until it is closed.
    if (c.key == Qt::Key_F1) WhenModal("Form3", [](QDialog*) {});  // closes the About box
    c.focus->setFocus();
    QTest::keyClick(c.focus, c.key);
    // Compares the whole map, so the test fails if the item ran twice, if another ran instead, or
    // if another ran beside it.
    EXPECT_EQ(runs, (std::map<std::string, int>{{c.item, 1}})) << c.item;
  }
  // With the Freedb menu disabled (as during a job) its keys run nothing.
  runs.clear();
  // Disabling the menu's own action is enough to silence its items' keys. F9 ran
  // GetTimeofSelected2 from this same box in the cases above, so an empty map here is due to the
  // disabled menu.
  form.Freedsb1->menuAction()->setEnabled(false);
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_F9);
  QTest::keyClick(form.Edit1, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(runs.empty());
}

TEST_F(LayoutTest, PopUpMenuKeysOfTheSearchBox) {
  TForm1& form = Start();
  ShowActive();
  form.Edit1->setText(QStringLiteral("abba gold"));
  // Start 5, length 4: exactly "gold" in "abba gold".
  form.Edit1->setSelection(5, 4);
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("gold"));
  // A text different from the one just copied, so that the result proves the paste read the
  // clipboard.
  QApplication::clipboard()->setText(QStringLiteral("arrival"));
  // Selected again so that the paste replaces "gold" instead of being inserted beside it.
  form.Edit1->setSelection(5, 4);
  QTest::keyClick(form.Edit1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("abba arrival"));
  // The change rebuilt the search URL.
  EXPECT_NE(form.SearchUrl().find("words=abba+arrival&"), std::string::npos);
}

TEST_F(LayoutTest, ExitClosesTheWindow) {
  TForm1& form = Start();
  ShowActive();
  form.Exit1->trigger();
  EXPECT_FALSE(form.isVisible());
  // Leaving through the menu must go through the normal close, which is what writes the settings
  // file.
  EXPECT_TRUE(FileExists(settings_path_));
}

}  // namespace
}  // namespace melvaro::testing
