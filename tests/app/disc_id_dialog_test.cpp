// The Search by Disc ID dialog: opened from the Freedb menu, online against the fake site and on a
// local database; the ID check, the category scan, the result list and the status text, a record
// that fails to convert, and the window painting while the records are read.
#include "app/disc_id_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "local_database.h"
#include "modal_dialog.h"
#include "records/record_source.h"
#include "support/fake_site.h"
#include "support/silent_listener.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

// The order matters: position i here is combo item i + 1, item 0 being the scan of all, and a scan
// asks for the categories in this sequence. So "blues" is item 1, "misc" item 7 and "rock" item
// 10.
const std::vector<std::string> kCategories = {"blues", "classical", "country", "data", "folk",      "jazz",
                                              "misc",  "newage",    "reggae",  "rock", "soundtrack"};

// A record whose second frame offset is not a number.
const char kBrokenOffsets[] =
    "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\tabc\r\n#\r\n# Disc length: 300 seconds\r\n"
    "DISCID=940c700b\r\nDTITLE=Broken / Offsets\r\nDYEAR=2001\r\nTTITLE0=One\r\nTTITLE1=Two\r\n";

// Runs the dialog against site_ or a local database. A test calls Start first, since Load and
// EarlierResults go through the running form; records are set on the site before the Load that
// reads them.
class DiscIdTest : public WindowTest {
 protected:
  // Opens the dialog from the menu, chooses `item`, types `id` and presses Load; `check` then
  // runs while the dialog is still up (it stays open on a refused ID or a failed read).
  void Load(int item, const std::string& id, const std::function<void(TForm5*)>& check = nullptr) {
    // Goes through the menu action as a user would, so the form's own handling of the finished
    // dialog runs too and the tests can look at its list and status text afterwards.
    WithModal<TForm5>([this] { form_->LoadSpecificRecord1->trigger(); },
                      [&](TForm5* dialog) {
                        dialog->ComboBox1->setCurrentIndex(item);
                        // The dialog is kept between openings with its last ID, and the field
                        // takes eight characters, so text left over would spoil or block the new
                        // one.
                        dialog->Edit1->clear();
                        QTest::keyClicks(dialog->Edit1, QString::fromStdString(id));
                        dialog->Button1->click();
                        // The read goes on after the click returns, so the wait has to come before
                        // any check. A refused ID never starts a read, and the wait then ends at
                        // once.
                        EXPECT_TRUE(WaitFor([&] { return !dialog->Loading(); }, 20000));
                        // Runs whether the dialog has closed or not; the callers test isVisible()
                        // to tell a finished Load from a refused or failed one.
                        if (check) check(dialog);
                      });
  }

  // Combo item of a category, one past its place in kCategories: "jazz" is at 5 and gives 6. An
  // unknown name gives -1, which in a QComboBox selects nothing.
  static int Item(const std::string& category) {
    for (size_t i = 0; i < kCategories.size(); ++i) {
      if (kCategories[i] == category) return static_cast<int>(i) + 1;
    }
    return -1;
  }

  // A result list of one earlier disc, to see that a refused Load leaves it alone.
  void EarlierResults() {
    // Needs a started form. The entry goes into the state first, because ListResults builds the
    // rows from there.
    TFreeDBrecord earlier;
    earlier.Category = "jazz";
    earlier.DiscID = "0a0b0c0d";
    earlier.Title = "Earlier / Disc";
    state_->Results = {earlier};
    form_->ListResults();
    // Written last, so the text compared later is this one, whatever the listing did to the status
    // bar.
    form_->SetStatusText(0, "earlier status");
  }

  // Looks at the state, the rows and the status text separately, as each could change without the
  // others. The ASSERT guards the index below it and leaves only this helper, not the calling
  // test.
  void ExpectEarlierResults() {
    ASSERT_EQ(state_->Results.size(), 1u);
    EXPECT_EQ(state_->Results[0].Title, "Earlier / Disc");
    EXPECT_EQ(Captions(form_->ListView1), std::vector<std::string>{"Earlier / Disc"});
    EXPECT_EQ(form_->StatusText(0), "earlier status");
  }

