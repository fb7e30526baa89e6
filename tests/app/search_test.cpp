// The search command online and in the local index: the job, its completion, the over-1000
// question, the summary texts, the keys, and closing the window during a search.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include "core/ini_file.h"
#include "local_database.h"
#include "support/fake_site.h"
#include "ui/search_summary.h"
#include "web/http_client.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using SearchTest = WindowTest;
using ::testing::MatchesRegex;

// Ids count up from 10000000 in hex, so no two discs share one: disc 0 is 10000000, disc 1000 is
// 100003e8. The number in the title keeps the rows apart as well.
std::vector<FakeSite::Disc> ManyDiscs(int count) {
  std::vector<FakeSite::Disc> discs;
  for (int i = 0; i < count; ++i) {
    // Eight hex digits and the closing NUL fill the nine bytes exactly.
    char id[9];
    std::snprintf(id, sizeof id, "%08x", 0x10000000 + i);
    discs.push_back({"rock", id, "Band " + std::to_string(i) + " / Album"});
  }
  return discs;
}

// The three discs are in no alphabetical order and two of them contain neither search word. The
// expected list therefore shows that the window takes the page as it comes, without sorting or
// filtering it again.
TEST_F(SearchTest, OnlineSearchListsTheDiscsInPageOrder) {
  FakeSite site;
  site.SetDiscs({{"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter"},
                 {"misc", "7908090a", "Gladys Knight &amp; The Pips / All The Greatest Hits"},
                 {"jazz", "0a0b0c0d", "Motorhead / Ace"}});
  TForm1& form = Start(site.Base());
  // This box adds "&fields=track" to the search URL checked below.
  form.CheckBox2->setChecked(true);
  SearchFor("rammstein  mutter");

  // The "&amp;" is expected unchanged: online titles are shown as the page writes them, with no
  // decoding of entities.
  EXPECT_EQ(Captions(form.ListView1),
            (std::vector<std::string>{"Rammstein+Sixtynine / (black) Mutter",
                                      "Gladys Knight &amp; The Pips / All The Greatest Hits", "Motorhead / Ace"}));
  // The assertion stops the test here on a wrong count, because the next lines index into Results.
  ASSERT_EQ(state_->Results.size(), 3u);
  EXPECT_EQ(state_->Results[0].Link, site.Base() + "/freedb_search_fmt.php?cat=rock&id=940c700b");
  for (int row = 0; row < 3; ++row) {
    // Without sorting, row and result index are the same number; the local search test below
    // covers the case where they may differ.
    EXPECT_EQ(ResultIndexAt(form.ListView1, row), row);
    EXPECT_EQ(Cell(form.ListView1, row, 1), "");
  }
  // The query went out as the search URL shows it.
  const auto targets = site.Targets();
  ASSERT_FALSE(targets.empty());
  // The two blanks typed between the words come out as two plus signs, so the text is not trimmed
  // down to single blanks on its way into the URL.
  EXPECT_EQ(targets[0],
            "/freedb_search.php?words=rammstein++mutter&allfields=NO&fields=artist&fields=title"
            "&fields=track&allcats=YES&grouping=none");
  // The fraction is optional in the pattern, so a time in whole seconds matches too.
  EXPECT_THAT(form.StatusText(0), MatchesRegex(R"(Found : 3 Discs in [0-9]+(\.[0-9]{1,3})? seconds)"));
  EXPECT_TRUE(form.Panel1->isEnabled());
  EXPECT_TRUE(boxes_.Calls().empty());
}

// Unlike the other patterns, this one insists on a fraction, since without a comma in the text the
// test would show nothing about the separator. The delayed answer keeps the time from being close
// to zero.
TEST_F(SearchTest, SecondsUseTheDecimalSeparator) {
  FakeSite site;
  site.SetDiscs(ManyDiscs(7));
  site.SetSearchDelay(1100);
  TForm1& form = Start(site.Base());
  form.SetDecimalSeparator(',');
  SearchFor("band");
  EXPECT_THAT(form.StatusText(0), MatchesRegex(R"(Found : 7 Discs in [0-9]+,[0-9]{1,3} seconds)"));
}

TEST_F(SearchTest, AFailedFetchShowsTheConnectionErrorAndAborts) {
  int closed_port = 0;
  {
    FakeSite gone;  // a port nobody listens on once the site is gone
    closed_port = std::stoi(gone.Base().substr(gone.Base().rfind(':') + 1));
  }
  TForm1& form = Start("http://127.0.0.1:" + std::to_string(closed_port));
  SearchFor("anything");
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  // The message is built from the host alone; the port is not part of it.
  EXPECT_EQ(calls[0].message, ConnectionErrorMessage("127.0.0.1"));
  EXPECT_EQ(form.StatusText(0), "Search Aborted!");
  EXPECT_TRUE(form.Panel1->isEnabled());
  EXPECT_EQ(RowCount(form.ListView1), 0);
}

