#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "app/index_dialog.h"
#include "app/main_window_pictures.h"
#include "app/qt_text.h"
#include "core/ini_file.h"
#include "core/message_boxes.h"
#include "local/dump_import.h"
#include "records/disc_drive.h"
#include "web/search_url.h"

namespace melvaro {

TForm1::TForm1(AppState& state, std::string settings_path, std::string site_base, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      settings_path_(std::move(settings_path)),
      site_given_(!site_base.empty()),
      site_base_(site_base.empty() ? std::string(kFreedbSiteBase) : std::move(site_base)),
      online_source_(
          IdHTTP1, [this] { return state_.Proxy; }, site_base_),
      local_source_([this] { return state_.LocalPath; }),
      cddb_client_(
          IdHTTP1, [this] { return state_.Proxy; }, [this] { return state_.Cddb; }),
      cddb_source_(cddb_client_),
      gnudb_source_(
          IdHTTP1, [this] { return state_.Proxy; }, [this] { return state_.GnudbUrl; }),
      musicbrainz_source_(IdHTTP1, [this] { return MusicBrainzConnectionNow(); }) {
  ReadDiscToc = [](DiscToc* toc, std::string* error) { return ReadDriveToc("", toc, error); };
  host_name_ = UrlServer(site_base_);
  domain_name_ = site_base_ == kFreedbSiteBase ? std::string(kFreedbDomainName) : host_name_;
  BuildControls();
  BuildMenus();
  InstallKeyPreview();
  FormCreate();
  CreateDialogs();
}

TForm1::~TForm1() {
  StopRunningJob();
  // The dialogs' jobs work on this window's members: the dialogs go (and their jobs end) first.
  IdHTTP1.Abort();
  qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
}

void TForm1::FormCreate() {
  // Key preview: the KeyPreview filter is in place (constructor).
  state_.LocalSearchLimit = 1000;
  state_.IsLocalSearchLimited = true;
  state_.IndexInMemory = false;
  state_.MemoryIndex.Clear();

  QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
  setWindowTitle(QString::fromLatin1(kProgramNameAndVersion));
  setWindowIcon(MakeProgramPicture());
  SetStatusText(0, kProgramNameAndVersion);

  state_.Online = DefaultOnlineKind();
  state_.GnudbUrl = kDefaultGnudbUrl;
  Edit1Change();
  state_.CurrentDiscLines.clear();
  state_.Over1000Warning = true;

  if (!IniFile(settings_path_).Exists()) {
    ApplyOuterSize(design_outer_width_, design_outer_height_);
    CenterOnDesktop();
    state_.Proxy.UseProxy = false;
    SetOfficeXpMenu(true);
    ShowMode();
    return;
  }
  ReadSettings();
  // What an import killed part-way left beside the local database goes, unless one still runs.
  if (!state_.LocalPath.empty()) RemoveLeftOverImports(state_.LocalPath);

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
  // The index builder's dialog is modal and keeps the window from closing while it builds.
  if (const auto* builder = findChild<TFormIndex*>(QStringLiteral("FormIndex"), Qt::FindDirectChildrenOnly);
      builder != nullptr && builder->BuildRunning()) {
    event->ignore();
    return;
  }
  // End the fetch in progress now (a job's, or a shown disc's read); a job stops after the disc
  // in hand, a local search at its next window of a file.
  if (JobRunning()) state_.CancelRequested = true;
  abort_search_ = true;
  IdHTTP1.Abort();
  update_client_.Abort();
  closing_ = true;
  FormClose();
  StopRunningJob();
  event->accept();
}

void TForm1::StopRunningJob() {
  if (!JobRunning()) return;
  closing_ = true;
  state_.CancelRequested = true;
  abort_search_ = true;
  IdHTTP1.Abort();
  // The job's updates and completion see closing_ and leave the window alone; meanwhile the main
  // thread keeps answering what the job asks of it (a message box).
  job_.Abandon();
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
  // A window manager adds its frame some time after the window is shown; until then the frame
  // is unknown. Watch for it a while, besides the moves and resizes its arrival causes.
  auto* watch = new QTimer(this);
  watch->setInterval(50);
  connect(watch, &QTimer::timeout, this, [this, watch, ticks = 0]() mutable {
    SettleOuterSize();
    if (outer_size_settled_ || closing_ || ++ticks >= 60) watch->deleteLater();
  });
  watch->start();
  QTimer::singleShot(0, this, [this] { SettleOuterSize(); });
}

void TForm1::SettleOuterSize() {
  if (outer_size_settled_ || !shown_once_ || closing_) return;
  if (isMaximized() || isFullScreen()) {
    outer_size_settled_ = true;
    return;
  }
  const QSize frame = frameGeometry().size() - geometry().size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  // The stored size is the outer size: once the frame is known, it comes out of the client area,
  // once; every later size is the user's.
  outer_size_settled_ = true;
  ApplyOuterSize(wanted_outer_width_, wanted_outer_height_);
  if (centred_) {
    CenterOnDesktop();  // centred with the outer size it really has now
  } else {
    // With its frame (and a larger font, a larger least size) it may no longer fit where it was put.
    MoveOntoScreen(frameGeometry().x(), frameGeometry().y());
  }
}

void TForm1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  SettleOuterSize();
}

void TForm1::FormShow() { Edit1->setFocus(); }

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize(event->size().width());
  SettleOuterSize();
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
  header1->resizeSection(0, std::max(0, ListView1->width() - header1->sectionSize(1) - header1->sectionSize(2) - 30));
  QHeaderView* header2 = ListView2->header();
  header2->resizeSection(0, std::max(0, ListView2->width() - header2->sectionSize(1) - 30));
}

