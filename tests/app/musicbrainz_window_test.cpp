// The window online on the MusicBrainz web service (a fake of it on loopback): the Options dialog's
// " Server " page choosing it, a search with its rows per medium, the disc view and "Freedb Page",
// and "Identify Disc in Drive" there and as the fallback of the gnudb web site.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include "core/ini_file.h"
#include "modal_dialog.h"
#include "records/disc_drive.h"
#include "support/fake_musicbrainz.h"
#include "support/musicbrainz_releases.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixture holding a fake service with two releases: Id(1), tied to the disc id computed from
// MutterToc(), and the two-disc set Id(2), both returned by one prepared search. A test writes
// settings that lead to fake_.Base(), starts the window and drives its controls. It then compares
// the rows and state_ with the requests kept in fake_.Targets().
class MusicBrainzWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    fake_.AddRelease(MutterRelease(Id(1), MusicBrainzDiscId(MutterToc())));
    fake_.AddRelease(TwoDiscSet(Id(2)));
    fake_.SetSearch("release", "(artist:live OR release:live)", {Id(1), Id(2)});
  }

  std::string Host() const {
    const std::string base = fake_.Base();
    return base.substr(7, base.find('/', 7) - 7);
  }

  FakeMusicBrainz fake_;
};

TEST_F(MusicBrainzWindowTest, ChosenOnTheServerPageThenSearchedShownAndItsPageOpened) {
  // Another source is set first, so that choosing MusicBrainz is a real change. The Email set here
  // comes back in the user agent checked at the end.
  WriteSettings("[Online]\r\nSource=gnudb\r\nEmail=you@example.org\r\n");
  TForm1& form = Start(std::string());
  auto edit = [](QDialog* d, const char* name) { return d->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  auto radio = [](QDialog* d, const char* name) { return d->findChild<QRadioButton*>(QString::fromLatin1(name)); };
  bool shown = false;
  // This only arms a timer. The steps run inside the trigger() below, which blocks until the
  // dialog closes, so the locals captured by reference are still alive then.
  WhenModal("Form4", [&](QDialog* d) {
    shown = true;
    EXPECT_FALSE(radio(d, "RadioButton6")->isChecked());
    EXPECT_EQ(radio(d, "RadioButton6")->text(), QStringLiteral("MusicBrainz"));
    EXPECT_EQ(edit(d, "Edit10")->text().toStdString(), "https://musicbrainz.org/ws/2/");
    radio(d, "RadioButton6")->setChecked(true);
    // Without a scheme the address must be refused on OK. The message goes to boxes_, so no second
    // modal window interrupts these steps.
    edit(d, "Edit10")->setText(QStringLiteral("musicbrainz.org/ws/2/"));
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(d->isVisible());  // refused: not http(s)
    // Index 3 is the " Server " page, the one with the refused field.
    EXPECT_EQ(d->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 3);
    // The accepted address is typed with a blank on either side and without its last slash. The
    // state is later compared with the full Base(), so OK has to trim the text and put the slash
    // back.
    edit(d, "Edit10")->setText(QString::fromStdString(" " + fake_.Base().substr(0, fake_.Base().size() - 1) + " "));
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  });
  form.Options1->trigger();
  ASSERT_TRUE(shown);
  // One box from the refused OK; the accepted one adds none.
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].message, "The MusicBrainz web service's address must begin with http:// or https://");
  EXPECT_EQ(state_->Online, OnlineKind::kMusicBrainz);
  EXPECT_EQ(state_->MusicBrainzUrl, fake_.Base());
  EXPECT_EQ(form.StatusText(1), Host());
  // Reading the file again shows that the choice was written and not just put in state_.
  const IniFile ini(settings_path_);
  EXPECT_EQ(ini.ReadString("Online", "Source", ""), "musicbrainz");
  EXPECT_EQ(ini.ReadString("Online", "MusicBrainzUrl", ""), fake_.Base());

  // One row per medium, in the service's order.
  SearchFor("live");
  // Two releases give three rows, because the two-disc set has a row for each medium.
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Rammstein / (black) Mutter",
                                                    "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 1)",
                                                    "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 2)"));
  // rfind(text, 0) == 0 means "starts with"; what follows the prefix is not compared.
  EXPECT_EQ(form.StatusText(0).rfind("Found : 3 Discs in ", 0), 0u) << form.StatusText(0);
  // "Go to" opens the service's own search page with the same query.
  EXPECT_EQ(form.SearchUrl(),
            fake_.Base().substr(0, fake_.Base().size() - 6) +
                "/search?query=%28artist%3Alive%20OR%20release%3Alive%29&type=release&method=advanced");
  // The whole list of requests so far: two releases fit in one page of 100, so no second page may
  // be asked for.
  EXPECT_THAT(fake_.Targets(),
              ElementsAre("/ws/2/release?query=%28artist%3Alive%20OR%20release%3Alive%29&limit=100&offset=0&fmt=json"));

  // Rows count from 0, so this is the second medium of the set. The request checked below names
  // just the release, so the medium has to come from the row.
  SelectRow(form.ListView1, 2);
  form.ListView1Click();
  EXPECT_EQ(state_->CurrentDisc.Title, "Anna Berg & The Ferrymen feat. Ole / Live at the Hall (Disc 2)");
  EXPECT_EQ(state_->CurrentDisc.Tracks.size(), 3u);
  EXPECT_EQ(fake_.Targets().back(), "/ws/2/release/" + Id(2) + "?inc=recordings+artist-credits+discids&fmt=json");
  form.Button2Click();
  // Dropping the 6 characters of "/ws/2/" from the base leaves the site's root, where the release
  // pages are.
  EXPECT_THAT(shell_.opened, ElementsAre(fake_.Base().substr(0, fake_.Base().size() - 6) + "/release/" + Id(2)));
  EXPECT_TRUE(boxes_.Calls().size() == 1u);
  for (const std::string& agent : fake_.UserAgents()) EXPECT_EQ(agent, "Melvaro/1.2.0.0 ( you@example.org )");
}