  std::vector<std::string> RecordRequests() const {
    std::vector<std::string> requests;
    for (const std::string& target : site_.Targets()) {
      // rfind with position 0 is a prefix test. The slash after "freedb" keeps out the search
      // page, whose path goes on with an underscore.
      if (target.rfind("/freedb/", 0) == 0) requests.push_back(target);
    }
    return requests;
  }

  // The site notes a request once it has answered it, so the last one may come a moment late.
  void ExpectRecordRequests(const std::vector<std::string>& expected) const {
    // Compares the whole list, so the order of the requests and any repeats count. On a timeout
    // the requests actually seen are printed.
    EXPECT_TRUE(WaitFor([&] { return RecordRequests() == expected; }, 5000))
        << ::testing::PrintToString(RecordRequests());
  }

  // GoogleTest builds a new fixture object for every test, so each starts with a site that has no
  // records and no noted requests.
  FakeSite site_;
};

TEST_F(DiscIdTest, DialogHasItsItemsAndKeepsTheChoiceBetweenOpenings) {
  TForm1& form = Start(site_.Base());
  EarlierResults();
  // Remembers the dialog of the first opening, to compare its address with that of the second.
  TForm5* first = nullptr;
  WithModal<TForm5>([&] { form.LoadSpecificRecord1->trigger(); },
                    [&](TForm5* dialog) {
                      first = dialog;
                      EXPECT_EQ(dialog->objectName(), QStringLiteral("Form5"));
                      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Search by Disc ID"));
                      EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::Tool));
                      EXPECT_EQ(dialog->size(), QSize(247, 121));
                      EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(), QStringLiteral("Category :"));
                      EXPECT_EQ(dialog->findChild<QLabel*>("Label2")->text(), QStringLiteral("Disc ID     : "));
                      EXPECT_EQ(dialog->findChild<QPushButton*>("Button1")->text(), QStringLiteral("Load"));
                      EXPECT_EQ(dialog->findChild<QPushButton*>("Button2")->text(), QStringLiteral("Cancel"));
                      auto* combo = dialog->findChild<QComboBox*>("ComboBox1");
                      ASSERT_EQ(combo->count(), 12);
                      EXPECT_EQ(combo->itemText(0), QStringLiteral("-- SCAN ALL --"));
                      for (size_t i = 0; i < kCategories.size(); ++i) {
                        EXPECT_EQ(combo->itemText(static_cast<int>(i) + 1).toStdString(), kCategories[i]);
                      }
                      EXPECT_EQ(combo->currentIndex(), 0);
                      EXPECT_FALSE(combo->isEditable());
                      // At most eight characters can be typed.
                      auto* edit = dialog->findChild<QLineEdit*>("Edit1");
                      // Ten characters are typed and the last two, "12", must be dropped.
                      QTest::keyClicks(edit, QStringLiteral("940c700b12"));
                      EXPECT_EQ(edit->text(), QStringLiteral("940c700b"));
                      // Chosen before Cancel on purpose: the second opening must still show this
                      // category and ID although nothing was loaded.
                      combo->setCurrentIndex(Item("jazz"));
                      dialog->findChild<QPushButton*>("Button2")->click();  // Cancel
                      EXPECT_FALSE(dialog->isVisible());
                    });
  ExpectEarlierResults();
  EXPECT_TRUE(RecordRequests().empty());

  WithModal<TForm5>([&] { form.LoadSpecificRecord1->trigger(); },
                    [&](TForm5* dialog) {
                      EXPECT_EQ(dialog, first);  // the same dialog, kept
                      EXPECT_EQ(dialog->ComboBox1->currentIndex(), Item("jazz"));
                      EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("940c700b"));
                    });
  // The form owns one dialog after two openings, so the second did not add another child.
  EXPECT_EQ(form.findChildren<TForm5*>().size(), 1);
}