// Checks both sides of the limit: 1000 discs are listed without a question, 1001 bring it up.
TEST_F(SearchTest, OverAThousandResultsAsksFirst) {
  FakeSite site;
  TForm1& form = Start(site.Base());

  site.SetDiscs(ManyDiscs(1000));
  SearchFor("band");
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(RowCount(form.ListView1), 1000);

  site.SetDiscs(ManyDiscs(1001));
  // The answer must be set before the search, because the question comes up while SearchFor is
  // still running.
  boxes_.Answer(false);
  SearchFor("band");
  auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "yesno");
  EXPECT_EQ(calls[0].message, "Over 1000 Results! Continue?");
  EXPECT_EQ(form.StatusText(0), "Search Aborted!");
  // After a No the list is empty although Results holds all 1001 discs: the question comes after
  // the page has been read and before the rows are made. Code that uses Results must not take its
  // size for the number of rows.
  EXPECT_EQ(RowCount(form.ListView1), 0);
  EXPECT_EQ(state_->Results.size(), 1001u);
  EXPECT_TRUE(form.Panel1->isEnabled());
  EXPECT_FALSE(form.JobRunning());

  // The window is usable at once: a new search asks again and lists everything on Yes.
  boxes_.Answer(true);
  SearchFor("band");
  // The recorded calls add up over the test, so two means one further question since the No.
  EXPECT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(RowCount(form.ListView1), 1001);
  // rfind with position 0 can match just at the start, so this tests the beginning of the text and
  // leaves the measured time open.
  EXPECT_EQ(form.StatusText(0).rfind("Found : 1001 Discs in ", 0), 0u);

  // With the warning off there is no question, whatever the count.
  state_->Over1000Warning = false;
  SearchFor("band");
  EXPECT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(RowCount(form.ListView1), 1001);
}

// Fixture for searches in a local database. SetUp writes the discs and a settings file that turns
// local mode on, so a plain Start() in a test comes up searching locally. Three of the named discs
// contain "mutter"; the numbered ones are there to raise the count.
class LocalSearchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::vector<LocalDisc> discs = {
        {"rock", "940c700b", "Rammstein+Sixtynine / (black) Mutter",
         FakeSite::TestRecord("joske_gnudb_940c700b_rammstein")},
        {"misc", "7908090a", "Gladys Knight & The Pips / All The Greatest Hits", FakeSite::TestRecord("alrs_7908090a")},
        {"rock", "11111111", "zed / Mutter Live", ""},
        {"misc", "22222222", "Abba / Mutter", ""}};
    // With the four discs above this makes 1234, enough for the summary to need a thousands
    // separator.
    for (int i = 0; i < 1230; ++i) {
      char id[9];
      // These ids run from 30000000 to 300004cd and so meet none of the four above.
      std::snprintf(id, sizeof id, "%08x", 0x30000000 + i);
      discs.push_back({"jazz", id, "Player " + std::to_string(i) + " / Standards", ""});
    }
    WriteLocalDatabase(Path("db"), discs);
    WriteSettings("[Local]\r\nUseLocal=1\r\nPath=" + Path("db") + "\r\n");
  }
};

// The matching discs were written as Rammstein, zed, Abba, so the expected order can come from
// sorting alone. The summary has two counts: 3 matches and the 1234 discs looked at.
TEST_F(LocalSearchTest, ResultsAreSortedByTitleAndTheSummaryCountsTheDiscsExamined) {
  TForm1& form = Start();
  ASSERT_TRUE(state_->UseLocal);
  form.SetDecimalSeparator(',');
  SearchFor("mutter");
  EXPECT_EQ(Captions(form.ListView1),
            (std::vector<std::string>{"Abba / Mutter", "Rammstein+Sixtynine / (black) Mutter", "zed / Mutter Live"}));
  EXPECT_EQ(state_->SortColumn, 0);
  EXPECT_EQ(form.DiscsExaminedForTesting(), 1234);
  EXPECT_THAT(form.StatusText(0), MatchesRegex(R"(Found : 3 on 1\.234 Discs in [0-9]+(,[0-9]{1,3})? seconds)"));
  // Each row still finds its own disc.
  for (int row = 0; row < 3; ++row) {
    // Compares by title through the index kept for the row, so it holds whether sorting moved the
    // rows, the results or both.
    EXPECT_EQ(state_->Results[static_cast<size_t>(ResultIndexAt(form.ListView1, row))].Title,
              Cell(form.ListView1, row, 0));
  }
}

