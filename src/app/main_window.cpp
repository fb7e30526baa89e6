#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "app/qt_text.h"
#include "app/search_thread.h"
#include "web/search_url.h"

namespace melvaro {

namespace {

// The host name of a site base ("http://www.freedb.org" -> "www.freedb.org").
std::string HostOf(const std::string& site_base) {
  const size_t scheme_end = site_base.find("://");
  std::string host = scheme_end == std::string::npos ? site_base : site_base.substr(scheme_end + 3);
  const size_t path = host.find('/');
  if (path != std::string::npos) host.resize(path);
  return host;
}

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

TForm1::TForm1(AppState& state, std::string settings_path, std::string site_base, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      settings_path_(std::move(settings_path)),
      site_base_(std::move(site_base)),
      online_source_(IdHTTP1, [this] { return state_.Proxy; }, site_base_),
      local_source_([this] { return state_.LocalPath; }) {
  host_name_ = HostOf(site_base_);
  domain_name_ = site_base_ == kFreedbSiteBase ? std::string(kFreedbDomainName) : host_name_;
  BuildControls();
  BuildMenus();
  qApp->installEventFilter(new KeyPreview(this, [this](QWidget* focused, QKeyEvent* event) {
    return HandleKeyPress(focused, event);
  }));
  FormCreate();
}

TForm1::~TForm1() { StopRunningJob(); }

void TForm1::FormCreate() {
  // Key preview: the KeyPreview filter is in place (constructor).
  state_.LocalSearchLimit = 1000;
  state_.IsLocalSearchLimited = true;
  state_.IndexInMemory = false;
  state_.MemoryIndex.Clear();

  QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
  setWindowTitle(QString::fromLatin1(kProgramNameAndVersion));
  SetStatusText(0, kProgramNameAndVersion);

  Edit1Change();
  state_.CurrentDiscLines.clear();
  state_.Over1000Warning = true;

  if (!IniFile(settings_path_).Exists()) {
    ApplyOuterSize(design_outer_width_, design_outer_height_);
    CenterOnDesktop();
    state_.Proxy.UseProxy = false;
    SetOfficeXpMenu(true);
    return;
  }
  ReadSettings();

  UseLocalDatabase1->setChecked(state_.UseLocal);
  if (state_.UseLocal) UseLocalDatabase1Click();
  ShowMode();
}

void TForm1::FormClose() {
  WriteSettings();
  CleanTempFiles();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closing_) {  // already closing (a second request while a job ends)
    event->ignore();
    return;
  }
  const bool job_running = JobRunning();
  if (job_running) {
    // End the fetch in progress now; the job stops after the disc in hand.
    state_.CancelRequested = true;
    IdHTTP1.Abort();
  }
  closing_ = true;
  FormClose();
  StopRunningJob();
  event->accept();
}

void TForm1::StopRunningJob() {
  TSearchThread* thread = state_.SearchThread != nullptr ? state_.SearchThread : state_.BatchThread;
  if (thread == nullptr) return;
  closing_ = true;
  state_.CancelRequested = true;
  IdHTTP1.Abort();
  // Keep answering the main-thread requests the job may be waiting for (a message box) while
  // it ends; its updates and completion see closing_ and leave the window alone.
  while (!thread->wait(QDeadlineTimer(20))) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  state_.SearchThread = nullptr;
  state_.BatchThread = nullptr;
  delete thread;
}

void TForm1::PostToWindow(std::function<void()> update) {
  QMetaObject::invokeMethod(
      this,
      [this, update = std::move(update)] {
        if (!closing_) update();
      },
      Qt::QueuedConnection);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  FormShow();
  // The stored size is the outer size; once the frame is known, take it out of the client area.
  QTimer::singleShot(0, this, [this] {
    if (isMaximized() || closing_) return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() > 0 || frame.height() > 0) {
      ApplyOuterSize(wanted_outer_width_, wanted_outer_height_);
    }
  });
}

void TForm1::FormShow() { Edit1->setFocus(); }

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize(event->size().width());
}

void TForm1::FormResize(int client_width) {
  // The panes and the FreeDB picture follow through their containers' resize hooks
  // (BuildControls): Panel1 puts the border back in the middle, GroupBox4 puts Image1 81 pixels
  // right of the Search button.
  const int frame_width = frameGeometry().width() - geometry().width();
  const int outer_width = client_width + std::max(0, frame_width);
  status_widths_[0] = std::max(0, outer_width - status_widths_[1] - status_widths_[2]);
  LayoutStatusPanels();
}