void TForm1::ApplyOuterSize(int width, int height) {
  const QSize frame = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
  // Never below the layout's own minimum, where controls would be cut off.
  const QSize least = minimumSizeHint().expandedTo(minimumSize()) + frame;
  wanted_outer_width_ = std::max(width, least.width());
  wanted_outer_height_ = std::max(height, least.height());
  resize(wanted_outer_width_ - frame.width(), wanted_outer_height_ - frame.height());
}

void TForm1::MoveOntoScreen(int left, int top) {
  // On an available screen (the one it overlaps most, or the primary one) the window keeps at
  // least a grip across and lies whole from top to bottom, status bar included; it is shrunk
  // first where it is larger than the screen.
  constexpr int kGrip = 100;
  const QRect outer(left, top, wanted_outer_width_, wanted_outer_height_);
  QRect area;
  int best = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect overlap = outer.intersected(screen->availableGeometry());
    const int size = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
    if (size > best) {
      best = size;
      area = screen->availableGeometry();
    }
  }
  if (best <= 0 && QGuiApplication::primaryScreen() != nullptr) {
    area = QGuiApplication::primaryScreen()->availableGeometry();
  }
  if (!area.isEmpty()) {
    FitInto(area.size());
    left = std::clamp(left, area.left() - wanted_outer_width_ + kGrip, area.right() + 1 - kGrip);
    top = std::clamp(top, area.top(), area.bottom() + 1 - wanted_outer_height_);
  }
  centred_ = false;
  move(left, top);
}

void TForm1::FitInto(const QSize& room) {
  const int excess_width = std::max(0, wanted_outer_width_ - room.width());
  const int excess_height = std::max(0, wanted_outer_height_ - room.height());
  if (excess_width == 0 && excess_height == 0) return;
  // A screen smaller than the window (a large font raises its least size): the working area
  // gives way, so that the window with its menu and status bar is seen whole.
  const QSize least = Panel1->minimumSize();
  Panel1->setMinimumSize(std::max(0, least.width() - excess_width), std::max(0, least.height() - excess_height));
  if (layout() != nullptr) layout()->activate();  // the window's own minimum follows at once
  ApplyOuterSize(std::min(wanted_outer_width_, room.width()), std::min(wanted_outer_height_, room.height()));
}

void TForm1::CenterOnDesktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  centred_ = true;
  const QRect desktop = screen->availableGeometry();
  FitInto(desktop.size());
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
    SetStatusText(1, state_.Online == OnlineKind::kCddb          ? UrlServer(state_.Cddb.Url)
                     : state_.Online == OnlineKind::kGnudb       ? UrlServer(state_.GnudbUrl)
                     : state_.Online == OnlineKind::kMusicBrainz ? UrlServer(MusicBrainzSite(state_.MusicBrainzUrl))
                                                                 : host_name_);
  }
  // "Go to ..." opens the search address, which is the source's.
  GotoFreedb1->setText(GnudbMode() ? QStringLiteral("Go to ") + ToQString(UrlServer(state_.GnudbUrl))
                                   : GoToSiteCaption());
  Edit1Change();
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
    // The first click of the double-click has already selected the row. A disabled list (a job
    // runs and may be filling Results) takes no double-click.
    if (ListView1->isEnabled() && !JobRunning()) ListView1Click();
    return true;
  } else if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    // Enter or Return on the selected row shows its disc, like a double-click.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (ListView1->isEnabled() && !JobRunning()) ListView1Click();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Search URL ----

void TForm1::Edit1Change() {
  if (GnudbMode()) {
    // The site searches whole records; the field boxes choose the rows kept.
    search_url_ = GnudbSearchUrl(state_.GnudbUrl, FromQString(Edit1->text()), 0);
  } else if (MusicBrainzMode()) {
    // The service's search page for people, with the query the search sends.
    const bool tracks = CheckBox2->isChecked();
    search_url_ = MusicBrainzSite(state_.MusicBrainzUrl) + "/search?query=" +
                  PercentEncode(MusicBrainzLuceneQuery(FromQString(Edit1->text()), CheckBox1->isChecked(),
                                                       CheckBox3->isChecked(), tracks, CheckBox5->isChecked())) +
                  (tracks ? "&type=recording" : "&type=release") + "&method=advanced";
  } else {
    search_url_ = BuildSearchUrl(FromQString(Edit1->text()), CheckBox1->isChecked(), CheckBox3->isChecked(),
                                 CheckBox2->isChecked(), CheckBox5->isChecked(), site_base_);
  }
  Label1->setText(ToQString(search_url_));
  if (Edit1->text().size() >= kSearchBoxMaxLength) {
    SetStatusText(
        0, "The search box holds at most " + std::to_string(kSearchBoxMaxLength) + " characters: the rest was cut");
  }
}

}  // namespace melvaro
