// The result list and the disc view: double-click, the disc fields, sorting, duplicates,
// selection and the FreeDB pages.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/qt_text.h"
#include "local_database.h"
#include "support/fake_site.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

// Row numbers in these tests are positions in the disc list set up here, as long as nothing has
// been sorted: 0 Rammstein, 1 Gladys Knight, 2 the UTF-8 title, 3 the Latin-1 title. Changing the
// order of the list changes what the tests click on.
class ResultsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The titles are raw page bytes: one holds an HTML entity, one is valid UTF-8, and one has the
    // lone byte F6, which is not valid UTF-8.
    site_.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"},
                    {"misc", "7908090a", "Gladys Knight &amp; The Pips / All The Greatest Hits"},
                    {"misc", "12340000", "A\xc3\xafi / A\xc3\xafi"},
                    {"blues", "0badc0de", "Mot\xf6rhead / Latin-1 Title"}});
    // The blues disc gets no record on purpose. Tests that need a failing fetch use it as it is,
    // others give it a record of their own before the search.
    site_.SetRecord("rock", "940c700b", FakeSite::TestRecord("joske_gnudb_940c700b_rammstein"));
    site_.SetRecord("misc", "7908090a", FakeSite::TestRecord("alrs_7908090a"));
    site_.SetRecord("misc", "12340000", FakeSite::TestRecord("libcddb_synthetic_12340000_utf8"));
  }

  // The search sends exactly one request to the site, which tests counting requests rely on.
  // Anything that changes the site's discs has to come before this call.
  TForm1& StartWithResults() {
    TForm1& form = Start(site_.Base());
    // Focus and keyboard tests need a shown, active window, so this comes before the search.
    ShowActive();
    SearchFor("anything");
    return form;
  }

  // Mouse events of an item view go to its viewport, and the row's rectangle is used in the
  // viewport's coordinates. The single click comes first, as it does with a real mouse, so the row
  // is selected when the double-click arrives.
  void DoubleClickRow(TForm1& form, int row) {
    const QRect rect = RowRect(form.ListView1, row);
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }

  FakeSite site_;
};

TEST_F(ResultsTest, DoubleClickShowsTheDiscAndFillsItsRow) {
  TForm1& form = StartWithResults();
  DoubleClickRow(form, 0);
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc :  Rammstein+Sixtynine / (black) Mutter"));
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("940c700b"));
  EXPECT_EQ(form.Label2->text(), QStringLiteral("Category :  rock"));
  // The disc length is 3186 seconds: 53 * 60 = 3180, and 6 remain.
  EXPECT_EQ(form.Label5->text(), QStringLiteral("Length :  53:06"));
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Year : 2002"));
  EXPECT_EQ(form.GroupBox2->title(), QStringLiteral("Tracks : 11"));
  ASSERT_EQ(form.ListView2->topLevelItemCount(), 11);
  EXPECT_EQ(TForm1::CellBytes(form.ListView2->topLevelItem(0), 0), "01. Mein Herz Brennt (Nun Liebe Kinder Mix)");
  // Times are minutes, seconds and frames, with 75 frames to a second: 24925 frames are 332 full
  // seconds (24900 frames) and 25 frames, so 05:32:25.
  EXPECT_EQ(TForm1::CellBytes(form.ListView2->topLevelItem(0), 1), "05:32:25");  // 25075 - 150 frames
  EXPECT_EQ(TForm1::CellBytes(form.ListView2->topLevelItem(10), 0), "11. Nebel (Eng Umschlungen Mix)");
  // The last track runs to the end of the disc: 3186 * 75 - 215174 frames.
  EXPECT_EQ(TForm1::CellBytes(form.ListView2->topLevelItem(10), 1), "05:17:01");
  EXPECT_EQ(Cell(form.ListView1, 0, 1), "53:06");
  EXPECT_EQ(Cell(form.ListView1, 0, 2), "2002");
  // Only the row that was opened gets its length and year. The others stay empty until their own
  // record is read.
  EXPECT_EQ(Cell(form.ListView1, 1, 1), "");
  EXPECT_EQ(state_->CurrentDisc.DiscID, "940c700b");
  EXPECT_FALSE(state_->CurrentDiscLines.empty());
  // The results entry itself is untouched.
  EXPECT_TRUE(state_->Results[0].Tracks.empty());

  // A new search leaves the shown disc in place.
  SearchFor("again");
  // The result list and the disc view have separate state: a search replaces the rows, while
  // CurrentDisc and the fields showing it stay until another disc has been read.
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("940c700b"));
  EXPECT_EQ(form.ListView2->topLevelItemCount(), 11);
  EXPECT_EQ(state_->CurrentDisc.Title, "Rammstein+Sixtynine / (black) Mutter");
}

