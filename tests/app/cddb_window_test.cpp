// The window online through a CDDB server (a fake one on loopback): the settings, the word search
// it does not offer, the disc view, "Freedb Page", the scan of all categories, "Identify Disc in
// Drive", the batch jobs and the Options dialog's " Server " page.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include "app/disc_id_dialog.h"
#include "core/ini_file.h"
#include "modal_dialog.h"
#include "support/fake_cddb_server.h"
#include "support/fixture_records.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using ::testing::ElementsAre;

constexpr char kEmail[] = "jo@mail.example.org";

class CddbWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base comes first, as the settings and the state belong to it. No window exists yet: each
    // test calls Start itself, so the settings written here are in place when it reads them.
    WindowTest::SetUp();
    server_.SetRecord("rock", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    // The same disc is stored under two categories, so the scan of all categories has two hits for
    // one id.
    server_.SetRecord("newage", "940c700b", ReadFixtureRecord("joske_gnudb_940c700b_rammstein"));
    server_.SetRecord("misc", "7908090a", ReadFixtureRecord("alrs_7908090a"));
    WriteSettings("[Online]\r\nSource=CDDB\r\nCddbUrl=" + server_.Url() + "\r\nEmail=" + kEmail + "\r\n");
  }

  // The result list holds these discs, as a search would leave it.
  void ListDiscs(const std::vector<std::pair<std::string, std::string>>& discs) {
    state_->Results.clear();
    for (const auto& [category, disc_id] : discs) {
      // Category and id are what a read from the server needs. The title is a placeholder, so a
      // test can tell when the real record has arrived.
      TFreeDBrecord record;
      record.Category = category;
      record.DiscID = disc_id;
      record.Title = category + " disc";
      state_->Results.push_back(record);
    }
    // Goes through form_, so Start must have been called before this helper.
    form_->ListResults();
  }

  // The Rammstein record's table of contents.
  static DiscToc RammsteinToc() {
    DiscToc toc;
    // Track starts in frames, 75 to the second, with the usual lead-in of 150 frames before the
    // first track.
    toc.Offsets = {150, 25075, 46501, 70596, 88533, 105910, 125169, 147365, 162906, 190441, 215174};
    toc.LeadOut = 3186 * 75;
    // The disc ends at 3186 seconds, the 53:06 shown in the list. Less the 2 seconds of lead-in
    // that is 3184, or 0c70 in hex, and the eleven tracks are 0b: together the last six digits of
    // 940c700b.
    return toc;
  }

  FakeCddbServer server_;
};

TEST_F(CddbWindowTest, SettingsAndTheWordSearchItDoesNotOffer) {
  TForm1& form = Start();
  // The settings say "CDDB" in capitals, while the Options dialog writes "cddb"; both choose the
  // server.
  EXPECT_EQ(state_->Online, OnlineKind::kCddb);
  EXPECT_EQ(state_->Cddb.Url, server_.Url());
  EXPECT_EQ(state_->Cddb.Email, kEmail);
  EXPECT_EQ(form.StatusText(1),
            "127.0.0.1:" + std::to_string(server_.Port()));  // the server's host, as the site's is shown

  form.Edit1->setText(QStringLiteral("pink floyd"));
  form.Button1Click();
  EXPECT_FALSE(form.JobRunning());
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].kind, "info");
  EXPECT_EQ(boxes_.Calls()[0].message, kCddbNoWordSearchMessage);
  EXPECT_EQ(form.StatusText(0), kCddbNoWordSearchStatus);
  // The search is turned down before any connection is made, so the server has seen no request at
  // all.
  EXPECT_TRUE(server_.Targets().empty());

  // Without the section: the web site, as before, and the gnudb service as the server to offer.
  WriteSettings("");
  Start();
  // From here the test uses form_, because form refers to the window of the first Start.
  EXPECT_NE(state_->Online, OnlineKind::kCddb);
  EXPECT_EQ(state_->Cddb.Url, kDefaultCddbUrl);
  EXPECT_EQ(form_->StatusText(1), "www.freedb.org");
}

