/*
 * Asks for a disc ID and a category, reads the matching discs on a job's thread, and lets the main
 * window list them. Button1Click collects all it needs from the controls before the job starts;
 * OnLoadEnd then runs on the main thread and either closes the dialog or leaves it open for
 * another try. A request to close during a load only sets stop_, which the job checks before each
 * category. LoadSpecificRecord1Click takes the discs over only when the dialog was accepted.
 */
#include "app/disc_id_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/qt_text.h"
#include "core/message_boxes.h"
#include "records/disc_info.h"

namespace melvaro {

namespace {

constexpr char kDiscIdSearchStoppedText[] = "Search by Disc ID stopped.";

// Item 0 must stay the scan entry: Button1Click treats every later position as a category and
// passes its text on unchanged.
constexpr const char* kCategoryItems[] = {"-- SCAN ALL --", "blues", "classical", "country", "data", "folk",
                                          "jazz",           "misc",  "newage",    "reggae",  "rock", "soundtrack"};

}  // namespace

TForm5::TForm5(TForm1& form, RecordSource* source) : QDialog(&form), form_(form), source_(source) {
  // LoadSpecificRecord1Click finds the kept dialog by this name; with another name it would make a
  // new one at each opening.
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("Search by Disc ID"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setFixedSize(247, 121);

  GroupBox1 = MakeGroupBox(this, "GroupBox1", "");
  GroupBox1->setGeometry(8, 4, 231, 77);
  Label1 = MakeLabel(GroupBox1, "Label1", "Category :");
  Label1->setGeometry(12, 18, 72, 17);
  ComboBox1 = new QComboBox(GroupBox1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  for (const char* item : kCategoryItems) ComboBox1->addItem(QString::fromLatin1(item));
  ComboBox1->setCurrentIndex(0);
  ComboBox1->setGeometry(88, 14, 131, 21);
  Label2 = MakeLabel(GroupBox1, "Label2", "Disc ID     : ");
  Label2->setGeometry(12, 48, 72, 17);
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(8);
  Edit1->setGeometry(88, 44, 131, 21);

  Button1 = MakeButton(this, "Button1", "Load");
  Button1->setGeometry(44, 88, 75, 25);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", "Cancel");
  Button2->setGeometry(128, 88, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
}

void TForm5::Button1Click() {
  // Starting again would make the job slot abandon the load in progress.
  if (Loading()) return;
  const std::string disc_id = FromQString(Edit1->text());
  if (!IsValidDiscID(disc_id)) {
    ShowError(kDiscIdNotValidMessage);
    return;
  }

  // Held locally until the job is certain to start, so that the early return below restores the
  // cursor by itself.
  auto cursor = std::make_unique<WaitCursor>();
  // Item 0 (or none chosen) scans every category in list order.
  std::vector<std::string> categories;
  const int chosen = ComboBox1->currentIndex();
  // Item 3 gives the range 3 to 3, just "country"; item 0 gives 1 to 11, the whole list without
  // the scan entry.
  const int first = chosen > 0 ? chosen : 1;
  const int last = chosen > 0 ? chosen : ComboBox1->count() - 1;
  if (chosen <= 0 && source_ == nullptr && form_.CddbMode()) {
    // Every category the CDDB server lists.
    if (!form_.ScanAllCategories(&categories)) return;
  } else {
    for (int item = first; item <= last; ++item) categories.push_back(FromQString(ComboBox1->itemText(item)));
  }
  RecordSource& source = source_ != nullptr ? *source_ : form_.DiscSource();
  cursor_ = std::move(cursor);
  GroupBox1->setEnabled(false);
  Button1->setEnabled(false);
  // Cleared before the job starts, or a stop left from an earlier load would end this one at its
  // first category.
  stop_ = false;
  status_before_ = form_.StatusText(0);
  job_.Start(
      this,
      [this, &source, categories, disc_id] {
        // Each category said in the window's status bar before it is read, until asked to stop.
        return FindDiscByID(source, categories, disc_id, [this, &categories](size_t place) {
          // Returning false ends the search. This normally runs on the job's thread, so it touches
          // no widget and posts the status text to the main thread instead.
          if (stop_) return false;
          // In a scan of the built-in list, place 5 gives "Reading jazz (6 of 11) ...".
          const std::string text = "Reading " + categories[place] + " (" + std::to_string(place + 1) + " of " +
                                   std::to_string(categories.size()) + ") ...";
          QMetaObject::invokeMethod(
              this,
              [this, text] {
                // A text delivered after the load has ended is dropped, so it cannot cover the
                // status set at the end.
                if (Loading()) form_.SetStatusText(0, text);
              },
              Qt::QueuedConnection);
          return true;
        });
      },
      [this](JobEnd<TArrayFreeDBrecord> end) { OnLoadEnd(std::move(end)); });
}

void TForm5::OnLoadEnd(JobEnd<TArrayFreeDBrecord> end) {
  cursor_.reset();
  GroupBox1->setEnabled(true);
  Button1->setEnabled(true);
  // Tested before the failure, so an error that arrives after a stop request is not shown, and
  // discs already found are not kept.
  if (stop_) {
    // Pairs with the StopDialogFetch call in done(), made once no read of this load is running any
    // more.
    form_.ResumeFetching();
    form_.SetStatusText(0, kDiscIdSearchStoppedText);
    QDialog::done(QDialog::Rejected);
    return;
  }
  if (end.Failed()) {
    // A record that fails to convert stops the search; the results and the status bar stay as
    // they were.
    form_.SetStatusText(0, status_before_);
    ShowError(end.failure);
    return;
  }
  // Stored before the dialog closes, because the main window takes the discs as soon as exec()
  // returns. An empty result is accepted too and empties the window's list.
  found_ = std::move(end.value);
  accept();
}

void TForm5::Button2Click() { reject(); }

// Cancel, Esc and the close box all arrive here through reject(). During a load the dialog stays
// open, and OnLoadEnd closes it when the job has ended. The job slot is already free when
// OnLoadEnd runs, so its accept() gets through to QDialog.
void TForm5::done(int result) {
  if (Loading()) {
    stop_ = true;
    form_.StopDialogFetch();
    return;
  }
  QDialog::done(result);
}

// ---- The main window's command ----

void TForm1::LoadSpecificRecord1Click() {
  if (JobRunning()) return;
  auto* dialog = findChild<TForm5*>(QStringLiteral("Form5"), Qt::FindDirectChildrenOnly);
  if (dialog == nullptr) dialog = new TForm5(*this);
  // Typing starts in the ID field, over the ID typed last time; Enter there is Load.
  dialog->Edit1->setFocus();
  dialog->Edit1->selectAll();
  if (dialog->exec() != QDialog::Accepted) return;
  // Moves the discs out of the dialog, so it is called once for each accepted opening.
  state_.Results = dialog->TakeFound();
  ListResults();
  SetStatusText(0, "Found : " + std::to_string(state_.Results.size()) + " Discs");
}

}  // namespace melvaro