void TForm1::LayoutStatusPanels() {
  int x = 0;
  for (int i = 0; i < 3; ++i) {
    status_panels_[i]->setGeometry(x, 0, status_widths_[i], StatusBar1->height());
    x += status_widths_[i];
  }
}

void TForm1::Panel3Resize() {
  QHeaderView* header1 = ListView1->header();
  header1->resizeSection(
      0, std::max(0, ListView1->width() - header1->sectionSize(1) - header1->sectionSize(2) - 30));
  QHeaderView* header2 = ListView2->header();
  header2->resizeSection(0, std::max(0, ListView2->width() - header2->sectionSize(1) - 30));
}

void TForm1::ApplyOuterSize(int width, int height) {
  wanted_outer_width_ = width;
  wanted_outer_height_ = height;
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(std::max(1, width - std::max(0, frame.width())), std::max(1, height - std::max(0, frame.height())));
}

void TForm1::CenterOnDesktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->availableGeometry();
  move(desktop.x() + (desktop.width() - wanted_outer_width_) / 2,
       desktop.y() + (desktop.height() - wanted_outer_height_) / 2);
}

void TForm1::Exit1Click() { close(); }

void TForm1::SetStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel > 2) return;
  status_texts_[panel] = text;
  // A lone CR breaks a status text in two; the panel shows it on one line.
  QString shown = ToQString(text);
  shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
  status_panels_[panel]->setText(shown);
  emit StatusTextChanged(panel);
}

const std::string& TForm1::StatusText(int panel) const {
  static const std::string kNone;
  return (panel < 0 || panel > 2) ? kNone : status_texts_[panel];
}

void TForm1::SetBusy(bool busy) {
  Panel1->setEnabled(!busy);
  File1->menuAction()->setEnabled(!busy);
  Freedsb1->menuAction()->setEnabled(!busy);
}

void TForm1::ShowMode() {
  if (state_.UseLocal) {
    CheckBox2->setChecked(false);
    CheckBox5->setChecked(false);
    CheckBox2->setEnabled(false);
    CheckBox5->setEnabled(false);
    SetStatusText(1, "Local Freedb");
  } else {
    CheckBox2->setEnabled(true);
    CheckBox5->setEnabled(true);
    SetStatusText(1, host_name_);
  }
}

void TForm1::UseLocalDatabase1Click() {
  if (UseLocalDatabase1->isChecked()) {
    switch (CheckLocalDatabase(state_.LocalPath)) {
      case LocalModeCheck::kPathNotValid:
        ShowError(kLocalPathNotValidMessage);
        UseLocalDatabase1->setChecked(false);
        state_.UseLocal = false;
        return;
      case LocalModeCheck::kIndexNotFound:
        UseLocalDatabase1->setChecked(false);
        state_.UseLocal = false;
        ShowError(kIndexNotFoundMessage);
        return;
      case LocalModeCheck::kOk:
        break;
    }
  }
  state_.UseLocal = UseLocalDatabase1->isChecked();
  ShowMode();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == Image1 || watched == Label1) && event->type() == QEvent::MouseButtonPress) {
    return true;  // taken here, so the release comes here too
  }
  if ((watched == Image1 || watched == Label1) && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
      Label1Click();
    }
  } else if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // The first click of the double-click has already selected the row.
    ListView1Click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Keys ----

bool TForm1::HandleKeyPress(QWidget* focused, QKeyEvent* event) {
  const QKeySequence key(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier,
                                         static_cast<Qt::Key>(event->key())));
  // Menu shortcuts first: the focused control's pop-up menu, then its parents', then the main menu.
  if (DispatchShortcut(focused, key)) return true;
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

// ---- Search URL ----

void TForm1::Edit1Change() {
  search_url_ = BuildSearchUrl(FromQString(Edit1->text()), CheckBox1->isChecked(),
                               CheckBox3->isChecked(), CheckBox2->isChecked(), CheckBox5->isChecked(),
                               site_base_);
  Label1->setText(ToQString(search_url_));
}

}  // namespace melvaro