TEST_F(ResultsTest, RecordTextsShowAsUtf8OrLatin1) {
  TForm1& form = StartWithResults();
  // Text that is valid UTF-8 is shown as such. In row 3 the byte F6 is followed by a plain "r",
  // which no UTF-8 sequence allows, so the whole text is read as Latin-1.
  EXPECT_EQ(DisplayText(form.ListView1, 2, 0), QString::fromUtf8("A\xc3\xafi / A\xc3\xafi"));
  EXPECT_EQ(DisplayText(form.ListView1, 3, 0), QString::fromUtf8("Mot\xc3\xb6rhead / Latin-1 Title"));
  // The bytes stay as the page held them.
  EXPECT_EQ(Cell(form.ListView1, 3, 0), "Mot\xf6rhead / Latin-1 Title");
  DoubleClickRow(form, 2);
  EXPECT_EQ(form.GroupBox1->title(), QString::fromUtf8("Disc :  A\xc3\xafi / A\xc3\xafi"));
  EXPECT_EQ(form.ListView2->topLevelItem(0)->text(0), QString::fromUtf8("01. A\xc3\xafi"));
  // "&" in a title is shown as it is.
  DoubleClickRow(form, 1);
  // A group box title takes a single ampersand as the mark of a shortcut key and hides it, so the
  // window has to double it to make one visible.
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc :  Gladys Knight && The Pips / All The Greatest Hits"));
}

TEST_F(ResultsTest, DoubleClickWithoutSelectionDoesNothing) {
  TForm1& form = StartWithResults();
  form.ListView1->clearSelection();
  // The handler is called directly because a real click would select the row under the mouse and
  // so undo the empty selection.
  form.ListView1Click();
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc Info"));
  // The one request is the search itself, so no record was asked for.
  EXPECT_EQ(site_.Targets().size(), 1u);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(ResultsTest, WithSeveralRowsSelectedTheFirstInListOrderIsShown) {
  TForm1& form = StartWithResults();
  // The rows are selected in the order 2, 1, 3, so taking the first one selected would give row 2
  // and taking the lowest one gives row 1. The disc ID below tells the two apart.
  SelectRow(form.ListView1, 2);
  SelectRow(form.ListView1, 1);
  SelectRow(form.ListView1, 3);
  form.ListView1Click();
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("7908090a"));
  EXPECT_EQ(form.Label5->text(), QStringLiteral("Length :  34:19"));
  // This disc has no year to show, and the label then keeps its caption with nothing after it.
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Year : "));
  EXPECT_EQ(Cell(form.ListView1, 1, 1), "34:19");
  EXPECT_EQ(Cell(form.ListView1, 2, 1), "");
  EXPECT_EQ(Cell(form.ListView1, 3, 1), "");
}

TEST_F(ResultsTest, AnUnreadableDiscLeavesTheViewAsItWas) {
  TForm1& form = StartWithResults();
  // A good disc is shown first, so that there is something in the view that the failing one could
  // wrongly clear.
  DoubleClickRow(form, 0);
  // No record page for the Latin-1 disc: the fetch fails with the site's 404.
  DoubleClickRow(form, 3);
  const auto calls = boxes_.Calls();
  // A failed fetch brings two boxes in a fixed order: the connection error naming the host, then
  // the general message about the disc.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, ConnectionErrorMessage("127.0.0.1"));
  EXPECT_EQ(calls[1].kind, "error");
  EXPECT_EQ(calls[1].message, "Unable to get Disc Info!");
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("940c700b"));
  EXPECT_EQ(form.ListView2->topLevelItemCount(), 11);
  EXPECT_EQ(state_->CurrentDisc.DiscID, "940c700b");
  EXPECT_EQ(Cell(form.ListView1, 3, 1), "");
  // No override cursor may be left over on the error path, or the whole application would keep it
  // after the boxes are closed.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ResultsTest, AConversionErrorShowsItsOwnText) {
  // The record arrives without trouble, but its second offset is "abc". The failure is therefore
  // in converting the text, not in fetching it, and brings one box instead of two.
  site_.SetRecord("blues", "0badc0de",
                  "# Track frame offsets:\n#\t150\n#\tabc\n# Disc length: 100 seconds\n"
                  "DISCID=0badc0de\nDTITLE=Bad / Offsets\nTTITLE0=One\nTTITLE1=Two\n");
  TForm1& form = StartWithResults();
  DoubleClickRow(form, 3);
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  // The exact wording is left open. It only has to be some text other than the general message, so
  // that the user learns what is wrong with the record.
  EXPECT_NE(calls[0].message, "Unable to get Disc Info!");
  EXPECT_FALSE(calls[0].message.empty());
  // No disc was shown before, so the title still has its starting text.
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Disc Info"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ResultsTest, ADiscWithoutTracks) {
  // With neither offsets nor track titles the record still counts as readable: the list is empty,
  // and the length comes from the header alone, 65 seconds being 01:05.
  site_.SetRecord("blues", "0badc0de", "# Disc length: 65 seconds\nDISCID=0badc0de\nDTITLE=No / Tracks\nDYEAR=1999\n");
  TForm1& form = StartWithResults();
  DoubleClickRow(form, 3);
  EXPECT_EQ(form.ListView2->topLevelItemCount(), 0);
  EXPECT_EQ(form.GroupBox2->title(), QStringLiteral("Tracks : 0"));
  EXPECT_EQ(form.Label5->text(), QStringLiteral("Length :  01:05"));
}

