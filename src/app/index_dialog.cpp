#include "app/index_dialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/qt_text.h"
#include "core/format.h"
#include "core/message_boxes.h"

namespace melvaro {

namespace {

constexpr char kSelectFolderTitle[] = "Select Local Freedb Path";

}  // namespace

TFormIndex::TFormIndex(TForm1& form) : QDialog(&form), form_(form) {
  setObjectName(QStringLiteral("FormIndex"));
  setWindowTitle(QStringLiteral("Create Local Freedb M.V.R. Index"));
  // A fixed border with the close box only.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(346, 321);

  GroupBox1 = MakeGroupBox(this, "GroupBox1", "Local Freedb Path");
  GroupBox1->setGeometry(8, 6, 330, 52);
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(10, 20, 278, 21);
  Button2 = MakeButton(GroupBox1, "Button2", "...");
  Button2->setGeometry(294, 19, 26, 23);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", "Statistics");
  GroupBox2->setGeometry(8, 64, 330, 108);
  Label2 = MakeLabel(GroupBox2, "Label2", "Files Processed : ");
  Label7 = MakeLabel(GroupBox2, "Label7", "Bytes Processed : ");
  Label1 = MakeLabel(GroupBox2, "Label1", "Records Speed : ");
  Label6 = MakeLabel(GroupBox2, "Label6", "Bytes Speed : ");
  Label3 = MakeLabel(GroupBox2, "Label3", "Records Imported : ");
  QFont bold = Label3->font();
  bold.setBold(true);
  Label3->setFont(bold);
  int y = 20;
  for (QLabel* label : {Label2, Label7, Label1, Label6, Label3}) {
    label->setGeometry(12, y, 306, 16);
    y += 17;
  }

  GroupBox3 = MakeGroupBox(this, "GroupBox3", "Progress");
  GroupBox3->setGeometry(8, 178, 330, 46);
  ProgressBar1 = MakeProgressBar(GroupBox3, "ProgressBar1", kBuildProgressMax);
  ProgressBar1->setGeometry(10, 20, 310, 17);

  GroupBox4 = MakeGroupBox(this, "GroupBox4", "Time");
  GroupBox4->setGeometry(8, 230, 330, 44);
  // With the times shown the two texts need about 146 and 166 pixels in the usual desktop fonts:
  // the row is shared out to fit both.
  Label4 = MakeLabel(GroupBox4, "Label4", "Time Elapsed : ");
  Label4->setGeometry(8, 20, 148, 16);
  Label5 = MakeLabel(GroupBox4, "Label5", "Time Remaining :");
  Label5->setGeometry(156, 20, 170, 16);
  Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  Button1 = MakeButton(this, "Button1", "Create Index");
  Button1->setGeometry(8, 286, 100, 27);
  Button1->setDefault(true);
  Button3 = MakeButton(this, "Button3", "Cancel");
  Button3->setGeometry(238, 286, 100, 27);

  connect(Button1, &QPushButton::clicked, this, &TFormIndex::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFormIndex::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TFormIndex::Button3Click);

  tick_ = new QTimer(this);
  tick_->setInterval(1000);
  connect(tick_, &QTimer::timeout, this, &TFormIndex::Tick);

  // FormCreate: the builder starts idle (BuildRunning false).
  Edit1->setText(ToQString(form_.State().LocalPath));

  // Centred on the desktop.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
  }
}

TFormIndex::~TFormIndex() {
  // The dialog cannot close while a build runs; should it be destroyed all the same (its window
  // going away with the program), the build stops after the data file in hand and, as no one
  // confirmed a cancel, leaves the old index as it was.
  if (job_.Running()) {
    builder_.BuildInterrupt = true;
    job_.Abandon();
  }
}

void TFormIndex::Button2Click() { ChooseFolderInto(this, kSelectFolderTitle, "SelectFolderDialog", Edit1); }

void TFormIndex::Button1Click() {
  if (builder_.BuildRunning) return;
  if (StartBuild(builder_, FromQString(Edit1->text())) != BuildStartResult::kReady) return;
  Button3->setText(QStringLiteral("Cancel"));
  Button1->setEnabled(false);

  start_seen_ = false;
  last_position_ = 0;
  last_position_elapsed_ = 0;
  since_update_.start();
  tick_->start();
  job_.Start(
      this, [this] { ImportaTutto(); }, [this](const JobEnd<std::monostate>& end) { OnFreeDBTerminate(end.failure); });
}