// A single hit makes an entry of category, ID and title only. The record's year, length and tracks
// are not taken over, which is why those cells and fields are expected empty.
TEST_F(DiscIdTest, OneCategoryOnlineListsTheRecordTitle) {
  site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
  TForm1& form = Start(site_.Base());
  EarlierResults();
  Load(Item("rock"), "940c700b", [](TForm5* dialog) { EXPECT_FALSE(dialog->isVisible()); });

  EXPECT_TRUE(boxes_.Calls().empty());
  // The caption is the title from the record text; the request itself carries only the category
  // and the ID.
  EXPECT_EQ(Captions(form.ListView1), std::vector<std::string>{"Rammstein+Sixtynine / (black) Mutter"});
  EXPECT_EQ(Cell(form.ListView1, 0, 1), "");
  EXPECT_EQ(Cell(form.ListView1, 0, 2), "");
  EXPECT_EQ(ResultIndexAt(form.ListView1, 0), 0);
  ASSERT_EQ(state_->Results.size(), 1u);
  EXPECT_EQ(state_->Results[0].Category, "rock");
  EXPECT_EQ(state_->Results[0].DiscID, "940c700b");
  EXPECT_EQ(state_->Results[0].Link, "");
  EXPECT_EQ(state_->Results[0].Year, "");
  EXPECT_EQ(state_->Results[0].Length, 0);
  EXPECT_TRUE(state_->Results[0].Tracks.empty());
  EXPECT_EQ(form.StatusText(0), "Found : 1 Discs");
  ExpectRecordRequests({"/freedb/rock/940c700b"});
  // The disc view is not touched.
  EXPECT_EQ(state_->CurrentDisc.Title, "");
  // A null override cursor means the hourglass set for the read has been taken down again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DiscIdTest, TypingStartsInTheIdFieldAndEnterThereIsLoad) {
  site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
  TForm1& form = Start(site_.Base());
  // Keyboard focus needs a shown, active window; without it QApplication::focusWidget() below
  // could be null.
  ShowActive();
  // Two openings, because the kept dialog must move the focus back to the ID field and let typing
  // replace the old text, which a first opening cannot show.
  for (int opening = 1; opening <= 2; ++opening) {
    WithModal<TForm5>([&] { form.LoadSpecificRecord1->trigger(); },
                      [&](TForm5* dialog) {
                        EXPECT_EQ(dialog->focusWidget(), dialog->Edit1) << "opening " << opening;
                        dialog->ComboBox1->setCurrentIndex(Item("rock"));
                        // The second time, the ID typed before is replaced by what is typed now.
                        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("940c700b"));
                        EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("940c700b"));
                        QTest::keyClick(dialog->Edit1, Qt::Key_Return);
                        EXPECT_TRUE(WaitFor([&] { return !dialog->Loading(); }, 20000));
                        EXPECT_FALSE(dialog->isVisible());
                      });
    EXPECT_EQ(Captions(form.ListView1), std::vector<std::string>{"Rammstein+Sixtynine / (black) Mutter"});
    // Empties the list so that the second round cannot pass on the rows of the first.
    form.ClearResults();
  }
}

