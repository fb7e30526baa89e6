// The window online on the gnudb web site (a fake of it on loopback): the default source, a paged
// search with its progress and ESC, the Length and Year cells from the listing, the disc view and
// "Freedb Page", "Identify Disc in Drive" and the Options dialog's " Server " page.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

#include <gmock/gmock.h>

#include "core/ini_file.h"
#include "modal_dialog.h"
#include "support/fake_gnudb_site.h"
#include "support/fixture_records.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test starts from a settings file that gives the fake site's address, a three-disc listing
// for "queen" and one full record. Tests that need another source write their own settings before
// Start.
class GnudbWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    FakeGnudbSite::Listing listing;
    // Two discs a page makes three discs fill two pages, so a search has to ask for page 0 and
    // page 1.
    listing.per_page = 2;
    listing.discs = {{"rock", "940c700b", "Rammstein / Mutter", "53:04", "2001"},
                     {"misc", "7908090a", "Queen &amp; Friends / Live", "34:19", "1999"},
                     {"rock", "a0000001", "Brian May / Back to the Light", "44:00", "1992"}};
    site_.SetListing("queen", listing);
    site_.SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"), true);
    // A settings file that names the site but chooses no source.
    WriteSettings("[Online]\r\nGnudbUrl=" + site_.Base() + "/\r\n");
  }

  FakeGnudbSite site_;
};

TEST_F(GnudbWindowTest, TheDefaultSourceWithoutASettingsFile) {
  // Removes the file SetUp wrote; the check on the result makes sure there was one to remove.
  ASSERT_TRUE(std::remove(settings_path_.c_str()) == 0);
  TForm1& form = Start(std::string());
  EXPECT_EQ(state_->Online, OnlineKind::kGnudb);
  EXPECT_EQ(state_->GnudbUrl, "https://gnudb.org");
  EXPECT_EQ(form.StatusText(1), "gnudb.org");
  form.Edit1->setText(QStringLiteral("pink floyd"));
  // The space between the words becomes "+", and pages count from 0.
  EXPECT_EQ(form.SearchUrl(), "https://gnudb.org/search/pink+floyd?page=0");

  // A FreeDB-kind site given at start stays the source the settings do not name.
  Start(kFreedbSiteBase);
  EXPECT_EQ(state_->Online, OnlineKind::kWeb);
}

TEST_F(GnudbWindowTest, SearchShowAndFreedbPage) {
  TForm1& form = Start(std::string());
  EXPECT_EQ(form.StatusText(1), "127.0.0.1:" + std::to_string(site_.Port()));
  form.CheckBox2->setChecked(true);  // Tracks: every row the site gives
  SearchFor("queen");
  EXPECT_THAT(Captions(form.ListView1),
              ElementsAre("Rammstein / Mutter", "Queen & Friends / Live", "Brian May / Back to the Light"));
  EXPECT_THAT(Captions(form.ListView1, 1), ElementsAre("53:04", "34:19", "44:00"));
  EXPECT_THAT(Captions(form.ListView1, 2), ElementsAre("2001", "1999", "1992"));
  // Only the start is compared, because the time that follows differs from run to run.
  EXPECT_EQ(form.StatusText(0).rfind("Found : 3 Discs in ", 0), 0u) << form.StatusText(0);
  EXPECT_THAT(site_.Targets(), ElementsAre("/search/queen?page=0", "/search/queen?page=1"));

  SelectRow(form.ListView1, 0);
  form.ListView1Click();
  // The title now comes from the record, which is longer than the listing's "Rammstein / Mutter".
  // The record is requested when the row is clicked, not during the search.
  EXPECT_EQ(state_->CurrentDisc.Title, "Rammstein+Sixtynine / (black) Mutter");
  EXPECT_EQ(site_.Targets().back(), "/gnudb/rock/940c700b");
  form.Button2Click();
  // The page link joins the first two letters of the category to the ID, "ro" and "940c700b". The
  // address in the settings ends in a slash, yet only one stands before "cd".
  EXPECT_THAT(shell_.opened, ElementsAre(site_.Base() + "/cd/ro940c700b"));
  EXPECT_TRUE(boxes_.Calls().empty());

  // Only Artist checked: the rows whose artist holds the words.
  form.CheckBox2->setChecked(false);
  form.CheckBox3->setChecked(false);
  SearchFor("queen");
  // The site lists the same three discs as before; the rows are narrowed in the window, and only
  // this one has "queen" in its artist.
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Queen & Friends / Live"));
}

TEST_F(GnudbWindowTest, PagedSearchShowsItsProgressAndStopsAtEsc) {
  FakeGnudbSite::Listing endless;
  endless.endless = true;
  endless.claimed_total = 1000000;
  site_.SetListing("love", endless);
  TForm1& form = Start(std::string());
  ShowActive();
  // Pages 0 and 1 are answered at once and page 2 is kept waiting, which gives a fixed moment for
  // pressing Esc.
  site_.HoldPagesFrom(2);
  form.CheckBox2->setChecked(true);
  form.Edit1->setText(QStringLiteral("love"));
  form.Button1Click();
  // Two pages of three discs each are in, hence 6.
  ASSERT_TRUE(WaitFor([&] { return form.StatusText(0) == "Page 2 ... 6 discs"; })) << form.StatusText(0);
  // The progress text alone does not prove that page 2 has been requested; the third target does.
  ASSERT_TRUE(WaitFor([&] { return site_.Targets().size() == 3; }));
  EXPECT_TRUE(form.JobRunning());
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Escape);
  // Let go only after Esc, so the page in hand arrives when the stop has already been asked for.
  site_.HoldPagesFrom(-1);
  ASSERT_TRUE(WaitForIdle());
  // The page in hand is listed; none after it is asked for.
  EXPECT_EQ(RowCount(form.ListView1), 9);
  EXPECT_EQ(site_.Targets().back(), "/search/love?page=2");
  EXPECT_EQ(site_.Targets().size(), 3u);
  EXPECT_EQ(form.StatusText(0).rfind("Found : 9 Discs in ", 0), 0u) << form.StatusText(0);
}