TEST_F(CddbWindowTest, DiscViewAndFreedbPage) {
  TForm1& form = Start();
  ListDiscs({{"rock", "940c700b"}});
  SelectRow(form.ListView1, 0);
  form.ListView1Click();
  // The title now comes from the server's record and has replaced the "rock disc" that ListDiscs
  // put in.
  EXPECT_EQ(state_->CurrentDisc.Title, "Rammstein+Sixtynine / (black) Mutter");
  EXPECT_EQ(state_->CurrentDisc.Tracks.size(), 11u);
  EXPECT_THAT(server_.Commands(), ElementsAre("cddb read rock 940c700b"));
  form.Button2->click();
  // The page opens on the public gnudb site, not on the configured server, with category and id as
  // its path.
  EXPECT_THAT(shell_.opened, ElementsAre("https://gnudb.org/cd/rock/940c700b"));

  // A disc the server does not have: no box (as for a record the site lacks), the view unchanged.
  ListDiscs({{"jazz", "940c700b"}});
  SelectRow(form.ListView1, 0);
  form.ListView1Click();
  // The server has this id under rock and newage but not under jazz. The failed read leaves the
  // earlier disc in place.
  EXPECT_EQ(state_->CurrentDisc.Category, "rock");
}

TEST_F(CddbWindowTest, ScanAllReadsTheCategoriesTheServerLists) {
  // No record is stored under holiday, so that read finds nothing and the scan carries on. The
  // reads below also do not follow the order in which the server lists its categories.
  server_.SetCategories({"rock", "holiday", "newage"});
  TForm1& form = Start();
  WithModal<TForm5>([&] { form.LoadSpecificRecord1->trigger(); },
                    [&](TForm5* dialog) {
                      // The first entry of the box is the one that scans all categories.
                      dialog->ComboBox1->setCurrentIndex(0);
                      dialog->Edit1->setText(QStringLiteral("940c700b"));
                      dialog->Button1->click();
                      // Loading goes on after the click returns, so the dialog's events are run
                      // until it ends, for at most 20 seconds.
                      EXPECT_TRUE(WaitFor([&] { return !dialog->Loading(); }, 20000));
                    });
  EXPECT_THAT(server_.Commands(), ElementsAre("cddb lscat", "cddb read newage 940c700b", "cddb read rock 940c700b",
                                              "cddb read holiday 940c700b"));
  EXPECT_THAT(Captions(form.ListView1),
              ElementsAre("Rammstein+Sixtynine / (black) Mutter", "Rammstein+Sixtynine / (black) Mutter"));
  ASSERT_EQ(state_->Results.size(), 2u);
  // Both hits have the same title and are told apart only by category; they stand in the order in
  // which they were read.
  EXPECT_EQ(state_->Results[0].Category, "newage");
  EXPECT_EQ(form.StatusText(0), "Found : 2 Discs");
}

TEST_F(CddbWindowTest, IdentifyDiscInDrive) {
  TForm1& form = Start();
  ASSERT_NE(form.IdentifyDisc1, nullptr);
  EXPECT_EQ(form.IdentifyDisc1->text(), QStringLiteral("Identify Disc in Drive"));
  EXPECT_TRUE(form.Freedsb1->actions().contains(form.IdentifyDisc1));

  // No drive: one box, nothing asked.
  form.ReadDiscToc = [](DiscToc*, std::string* error) {
    *error = "No CD drive at /dev/cdrom.";
    return false;
  };
  // The checks follow without a wait, so the action is expected to have done its work when trigger
  // returns.
  form.IdentifyDisc1->trigger();
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].message, "No CD drive at /dev/cdrom.");
  EXPECT_TRUE(server_.Targets().empty());

  form.ReadDiscToc = [](DiscToc* toc, std::string*) {
    *toc = RammsteinToc();
    return true;
  };
  // The last argument says whether the matches are exact. Both are listed, and the status names
  // the id worked out from the disc.
  server_.SetQueryMatches("940c700b", {{"rock", "940c700b", "Rammstein / Mutter"}, {"misc", "940c700b", "R / M"}},
                          true);
  form.IdentifyDisc1->trigger();
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Rammstein / Mutter", "R / M"));
  EXPECT_EQ(state_->Results[1].Category, "misc");
  EXPECT_EQ(form.StatusText(0), "Disc ID 940c700b - Found : 2 Discs");

  // An inexact match may carry another id, here 940c700c. The status still shows the disc's own
  // 940c700b and adds that nothing matched exactly.
  server_.SetQueryMatches("940c700b", {{"jazz", "940c700c", "Near"}}, false);
  form.IdentifyDisc1->trigger();
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Near"));
  EXPECT_EQ(form.StatusText(0), "Disc ID 940c700b - Found : 1 Discs (no exact match)");

  // The last command was the query for this table of contents. The same disc produces the same
  // command again, so the refusal set here answers the next attempt.
  server_.SetReply(server_.Commands().back(), "409 No handshake\r\n");
  form.IdentifyDisc1->trigger();
  ASSERT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(boxes_.Calls()[1].message, "CDDB server 127.0.0.1:" + std::to_string(server_.Port()) +
                                           ": the server wants a hello first (409 No handshake)");
  EXPECT_THAT(Captions(form.ListView1), ElementsAre("Near"));  // the list stays
}