TEST_F(DiscIdTest, UpperCaseIdIsAskedForAndKeptAsTyped) {
  // The site finds records by the exact text of the path, so a request changed to lower case would
  // get a 404 and the list would stay empty.
  site_.SetRecord("rock", "940C700B", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
  Start(site_.Base());
  Load(Item("rock"), "940C700B");
  ExpectRecordRequests({"/freedb/rock/940C700B"});
  ASSERT_EQ(state_->Results.size(), 1u);
  EXPECT_EQ(state_->Results[0].DiscID, "940C700B");
  EXPECT_EQ(form_->StatusText(0), "Found : 1 Discs");
}

// The rock record is set first but misc must be listed first: the order comes from the category
// list, where misc is seventh and rock tenth. All eleven categories are requested, the nine that
// answer 404 included.
TEST_F(DiscIdTest, ScanAllReadsEveryCategoryInListOrder) {
  site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
  site_.SetRecord("misc", "940c700b", FakeSite::TestRecord("alrs_7908090a"));
  TForm1& form = Start(site_.Base());
  Load(0, "940c700b");

  EXPECT_TRUE(boxes_.Calls().empty());  // nine categories without the record: no message
  EXPECT_EQ(Captions(form.ListView1), (std::vector<std::string>{"Gladys Knight & The Pips / All The Greatest Hits",
                                                                "Rammstein+Sixtynine / (black) Mutter"}));
  ASSERT_EQ(state_->Results.size(), 2u);
  EXPECT_EQ(state_->Results[0].Category, "misc");
  EXPECT_EQ(state_->Results[1].Category, "rock");
  EXPECT_EQ(ResultIndexAt(form.ListView1, 1), 1);
  EXPECT_EQ(form.StatusText(0), "Found : 2 Discs");
  std::vector<std::string> expected;
  for (const std::string& category : kCategories) expected.push_back("/freedb/" + category + "/940c700b");
  ExpectRecordRequests(expected);
}

// The title carries over from one category to the next within a scan. Blues has none and nothing
// came before it, so its caption is empty; misc brings its own; rock, again without one, shows the
// title from misc.
TEST_F(DiscIdTest, ScanAllRecordWithoutTitleTakesTheTitleFoundBefore) {
  const std::string untitled = "# xmcd\r\n# Disc length: 100 seconds\r\nDISCID=940c700b\r\nDYEAR=1999\r\n";
  site_.SetRecord("blues", "940c700b", untitled);
  site_.SetRecord("misc", "940c700b", FakeSite::TestRecord("alrs_7908090a"));
  site_.SetRecord("rock", "940c700b", untitled);
  TForm1& form = Start(site_.Base());
  Load(0, "940c700b");
  EXPECT_EQ(Captions(form.ListView1), (std::vector<std::string>{"", "Gladys Knight & The Pips / All The Greatest Hits",
                                                                "Gladys Knight & The Pips / All The Greatest Hits"}));
}

TEST_F(DiscIdTest, InvalidIdsAreRefusedAndChangeNothing) {
  Start(site_.Base());
  EarlierResults();
  // In turn: seven characters, a space in the middle, a letter that is no hex digit, nothing at
  // all, and eight characters of which the first is a space.
  for (const std::string id : {"940c700", "940c 00b", "940c700g", "", " 940c700"}) {
    SCOPED_TRACE("id '" + id + "'");
    // The boxes add up over the loop, so each round counts from the number before it.
    const size_t boxes_before = boxes_.Calls().size();
    Load(Item("rock"), id, [&](TForm5* dialog) {
      // The box, and the dialog stays open with the text as typed.
      ASSERT_EQ(boxes_.Calls().size(), boxes_before + 1);
      EXPECT_EQ(boxes_.Calls().back().kind, "error");
      EXPECT_EQ(boxes_.Calls().back().message, "Disc ID is not valid!");
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->Edit1->text().toStdString(), id);
    });
    // Checked after every ID, so a change is reported under the ID that caused it.
    ExpectEarlierResults();
  }
  EXPECT_TRUE(RecordRequests().empty());
}

// With no site to answer, a scan still ends as a finished search: the dialog closes without a box,
// and the earlier results give way to an empty list.
TEST_F(DiscIdTest, ScanAllOfflineFindsNothingAndSaysSo) {
  int closed_port = 0;
  {
    // Started and destroyed only to get a port on which nothing listens any more, so connections
    // are refused rather than left waiting.
    FakeSite gone;
    // The last colon is the one before the port; the first belongs to "http:".
    closed_port = std::stoi(gone.Base().substr(gone.Base().rfind(':') + 1));
  }
  TForm1& form = Start("http://127.0.0.1:" + std::to_string(closed_port));
  EarlierResults();
  Load(0, "940c700b", [](TForm5* dialog) { EXPECT_FALSE(dialog->isVisible()); });
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(state_->Results.empty());
  EXPECT_EQ(RowCount(form.ListView1), 0);
  EXPECT_EQ(form.StatusText(0), "Found : 0 Discs");
}