TEST_F(LocalSearchTest, NoMatchGivesAnEmptyListAndTheLocalSummary) {
  TForm1& form = Start();
  SearchFor("nothing-like-this");
  EXPECT_EQ(RowCount(form.ListView1), 0);
  // This test sets no decimal separator, and the count is still grouped with a point.
  EXPECT_EQ(form.StatusText(0).rfind("Found : 0 on 1.234 Discs in ", 0), 0u) << form.StatusText(0);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(LocalSearchTest, TheLimitFromTheSettingsApplies) {
  // Replaces the fixture's settings file, so the mode and the path have to be given again. It must
  // happen before Start, which reads the file. Three discs match "mutter", and the limit of 2 cuts
  // the list to two rows.
  WriteSettings("[Local]\r\nUseLocal=1\r\nLocalSearchLimit=2\r\nPath=" + Path("db") + "\r\n");
  TForm1& form = Start();
  SearchFor("mutter");
  EXPECT_EQ(RowCount(form.ListView1), 2);
}

TEST_F(SearchTest, EnterWithBlanksDoesNothingAndEnterWithWordsSearches) {
  FakeSite site;
  site.SetDiscs(ManyDiscs(2));
  TForm1& form = Start(site.Base());
  ShowActive();
  form.Edit1->setFocus();
  form.Edit1->setText(QStringLiteral("  \t "));
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  // Gives a search started by mistake time to reach the site before the request count is checked.
  QTest::qWait(50);
  EXPECT_FALSE(form.JobRunning());
  EXPECT_EQ(form.StatusText(0), "Melvaro 1.2.0.0");
  EXPECT_EQ(site.SearchRequests(), 0);

  form.Edit1->setText(QStringLiteral("band"));
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  // The key press returns while the job may still be running, so the counts below are valid once
  // the window is idle.
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(site.SearchRequests(), 1);
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("band"));  // the key itself was swallowed
  EXPECT_EQ(RowCount(form.ListView1), 2);
}

TEST_F(SearchTest, EscDuringASearchChangesNothing) {
  FakeSite site;
  site.SetDiscs(ManyDiscs(3));
  TForm1& form = Start(site.Base());
  ShowActive();
  // The site holds back its answer, so the job is certain to be running when Esc arrives.
  ASSERT_TRUE(StartHeldSearch(site, "band"));
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Escape);
  // Esc sets the flag, but a search does not act on it: the job runs on and its results are listed
  // as usual.
  EXPECT_TRUE(state_->CancelRequested);
  EXPECT_TRUE(form.JobRunning());
  EXPECT_EQ(form.StatusText(0), "Searching ... Please Wait ...");
  // The answer must be released before the wait, or the job would have nothing to finish with.
  site.HoldSearches(false);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(RowCount(form.ListView1), 3);
  EXPECT_EQ(form.StatusText(0).rfind("Found : 3 Discs in ", 0), 0u);
  EXPECT_TRUE(state_->CancelRequested);  // stays set until a batch job clears it
}

TEST_F(SearchTest, ClosingDuringASearchEndsTheJobAndLeavesTheWindowAlone) {
  FakeSite site;
  site.SetDiscs(ManyDiscs(3));
  TForm1& form = Start(site.Base());
  ShowActive();
  ASSERT_TRUE(StartHeldSearch(site, "band"));

  QElapsedTimer timer;
  timer.start();
  // The answer is still held at this point, so the close has to end the job itself and cannot rely
  // on the site replying.
  form.close();
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.JobRunning());
  EXPECT_TRUE(FileExists(settings_path_));
  // Nothing of the window was touched after the close: no box, no list, no status.
  QTest::qWait(50);
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(RowCount(form.ListView1), 0);
  EXPECT_EQ(form.StatusText(0), "Searching ... Please Wait ...");
  // Destroys the window while the local site still exists; otherwise the site, a local variable,
  // would go first and the fixture's window after it.
  form_.reset();
}

TEST_F(SearchTest, DestroyingTheWindowDuringASearchWaitsForTheJob) {
  FakeSite site;
  site.SetDiscs(ManyDiscs(3));
  Start(site.Base());
  ASSERT_TRUE(StartHeldSearch(site, "band"));
  // No close comes first here, so destroying the window must itself deal with a job whose answer
  // is still held.
  form_.reset();
  QTest::qWait(50);
  EXPECT_TRUE(boxes_.Calls().empty());
}

}  // namespace
}  // namespace melvaro::testing