TEST_F(CddbWindowTest, GetDiscsLengthReadsThroughTheServer) {
  TForm1& form = Start();
  ListDiscs({{"rock", "940c700b"}, {"misc", "7908090a"}});
  form.ListView1->selectAll();
  form.GetTimeofSelected2->trigger();
  ASSERT_TRUE(WaitForIdle());
  // The lengths are computed from the records the server sent; 3186 seconds, for example, become
  // 53:06.
  EXPECT_THAT(Captions(form.ListView1, 1), ElementsAre("53:06", "34:19"));
  EXPECT_THAT(server_.Commands(), ElementsAre("cddb read rock 940c700b", "cddb read misc 7908090a"));
}

TEST_F(CddbWindowTest, ServerPageOfTheOptions) {
  WriteSettings("");
  TForm1& form = Start();
  auto edit = [](QDialog* d, const char* name) { return d->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  auto radio = [](QDialog* d, const char* name) { return d->findChild<QRadioButton*>(QString::fromLatin1(name)); };

  // CDDB chosen without an address: refused, the dialog stays open on the page.
  bool refused_shown = false;
  // Set up before the trigger, which does not return until the dialog is closed. The flag shows
  // that the steps inside did run, as the checks in them would otherwise be skipped unnoticed.
  WhenModal("Form4", [&](QDialog* d) {
    refused_shown = true;
    EXPECT_TRUE(radio(d, "RadioButton3")->isChecked());
    EXPECT_EQ(edit(d, "Edit7")->text().toStdString(), kDefaultCddbUrl);
    radio(d, "RadioButton4")->setChecked(true);
    edit(d, "Edit7")->setText(QString::fromStdString(server_.Url()));
    // First attempt: the server is chosen but the address field is still empty. The dialog stays
    // open and turns to page 3, where the field is.
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 3);
    edit(d, "Edit8")->setText(QStringLiteral("not an address"));
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(d->isVisible());
    edit(d, "Edit8")->setText(QString::fromLatin1(kEmail));
    // Third attempt, now with a proper address. This one is accepted and closes the dialog, which
    // lets the trigger below return.
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  });
  form.Options1->trigger();
  ASSERT_TRUE(refused_shown);
  // One box for each of the two refusals and none for the accepted attempt.
  ASSERT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(boxes_.Calls()[0].message, kCddbNoEmailMessage);
  EXPECT_EQ(boxes_.Calls()[1].message, "'not an address' is not an e-mail address");

  EXPECT_EQ(state_->Online, OnlineKind::kCddb);
  EXPECT_EQ(form.StatusText(1),
            "127.0.0.1:" + std::to_string(server_.Port()));  // the server's host, as the site's is shown
  // Read afresh from the file, so this checks what was saved and not just what the window holds in
  // memory.
  const IniFile ini(settings_path_);
  EXPECT_EQ(ini.ReadString("Online", "Source", ""), "cddb");
  EXPECT_EQ(ini.ReadString("Online", "CddbUrl", ""), server_.Url());
  EXPECT_EQ(ini.ReadString("Online", "Email", ""), kEmail);

  // In force at once: the next disc is read from the server.
  ListDiscs({{"misc", "7908090a"}});
  SelectRow(form.ListView1, 0);
  // Start is not called again, so the read has to go to the server through the choice just made.
  form.ListView1Click();
  EXPECT_THAT(server_.Commands(), ElementsAre("cddb read misc 7908090a"));
}

}  // namespace
}  // namespace melvaro::testing