void TFormIndex::ImportaTutto() {
  builder_.ImportaTutto([this](const std::vector<BuildStatUpdate>& updates) {
    QMetaObject::invokeMethod(
        this, [this, updates] { ShowStatistics(updates); }, Qt::QueuedConnection);
    if (worker_hook_) worker_hook_(updates);
  });
}

void TFormIndex::ShowStatistics(const std::vector<BuildStatUpdate>& updates) {
  if (!start_seen_) {
    TimerStart(shown_start_, builder_.BuildClock);
    start_seen_ = true;
  }
  since_update_.start();
  for (const BuildStatUpdate& update : updates) {
    QLabel* label = nullptr;
    switch (update.what) {
      case BuildStat::kFilesProcessed:
        label = Label2;
        break;
      case BuildStat::kRecordsImported:
        label = Label3;
        break;
      case BuildStat::kTimeElapsed:
        label = Label4;
        break;
      case BuildStat::kBytesProcessed:
        label = Label7;
        break;
      case BuildStat::kTimeRemaining:
        label = Label5;
        break;
      case BuildStat::kRecordsSpeed:
        label = Label1;
        break;
      case BuildStat::kBytesSpeed:
        label = Label6;
        break;
      case BuildStat::kProgress:
        ProgressBar1->setValue(update.position);
        last_position_ = update.position;
        last_position_elapsed_ = SecondsSince(shown_start_.StartTime, builder_.BuildClock);
        break;
    }
    if (label != nullptr) label->setText(ToQString(update.text));
  }
}

void TFormIndex::Tick() {
  if (!start_seen_ || since_update_.elapsed() < 1000) return;
  const int64_t elapsed = SecondsSince(shown_start_.StartTime, builder_.BuildClock);
  Label4->setText(ToQString("Time Elapsed : " + SecondsToHMS(static_cast<int32_t>(elapsed))));
  // The estimate of the last position stands: the bar moves at the same pace until the next file.
  if (last_position_ > 0 && last_position_elapsed_ > 0 && elapsed > last_position_elapsed_) {
    const double position = std::nearbyint(static_cast<double>(last_position_) * static_cast<double>(elapsed) /
                                           static_cast<double>(last_position_elapsed_));
    ProgressBar1->setValue(static_cast<int>(std::min<double>(position, kBuildProgressMax)));
  }
}

void TFormIndex::Button3Click() {
  if (!builder_.BuildRunning) {
    close();
    return;
  }
  // A build that ended while the question was open is not marked as cancelled.
  if (job_.AskToStop(kCancelBuildQuestion)) builder_.BuildAbort = true;
}

void TFormIndex::OnFreeDBTerminate(const std::string& failure) {
  tick_->stop();

  Button3->setText(QStringLiteral("Close"));
  Button1->setEnabled(true);
  if (!failure.empty()) {
    builder_.BuildRunning = false;
    builder_.ReleaseFolder();
    ShowError("The M.V.R. Index could not be built: " + failure);
    return;
  }
  if (!builder_.BuildAbort && !builder_.BuildInterrupt && builder_.WriteErrors().empty()) {
    // Done: the bar full and the speeds filled in, however short the build (the builder gives
    // speeds only once a whole second has passed).
    TimerStop(shown_start_, builder_.BuildClock);
    ShowStatistics(BuildEndStats(builder_, start_seen_ ? GetElapsedMs(shown_start_) : 0));
  }
  if (FinishBuild(builder_)) form_.State().LocalPath = builder_.BuildPath;
}

void TFormIndex::done(int result) {
  if (builder_.BuildRunning) return;
  builder_.BuildFiles.clear();
  builder_.BuildFiles.shrink_to_fit();
  QDialog::done(result);
}

// ---- The main window's command ----

void TForm1::CreateLocalFreedbIndex1Click() {
  if (JobRunning()) return;
  NewDialog<TFormIndex>("FormIndex")->exec();
}

}  // namespace melvaro