TEST_F(ResultsTest, ColumnsSortAsTextAndShareOneSortColumn) {
  TForm1& form = StartWithResults();
  // Text order differs from the order by duration here: "100:00" comes before "45:00" because "1"
  // is less than "4", and the empty cell comes first.
  const char* lengths[] = {"05:30", "", "45:00", "100:00"};
  for (int row = 0; row < 4; ++row) form.SetResultCell(row, 1, lengths[row]);
  SelectRow(form.ListView1, 2);
  // Emitting the header's signal stands for a click on the column, without having to work out
  // where its section lies.
  form.ListView1->header()->sectionClicked(1);
  EXPECT_EQ(Captions(form.ListView1, 1), (std::vector<std::string>{"", "05:30", "100:00", "45:00"}));
  EXPECT_EQ(state_->SortColumn, 1);
  // Rows keep their selection and their disc.
  EXPECT_TRUE(RowSelected(form.ListView1, 3));
  // Sorting moves rows only, never the entries of Results. ResultIndexAt leads from a row to its
  // entry, so row 3 still finds the disc that was loaded at index 2.
  EXPECT_EQ(state_->Results[static_cast<size_t>(ResultIndexAt(form.ListView1, 3))].DiscID, "12340000");
  // A cell filled later moves its row only at the next sort, a click on the same column too.
  form.SetResultCell(0, 1, "99:00");
  // SetResultCell counts rows as they stand now: row 0 is the one with the empty length that the
  // sort put on top, not the first entry of Results.
  EXPECT_EQ(Captions(form.ListView1, 1), (std::vector<std::string>{"99:00", "05:30", "100:00", "45:00"}));
  form.ListView1->header()->sectionClicked(1);
  EXPECT_EQ(Captions(form.ListView1, 1), (std::vector<std::string>{"05:30", "100:00", "45:00", "99:00"}));
  EXPECT_TRUE(RowSelected(form.ListView1, 2));

  // Titles ignore the case of ASCII letters only.
  form.ListView1->header()->sectionClicked(0);
  const std::vector<std::string> by_title = {"A\xc3\xafi / A\xc3\xafi",
                                             "Gladys Knight &amp; The Pips / All The Greatest Hits",
                                             "Mot\xf6rhead / Latin-1 Title", "Rammstein+Sixtynine / (black) Mutter"};
  EXPECT_EQ(Captions(form.ListView1), by_title);
  // Rows whose cells are equal keep their order: every Year is still empty.
  form.ListView1->header()->sectionClicked(2);
  // The sort has to be stable for this: with equal cells throughout, the order left by the title
  // sort must come through unchanged.
  EXPECT_EQ(Captions(form.ListView1), by_title);
  EXPECT_EQ(state_->SortColumn, 2);

  // The track list: shuffled by its times, its Title column puts the tracks back in order.
  form.ListView1->clearSelection();
  // By title the Rammstein disc is now the last row. It has the 11 tracks needed below.
  SelectRow(form.ListView1, 3);
  form.ListView1Click();
  form.ListView2->header()->sectionClicked(1);
  EXPECT_EQ(state_->SortColumn, 1);
  // The other list is sorted in between to move SortColumn to 2, so the 1 after the next click
  // must come from the track list. Both lists write the same field.
  form.ListView1->header()->sectionClicked(2);
  form.ListView2->header()->sectionClicked(1);
  EXPECT_EQ(state_->SortColumn, 1);
  EXPECT_NE(TForm1::CellBytes(form.ListView2->topLevelItem(0), 0).substr(0, 3), "01.");
  form.ListView2->header()->sectionClicked(0);
  for (int row = 0; row < 11; ++row) {
    // Track numbers have two digits, so text order is also track order: row 8 is "09." and row 9
    // is "10.".
    const std::string number = (row < 9 ? "0" : "") + std::to_string(row + 1) + ".";
    EXPECT_EQ(TForm1::CellBytes(form.ListView2->topLevelItem(row), 0).substr(0, 3), number);
  }
}

