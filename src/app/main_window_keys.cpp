// The window's keys: a preview of every key press before the focused control, the menu shortcuts
// (pop-up menus first, then the main menu), Esc to cancel a job, F1 and Enter in the search field.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "app/main_window.h"

namespace melvaro {

namespace {

// Sees every key press meant for the window before the focused control does.
class KeyPreview : public QObject {
 public:
  KeyPreview(TForm1* form, std::function<bool(QWidget*, QKeyEvent*)> handle)
      : QObject(form), form_(form), handle_(std::move(handle)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != form_) return false;
    if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) {
      return false;
    }
    // A key the control does not take goes on to its parents; look at it only once, when it
    // reaches the focused control.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != form_) focus = form_->focusWidget();
    if (widget != (focus != nullptr ? focus : form_)) return false;
    return handle_(widget, static_cast<QKeyEvent*>(event));
  }

 private:
  TForm1* form_;
  std::function<bool(QWidget*, QKeyEvent*)> handle_;
};

// The first item of `menu` (and its submenus, in order) with the shortcut `key`, and whether it
// and every menu above it are enabled.
QAction* FindShortcut(const QList<QAction*>& actions, const QKeySequence& key, bool* enabled) {
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    if (QMenu* submenu = action->menu()) {
      if (QAction* found = FindShortcut(submenu->actions(), key, enabled)) {
        *enabled = *enabled && action->isEnabled();
        return found;
      }
      continue;
    }
    if (!action->shortcut().isEmpty() && action->shortcut() == key) {
      *enabled = action->isEnabled() && action->isVisible();
      return action;
    }
  }
  return nullptr;
}

}  // namespace

void TForm1::InstallKeyPreview() {
  qApp->installEventFilter(
      new KeyPreview(this, [this](QWidget* focused, QKeyEvent* event) { return HandleKeyPress(focused, event); }));
}

bool TForm1::HandleKeyPress(QWidget* focused, QKeyEvent* event) {
  const QKeySequence key(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(event->key())));
  // Menu shortcuts first: the focused control's pop-up menu, then its parents', then the main menu.
  if (DispatchShortcut(focused, key)) return true;
  if (key == QKeySequence(Qt::Key_F10)) {
    // F10 opens the menu bar at its first usable menu; the arrow keys go on from there.
    for (QAction* menu : MainMenu1->actions()) {
      if (menu->isEnabled() && menu->isVisible()) {
        MainMenu1->setActiveAction(menu);
        return true;
      }
    }
  }
  FormKeyDown(event->key());
  const QString text = event->text();
  if (text.size() != 1 || text[0].unicode() > 127) return false;
  char character = static_cast<char>(text[0].unicode());
  FormKeyPress(character);
  if (character != 0 && focused == Edit1) Edit1KeyPress(character);
  return character == 0;
}

bool TForm1::DispatchShortcut(QWidget* focused, const QKeySequence& key) {
  for (QWidget* widget = focused; widget != nullptr && widget != this; widget = widget->parentWidget()) {
    auto popup = popup_menus_.find(widget);
    if (popup == popup_menus_.end() || !widget->isEnabled()) continue;
    bool enabled = false;
    if (QAction* action = FindShortcut(popup->second->actions(), key, &enabled)) {
      if (enabled) {
        action->trigger();
        return true;
      }
    }
  }
  bool enabled = false;
  if (QAction* action = FindShortcut(MainMenu1->actions(), key, &enabled)) {
    if (enabled) {
      action->trigger();
      return true;
    }
  }
  return false;
}

void TForm1::FormKeyDown(int key) {
  if (key == Qt::Key_Escape) state_.CancelRequested = true;
  if (key == Qt::Key_F1) About1Click();
}

void TForm1::FormKeyPress(char& key) {
  if (key == 27) state_.CancelRequested = true;
}

void TForm1::Edit1KeyPress(char& key) {
  if (key == 13) {
    key = 0;  // no character, no beep
    Button1->click();
  }
}

}  // namespace melvaro
