// The window from the keyboard: the menus by Alt and their letters or by F10, and a default button
// in every dialog, so that Enter in a field does what the dialog is for.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/about_dialog.h"
#include "app/disc_id_dialog.h"
#include "app/import_dump_dialog.h"
#include "app/index_dialog.h"
#include "app/options_dialog.h"
#include "modal_dialog.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using KeyboardTest = WindowTest;

// Waits for `menu` to pop up, then closes it again; true when it came up.
bool PoppedUp(QMenu* menu) {
  const bool shown = WaitFor([&] { return menu->isVisible(); }, 3000);
  menu->close();
  WaitFor([&] { return !menu->isVisible(); }, 3000);
  return shown;
}

TEST_F(KeyboardTest, AltAndTheUnderlinedLetterOrF10OpenTheMenus) {
  TForm1& form = Start();
  ShowActive();
  const struct {
    Qt::Key letter;
    QMenu* menu;
  } cases[] = {{Qt::Key_F, form.File1}, {Qt::Key_R, form.Freedsb1}, {Qt::Key_H, form.About4}};
  for (const auto& c : cases) {
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, c.letter, Qt::AltModifier);
    EXPECT_TRUE(PoppedUp(c.menu)) << c.menu->objectName().toStdString();
    // The letter is the one underlined in the caption.
    EXPECT_EQ(QKeySequence::mnemonic(c.menu->title()), QKeySequence(Qt::ALT | c.letter));
  }
  // The search box keeps its text: the letters went to the menus.
  EXPECT_TRUE(form.Edit1->text().isEmpty());

  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_F10);
  EXPECT_TRUE(PoppedUp(form.File1));
  // While a job holds the File and Freedb menus, F10 opens Help.
  form.File1->menuAction()->setEnabled(false);
  form.Freedsb1->menuAction()->setEnabled(false);
  QTest::keyClick(form.Edit1, Qt::Key_F10);
  EXPECT_TRUE(PoppedUp(form.About4));
}

// The default button of `dialog`, the one Enter presses.
QPushButton* DefaultButton(QDialog* dialog) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->isDefault()) return button;
  }
  return nullptr;
}

TEST_F(KeyboardTest, EveryDialogHasADefaultButton) {
  TForm1& form = Start();
  ShowActive();
  const struct {
    const char* dialog;
    QAction* command;
    const char* button;
  } cases[] = {
      {"Form4", form.Options1, "OK"},
      {"Form5", form.LoadSpecificRecord1, "Load"},
      {"Form3", form.xcbxcb3, "OK"},
      {"FormIndex", form.CreateLocalFreedbIndex1, "Create Index"},
      {"FormImportDump", form.ImportFreedbDump1, "Import"},
  };
  for (const auto& c : cases) {
    bool shown = false;
    WhenModal(c.dialog, [&](QDialog* dialog) {
      shown = true;
      QPushButton* button = DefaultButton(dialog);
      ASSERT_NE(button, nullptr) << c.dialog;
      EXPECT_EQ(button->text().toStdString(), c.button) << c.dialog;
      dialog->reject();
    });
    c.command->trigger();
    EXPECT_TRUE(shown) << c.dialog;
  }
}

}  // namespace
}  // namespace melvaro::testing