// A scan is all or nothing. Misc has already been read without trouble when rock fails, yet its
// disc must not show up: the earlier results stay, and the dialog remains open after the error
// box.
TEST_F(DiscIdTest, RecordThatFailsToConvertLeavesEverythingAsItWas) {
  site_.SetRecord("misc", "940c700b", FakeSite::TestRecord("alrs_7908090a"));
  site_.SetRecord("rock", "940c700b", kBrokenOffsets);
  Start(site_.Base());
  EarlierResults();
  Load(0, "940c700b", [&](TForm5* dialog) {
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].kind, "error");
    // The box must quote the offset that could not be read, here the "abc" of the broken record.
    EXPECT_NE(boxes_.Calls()[0].message.find("abc"), std::string::npos) << boxes_.Calls()[0].message;
    EXPECT_TRUE(dialog->isVisible());
    // The hourglass has to go on the failing path as well, while the dialog is still up.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  });
  ExpectEarlierResults();
  // The scan stopped at the broken record.
  std::vector<std::string> expected;
  // Items 1 to 10, blues to rock. Soundtrack, item 11, comes after the broken record and must not
  // be requested.
  for (int item = 1; item <= Item("rock"); ++item) expected.push_back("/freedb/" + kCategories[item - 1] + "/940c700b");
  ExpectRecordRequests(expected);
}

TEST_F(DiscIdTest, LocalDatabaseIsSearchedTheSameWay) {
  // The index titles differ from the titles inside the records, so the captions below show that
  // the record text is what gets read.
  WriteLocalDatabase(Path("db"),
                     {{"misc", "940c700b", "index title", FakeSite::TestRecord("alrs_7908090a")},
                      {"rock", "940c700b", "index title", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein")},
                      {"rock", "7908090a", "index title", FakeSite::TestRecord("alrs_7908090a")}});
  WriteSettings("[Local]\r\nUseLocal=1\r\nPath=" + Path("db") + "\r\n");
  // The site's address is given even though the database is in use; the empty request list at the
  // end then proves that the lookup stayed local.
  TForm1& form = Start(site_.Base());
  ASSERT_TRUE(state_->UseLocal);

  Load(0, "940C700B");  // the lookup ignores letter case; the entries keep the ID as typed
  EXPECT_EQ(Captions(form.ListView1), (std::vector<std::string>{"Gladys Knight & The Pips / All The Greatest Hits",
                                                                "Rammstein+Sixtynine / (black) Mutter"}));
  ASSERT_EQ(state_->Results.size(), 2u);
  EXPECT_EQ(state_->Results[0].DiscID, "940C700B");
  EXPECT_EQ(form.StatusText(0), "Found : 2 Discs");

  // This ID is filed under rock only, so a search limited to misc finds nothing, and says so in
  // the status text without a box.
  Load(Item("misc"), "7908090a");
  EXPECT_EQ(form.StatusText(0), "Found : 0 Discs");
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(RecordRequests().empty());
}

// Counts the paints of the widget it watches, and those without the hourglass up.
class PaintCounter : public QObject {
 public:
  // Sees each event before the widget does. Returning false passes it on, so the watched widget
  // still paints.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const QCursor* cursor = QApplication::overrideCursor();
      // Counted before paints goes up, so a reader waiting for paints to change finds this count
      // already settled for that paint.
      if (cursor == nullptr || cursor->shape() != Qt::WaitCursor) ++without_hourglass;
      ++paints;
    }
    return false;
  }

  // Atomic because the filter writes them on the window's thread while the record source reads
  // paints from the thread that does the reading.
  std::atomic<int> paints{0};
  std::atomic<int> without_hourglass{0};
};

// Gives every record only once the watched widget has painted since the read began, or after
// five seconds, noting that it had to give up.
class PaintWatchingSource : public RecordSource {
 public:
  // Holds on to both without owning them, so the widget and the counter must outlive the source.
  PaintWatchingSource(QWidget* watched, PaintCounter& counter) : watched_(watched), counter_(counter) {}