TEST_F(GnudbWindowTest, AnUnreachableSiteIsNamedInTheBox) {
  // A source named in the settings wins over the FreeDB address passed to Start, so the box must
  // name this closed port's host.
  WriteSettings("[Online]\r\nSource=gnudb\r\nGnudbUrl=http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) +
                "\r\n");
  TForm1& form = Start(kFreedbSiteBase);
  SearchFor("queen");
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_THAT(boxes_.Calls()[0].message, HasSubstr("Error Connecting to 127.0.0.1:"));
  EXPECT_EQ(form.StatusText(0), "Search Aborted!");

  // Identifying says the same rather than finding nothing.
  form.ReadDiscToc = [](DiscToc* toc, std::string*) {
    // Stands in for the drive with a made-up two-track disc. Only the lookup after it matters, and
    // that fails on the connection.
    toc->Offsets = {150, 20000};
    toc->LeadOut = 40000;
    return true;
  };
  form.IdentifyDisc1->trigger();
  // The list still holds the box from the search, so the one from identifying is the second.
  ASSERT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_THAT(boxes_.Calls()[1].message, HasSubstr("Error Connecting to 127.0.0.1:"));
}

TEST_F(GnudbWindowTest, IdentifyReadsTheRecordPages) {
  TForm1& form = Start(std::string());
  form.ReadDiscToc = [](DiscToc* toc, std::string*) {
    // Offsets are in frames, 75 to the second. The digit sums of the eleven start times in seconds
    // add up to 148, hex 94; from second 2 to the lead-out at 3186 is 3184 seconds, hex 0c70;
    // eleven tracks give 0b. Together that is the ID 940c700b.
    toc->Offsets = {150, 25075, 46501, 70596, 88533, 105910, 125169, 147365, 162906, 190441, 215174};
    toc->LeadOut = 3186 * 75;
    return true;
  };
  form.IdentifyDisc1->trigger();
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Rammstein+Sixtynine / (black) Mutter"));
  EXPECT_EQ(form.StatusText(0), "Disc ID 940c700b - Found : 1 Discs");
  // One request for each of the eleven categories, though only rock has the record.
  EXPECT_EQ(site_.Targets().size(), 11u);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(GnudbWindowTest, ServerPageOfTheOptions) {
  WriteSettings("[Online]\r\nSource=web\r\n");
  TForm1& form = Start(std::string());
  EXPECT_EQ(state_->Online, OnlineKind::kWeb);
  auto edit = [](QDialog* d, const char* name) { return d->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  auto radio = [](QDialog* d, const char* name) { return d->findChild<QRadioButton*>(QString::fromLatin1(name)); };
  bool shown = false;
  // Set up before the menu action is triggered, as the dialog is modal and the steps have to run
  // while it is open.
  WhenModal("Form4", [&](QDialog* d) {
    shown = true;
    EXPECT_TRUE(radio(d, "RadioButton3")->isChecked());
    EXPECT_EQ(radio(d, "RadioButton5")->text(), QStringLiteral("gnudb Web Site"));
    // The settings name no gnudb address, so the field shows the default one.
    EXPECT_EQ(edit(d, "Edit9")->text().toStdString(), "https://gnudb.org");
    radio(d, "RadioButton5")->setChecked(true);
    edit(d, "Edit9")->setText(QStringLiteral("gnudb.org"));
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(d->isVisible());  // refused: not http(s)
    // After the refusal the fourth tab, the one with the address, is in front.
    EXPECT_EQ(d->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 3);
    // The spaces and the final slash are typed on purpose; the address is expected without them in
    // the state and in the file.
    edit(d, "Edit9")->setText(QString::fromStdString(" " + site_.Base() + "/ "));
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  });
  form.Options1->trigger();
  // Without this, a dialog that never opened would skip every check inside the callback unnoticed.
  ASSERT_TRUE(shown);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].message, "The gnudb web site's address must begin with http:// or https://");
  EXPECT_EQ(state_->Online, OnlineKind::kGnudb);
  EXPECT_EQ(state_->GnudbUrl, site_.Base());
  EXPECT_EQ(form.StatusText(1), "127.0.0.1:" + std::to_string(site_.Port()));
  // Read afresh from disk, to see that the choice was saved and not just applied to the running
  // window.
  const IniFile ini(settings_path_);
  EXPECT_EQ(ini.ReadString("Online", "Source", ""), "gnudb");
  EXPECT_EQ(ini.ReadString("Online", "GnudbUrl", ""), site_.Base());

  // In force at once (Artist and Album checked: the rows that name the words there).
  SearchFor("queen");
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Queen & Friends / Live"));
}

}  // namespace
}  // namespace melvaro::testing