TEST_F(MusicBrainzWindowTest, PagedSearchShowsItsProgressAndStopsAtEsc) {
  std::vector<std::string> ids;
  // The ids 10 to 259 make 250 releases, clear of Id(1) and Id(2) from SetUp. At 100 to a page the
  // full search would need three requests.
  for (int n = 10; n < 260; ++n) {
    FakeMusicBrainz::Release release = MutterRelease(Id(n), "");
    fake_.AddRelease(release);
    ids.push_back(Id(n));
  }
  fake_.SetSearch("release", "artist:mutter", ids);
  WriteSettings("[Online]\r\nSource=musicbrainz\r\nMusicBrainzUrl=" + fake_.Base() + "\r\n");
  TForm1& form = Start(std::string());
  ShowActive();
  // With this box off the query has just its artist part, which is why the fake search above is
  // registered under "artist:mutter".
  form.CheckBox3->setChecked(false);
  form.Edit1->setText(QStringLiteral("mutter"));
  form.Button1Click();
  // The next page waits its second: ESC meanwhile ends the search with the page in hand.
  ASSERT_TRUE(WaitFor([&] { return form.StatusText(0) == "Page 1 ... 100 discs"; })) << form.StatusText(0);
  form.Edit1->setFocus();
  QTest::keyClick(form.Edit1, Qt::Key_Escape);
  ASSERT_TRUE(WaitForIdle());
  // The second request may already be out when ESC arrives, so one or two are accepted; three
  // would mean that the search ran to its end.
  EXPECT_LT(fake_.Targets().size(), 3u);
  // Each page asked for here is a full one, so the rows must match the requests: 100 after one,
  // 200 after two. A page that was fetched and then dropped would fail this.
  EXPECT_EQ(static_cast<size_t>(RowCount(form.ListView1)), 100 * fake_.Targets().size());
  EXPECT_EQ(form.StatusText(0).rfind("Found : ", 0), 0u) << form.StatusText(0);
}

TEST_F(MusicBrainzWindowTest, IdentifyThereAndAsTheFallbackOfTheGnudbSite) {
  WriteSettings("[Online]\r\nSource=musicbrainz\r\nMusicBrainzUrl=" + fake_.Base() + "\r\n");
  fake_.SetDiscId(MusicBrainzDiscId(MutterToc()), {Id(1)});
  // Takes the place of the drive: it hands over the same table of contents from which the fake's
  // disc id was made, so the lookup finds Id(1).
  auto read_toc = [](DiscToc* toc, std::string*) {
    *toc = MutterToc();
    return true;
  };
  TForm1& form = Start(std::string());
  form.ReadDiscToc = read_toc;
  form.IdentifyDisc1->trigger();
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Rammstein / (black) Mutter [exact]"));
  EXPECT_EQ(form.StatusText(0), "Disc ID 940c700b - Found : 1 Discs");

  // The gnudb site does not answer: MusicBrainz is asked, and its row is read there.
  WriteSettings("[Online]\r\nSource=gnudb\r\nGnudbUrl=http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) +
                "\r\nMusicBrainzUrl=" + fake_.Base() + "\r\n");
  // GnudbUrl now names a loopback port on which nothing listens, so the lookup there fails and the
  // fallback has to answer.
  TForm1& fallback = Start(std::string());
  fallback.ReadDiscToc = read_toc;
  fallback.IdentifyDisc1->trigger();
  EXPECT_THAT(Captions(fallback.ListView1), ElementsAre("Rammstein / (black) Mutter [exact]"));
  EXPECT_EQ(fallback.StatusText(0), "Disc ID 940c700b - Found : 1 Discs on MusicBrainz");
  // A failed first lookup must not raise an error box when the fallback finds the disc.
  EXPECT_TRUE(boxes_.Calls().empty());
  // Opening the row checks that it is read from MusicBrainz, although the configured source is
  // still gnudb.
  SelectRow(fallback.ListView1, 0);
  fallback.ListView1Click();
  EXPECT_EQ(state_->CurrentDisc.Title, "Rammstein / (black) Mutter");
  EXPECT_EQ(state_->CurrentDisc.Length, 3186);
}

}  // namespace
}  // namespace melvaro::testing