  bool ReadRecord(const std::string&, const std::string&, bool, std::vector<std::string>* lines) override {
    // Taken before the repaint is asked for, so only a paint that follows can end the wait.
    const int before = counter_.paints;
    // A widget may be updated only on its own thread, so the request is queued there. It can run
    // only if that thread's event loop is free; a read that blocked the window would never see its
    // paint.
    QMetaObject::invokeMethod(
        watched_, [watched = watched_] { watched->update(); }, Qt::QueuedConnection);
    // At most 500 rounds of 10 ms, which is the five seconds.
    for (int i = 0; i < 500 && counter_.paints == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (counter_.paints == before) gave_up = true;
    *lines = {"DISCID=00000001", "DTITLE=Painted / Meanwhile"};
    // Succeeds even after giving up, so the search ends normally and the test fails on gave_up
    // instead of hanging.
    return true;
  }

  std::atomic<bool> gave_up{false};

 private:
  QWidget* watched_;
  PaintCounter& counter_;
};

TEST_F(DiscIdTest, WindowKeepsPaintingWithTheHourglassWhileRecordsAreRead) {
  TForm1& form = Start(site_.Base());
  ShowActive();
  // Lets the paints from showing the window pass before the counter is attached; they come without
  // the hourglass and would be counted against the test.
  QCoreApplication::processEvents();
  PaintCounter counter;
  PaintWatchingSource source(form.Panel1, counter);
  form.Panel1->installEventFilter(&counter);

  // Built directly rather than from the menu, because that is how the test's own source gets in.
  // It is declared after the source and so destroyed before it.
  TForm5 dialog(form, &source);
  dialog.ComboBox1->setCurrentIndex(Item("misc"));
  dialog.Edit1->setText(QStringLiteral("7908090a"));
  // Returns while the record is still being read, which the next check relies on; the wait after
  // it keeps the window's events going.
  dialog.Button1Click();
  EXPECT_TRUE(dialog.Loading());
  ASSERT_TRUE(WaitFor([&] { return !dialog.Loading(); }, 20000));
  // Taken off as soon as the read is over, since later paints rightly have no hourglass.
  form.Panel1->removeEventFilter(&counter);

  EXPECT_FALSE(source.gave_up) << "the main window did not paint while a record was read";
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(counter.without_hourglass, 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // No menu handler runs here to move the results into the state, so they are taken from the
  // dialog itself. One category was chosen, hence one record.
  const TArrayFreeDBrecord found = dialog.TakeFound();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Title, "Painted / Meanwhile");
}

// Esc must do three things: end a read that is waiting on the network, close the dialog with its
// own status text, and leave the form's client fit for the next request.
TEST_F(DiscIdTest, ScanningSaysWhichCategoryAndEscStopsItAgainstASilentSite) {
  SilentListener silent;
  TForm1& form = Start(silent.Base());
  WithModal<TForm5>([&] { form.LoadSpecificRecord1->trigger(); },
                    [&](TForm5* dialog) {
                      dialog->ComboBox1->setCurrentIndex(0);  // -- SCAN ALL --
                      QTest::keyClicks(dialog->Edit1, QStringLiteral("940c700b"));
                      dialog->Button1->click();
                      // Waiting for this text makes sure the first of the eleven categories is
                      // being read before Esc is pressed.
                      ASSERT_TRUE(WaitFor([&] { return form.StatusText(0) == "Reading blues (1 of 11) ..."; }));
                      // The site never answers; Esc ends the read in hand instead of its 30 s stall limit.
                      QTest::keyClick(dialog, Qt::Key_Escape);
                      // Five seconds is well short of the stall limit, so a read that merely ran
                      // into its timeout would fail here.
                      EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); }, 5000));
                      EXPECT_FALSE(dialog->Loading());
                    });
  EXPECT_EQ(form.StatusText(0), "Search by Disc ID stopped.");
  EXPECT_TRUE(boxes_.Calls().empty());
  // The window's client reads again afterwards.
  EXPECT_FALSE(form.IdHTTP1.Aborted());
}

}  // namespace
}  // namespace melvaro::testing