TEST_F(ResultsTest, ClearDuplicatesKeepsTheLastOfEachTitle) {
  // The first two titles differ only in case and count as duplicates. The third starts alike but
  // is another title.
  site_.SetDiscs({{"rock", "00000001", "abba / gold"},
                  {"rock", "00000002", "ABBA / Gold"},
                  {"rock", "00000003", "Abba / Arrival"}});
  TForm1& form = StartWithResults();
  form.ClearDuplicates2->trigger();
  // The rows end up sorted by title, which brings equal titles next to each other. Of the two Gold
  // discs the later one stays, with its own spelling.
  EXPECT_EQ(Captions(form.ListView1), (std::vector<std::string>{"Abba / Arrival", "ABBA / Gold"}));
  EXPECT_EQ(form.StatusText(0), "Found : 2 Discs (without Duplicates)");
  EXPECT_EQ(state_->SortColumn, 0);
  // Removing duplicates takes away rows but no entries of Results, so the remaining rows must keep
  // pointing at the right index: row 1 is still entry 1.
  EXPECT_EQ(state_->Results.size(), 3u);
  EXPECT_EQ(ResultIndexAt(form.ListView1, 1), 1);

  // A single row has nothing to be compared with, yet the status text must still say that
  // duplicates were removed.
  site_.SetDiscs({{"rock", "00000001", "Solo / One"}});
  SearchFor("solo");
  form.ClearDuplicates1->trigger();
  EXPECT_EQ(RowCount(form.ListView1), 1);
  EXPECT_EQ(form.StatusText(0), "Found : 1 Discs (without Duplicates)");
}

TEST_F(ResultsTest, SelectAllAndNone) {
  TForm1& form = StartWithResults();
  form.Button1->setFocus();
  // The key goes to a button, not to the list, so F5 has to work for the whole window and move the
  // focus to the list itself.
  QTest::keyClick(form.Button1, Qt::Key_F5);
  EXPECT_EQ(SelectedRowCount(form.ListView1), 4);
  EXPECT_EQ(QApplication::focusWidget(), form.ListView1);
  form.SelectNone1->trigger();
  EXPECT_TRUE((SelectedRowCount(form.ListView1) == 0));
  EXPECT_EQ(QApplication::focusWidget(), form.ListView1);
}

TEST_F(ResultsTest, GoToOpensTheSearchPageOnlyForTypedWords) {
  TForm1& form = StartWithResults();
  // Blanks alone count as no words. Both ways in, the picture and the menu item, must then open
  // nothing.
  form.Edit1->setText(QStringLiteral("   "));
  QTest::mouseClick(form.Image1, Qt::LeftButton);
  form.GotoFreedb1->trigger();
  EXPECT_TRUE(shell_.opened.empty());
  form.Edit1->setText(QStringLiteral("pink floyd wall"));
  QTest::mouseClick(form.Image1, Qt::LeftButton);
  ASSERT_EQ(shell_.opened.size(), 1u);
  // Each blank between words becomes a plus sign, and the remaining parameters are fixed. The
  // address starts with the base the window was started with.
  EXPECT_EQ(shell_.opened[0], site_.Base() +
                                  "/freedb_search.php?words=pink+floyd+wall&allfields=NO&fields=artist"
                                  "&fields=title&allcats=YES&grouping=none");
}

TEST_F(ResultsTest, FreedbPageOpensTheShownDiscsLink) {
  TForm1& form = StartWithResults();
  // Before a disc is shown there is no link, so the button must stay without effect. Afterwards
  // the link is built from the disc's category and ID.
  form.Button2->click();
  EXPECT_TRUE(shell_.opened.empty());
  DoubleClickRow(form, 0);
  form.Button2->click();
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0], site_.Base() + "/freedb_search_fmt.php?cat=rock&id=940c700b");
}

// This uses the plain window fixture because no site takes part: both the search and the record
// come from the database folder.
TEST_F(WindowTest, LocalDiscsAreReadFromTheDatabaseAndHaveNoPage) {
  WriteLocalDatabase(Path("db"), {{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter",
                                   FakeSite::TestRecord("joske_gnudb_940c700b_rammstein")}});
  // The settings have to be in the file before Start, so that the window comes up with the local
  // database switched on.
  WriteSettings("[Local]\r\nUseLocal=1\r\nPath=" + Path("db") + "\r\n");
  TForm1& form = Start();
  SearchFor("rammstein");
  ASSERT_EQ(RowCount(form.ListView1), 1);
  SelectRow(form.ListView1, 0);
  form.ListView1Click();
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(form.GroupBox2->title(), QStringLiteral("Tracks : 11"));
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Year : 2002"));
  // The same disc from the site would open its page here. A disc from the local database has no
  // address, so the click opens nothing.
  form.Button2->click();
  EXPECT_TRUE(shell_.opened.empty());
}

}  // namespace
}  // namespace melvaro::testing
