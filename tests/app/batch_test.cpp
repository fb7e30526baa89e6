// The two batch jobs on the selected rows: "Get Discs Length" and "Save Discs As ...", with ESC,
// the batch file names, the final texts, "Get Length" after a search, and closing the window
// while a job runs.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/text.h"
#include "records/cue_sheet.h"
#include "records/disc_info.h"
#include "save_dialog.h"
#include "support/cue_check.h"
#include "support/loopback_server.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

namespace fs = std::filesystem;

// A record text of `tracks` tracks for a disc of the given title and year.
std::string RecordText(const std::string& id, const std::string& title, int year, int tracks) {
  std::string text = "# xmcd\n#\n# Track frame offsets:\n";
  // Tracks start 15000 frames apart, which is 200 seconds at 75 frames a second. Three tracks give
  // the offsets 150, 15150 and 30150.
  for (int t = 0; t < tracks; ++t) text += "#\t" + std::to_string(150 + t * 15000) + "\n";
  // For three tracks the length is 3 * 200 + 10 = 610 seconds, which the list shows as 10:10.
  text += "#\n# Disc length: " + std::to_string(tracks * 200 + 10) + " seconds\n#\nDISCID=" + id + "\n";
  text += "DTITLE=" + title + "\nDYEAR=" + std::to_string(year) + "\nDGENRE=Rock\n";
  for (int t = 0; t < tracks; ++t) text += "TTITLE" + std::to_string(t) + "=Track " + std::to_string(t + 1) + "\n";
  return text + "EXTD=\nPLAYORDER=\n";
}

// A FreeDB site whose record pages can be held back: a request for a held disc waits until the
// test lets it go, so a test can act while the job is on a given disc.
class HoldingSite {
 public:
  struct Disc {
    std::string id;
    std::string title;
    int year;
    bool has_page = true;
  };

  explicit HoldingSite(std::vector<Disc> discs) : discs_(std::move(discs)) {
    httplib::Server& http = server_.http();
    // Whatever the query, the answer lists all discs in the order they were given, so the rows of
    // the list match the indexes of the vector.
    http.Get("/freedb_search.php", [this](const httplib::Request&, httplib::Response& response) {
      std::string page = "<html><body><table>\r\n";
      for (const Disc& disc : discs_) {
        page += "<tr><td><a href=\"" + server_.Base() + "/freedb_search_fmt.php?cat=rock&id=" + disc.id + "\">" +
                disc.title + "</a><br><br></tr>\r\n";
      }
      response.set_content(page + "</table></body></html>\r\n", "text/html");
    });
    http.Get(R"(/freedb/rock/([0-9a-f]+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string id = request.matches[1];
      // The handler runs on a thread of the server while the test reads the requests on its own. A
      // unique_lock is needed because the wait below gives up the mutex, which lets Hold, Release
      // and Requests go on meanwhile.
      std::unique_lock<std::mutex> lock(mutex_);
      // Noted before the wait, so the test can see that a disc has been asked for while its answer
      // is still held back.
      requests_.push_back(id);
      changed_.notify_all();
      // Goes on at once if this disc is not held. The limit of 20 seconds lets a test that does
      // not call Release come to an end; the record is then sent as usual.
      changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ != id; });
      for (const Disc& disc : discs_) {
        if (disc.id == id && disc.has_page) {
          response.set_content(RecordText(disc.id, disc.title, disc.year, 3), "text/plain");
          return;
        }
      }
      // Reached for an unknown id and for a disc with has_page false, which the search page lists
      // although its record cannot be read.
      response.status = 404;
    });
    server_.Start();
  }
  ~HoldingSite() {
    // Comes before Stop, so that no handler is left sitting in a hold while the server shuts down.
    Release();
    server_.Stop();
  }

  std::string Base() const { return server_.Base(); }
  // Call this before the job starts, or the request may already have been answered. There is one
  // held id, so a second Hold replaces the first.
  void Hold(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = id;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  // Runs the window's events until the site has been asked for `id`.
  bool WaitForRequest(const std::string& id) {
    return WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      // Looks through all requests so far, so an earlier request for the same id also counts.
      return std::find(requests_.begin(), requests_.end(), id) != requests_.end();
    });
  }
  // Returns a copy in order of arrival, which the caller can compare without the lock.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::vector<Disc> discs_;
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_;
  std::vector<std::string> requests_;
};

// Disc 2 gets the id 00000002, the title "Artist 2 / Album 2" and the year 1992. It stands in row
// 1, so a row's expected year is 1991 + row.
std::vector<HoldingSite::Disc> NumberedDiscs(int count) {
  std::vector<HoldingSite::Disc> discs;
  for (int i = 1; i <= count; ++i) {
    char id[9];
    // Four zeros and four digits make eight characters, and the ninth place holds the terminator.
    // This fits counts up to 9999.
    snprintf(id, sizeof id, "0000%04d", i);
    discs.push_back({id, "Artist " + std::to_string(i) + " / Album " + std::to_string(i), 1990 + i});
  }
  return discs;
}

class BatchTest : public WindowTest {
 protected:
  TForm1& StartWith(HoldingSite& site) {
    TForm1& form = Start(site.Base());
    ShowActive();
    // Connected before the search, so that the search's summary is recorded too;
    // StatusesAfterSearch uses it as its starting mark. Only panel 0 is kept.
    QObject::connect(&form, &TForm1::StatusTextChanged, &form, [this, &form](int panel) {
      if (panel == 0) statuses_.push_back(form.StatusText(0));
    });
    SearchFor("anything");
    return form;
  }
  // Rows count from 0, so {1, 4} means the second and the fifth disc. The old selection is cleared
  // first because SelectRow adds to it.
  void Select(TForm1& form, const std::vector<int>& rows) {
    form.ListView1->clearSelection();
    for (int row : rows) SelectRow(form.ListView1, row);
  }
  void SelectAll(TForm1& form) { form.ListView1->selectAll(); }
  // A new folder for the files a job writes.
  std::string OutFolder(const std::string& name = "out") {
    const std::string folder = Path(name);
    fs::create_directories(folder);
    return folder;
  }
  // ESC in the search box, which stays usable while a job runs.
  void PressEsc(TForm1& form) {
    // The search box can take the focus, and with it the key, only in the active window.
    QApplication::setActiveWindow(&form);
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_Escape);
  }
  // Presses ESC once the job asks the site for the held disc `id`, lets the site answer, and
  // waits for the job to end.
  void EscWhileHeld(TForm1& form, HoldingSite& site, const std::string& id) {
    // The order matters: the request shows that the job is on this disc, ESC arrives while the
    // answer is held, and only then may the site answer. A failed ASSERT leaves just this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(site.WaitForRequest(id));
    PressEsc(form);
    site.Release();
    ASSERT_TRUE(WaitForIdle());
  }
  // The end of a job must also give back the panel and both menus that were disabled while it ran.
  bool Idle(TForm1& form) const {
    return !form.JobRunning() && form.Panel1->isEnabled() && form.File1->menuAction()->isEnabled() &&
           form.Freedsb1->menuAction()->isEnabled();
  }
  std::vector<std::string> Files(const std::string& folder) const { return ListFilesByExt(folder, ".*"); }
  std::string Bytes(const std::string& path) {
    std::string bytes;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
    return bytes;
  }
  // The statuses since the search's summary.
  std::vector<std::string> StatusesAfterSearch() const {
    std::vector<std::string> after;
    bool seen = false;
    for (const std::string& text : statuses_) {
      // The push comes before the flag is updated, so the summary itself is left out and the list
      // begins with the status after it.
      if (seen) after.push_back(text);
      seen = seen || text.rfind("Found : ", 0) == 0;
    }
    return after;
  }

  std::vector<std::string> statuses_;
};

TEST_F(BatchTest, LengthsOfRowsTwoAndFiveOfTen) {
  HoldingSite site(NumberedDiscs(10));
  TForm1& form = StartWith(site);
  // Kept for the end of the test, because a finished length job puts the search's summary back in
  // the status bar.
  const std::string summary = form.StatusText(0);
  Select(form, {1, 4});
  form.GetTimeofSelected1->trigger();
  EXPECT_TRUE(form.JobRunning());
  EXPECT_FALSE(form.Panel1->isEnabled());
  EXPECT_FALSE(form.File1->menuAction()->isEnabled());
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(Idle(form));
  for (int row = 0; row < 10; ++row) {
    const bool chosen = row == 1 || row == 4;
    // All discs here last 610 seconds, so the length alone would not reveal a mix-up of rows. The
    // year in the next column does: row 1 must show 1992 and row 4 must show 1995.
    EXPECT_EQ(Cell(form.ListView1, row, 1), chosen ? "10:10" : "") << row;
    EXPECT_EQ(Cell(form.ListView1, row, 2), chosen ? std::to_string(1991 + row) : std::string()) << row;
  }
  EXPECT_EQ(StatusesAfterSearch(),
            (std::vector<std::string>{"Getting Disc Length 1 of 2\r - Press ESC to Cancel",
                                      "Getting Disc Length 2 of 2\r - Press ESC to Cancel", summary}));
  // Only the selected discs are fetched, one after another from the top of the list.
  EXPECT_EQ(site.Requests(), (std::vector<std::string>{"00000002", "00000005"}));
  EXPECT_TRUE(state_->Results[1].Year.empty());  // the results are not changed
  EXPECT_TRUE(boxes_.Calls().empty());

  // Nothing selected: nothing happens.
  form.ListView1->clearSelection();
  form.GetTimeofSelected1Click();
  EXPECT_FALSE(form.JobRunning());
}

TEST_F(BatchTest, GetLengthAfterASearchFillsEveryRowAndLeavesNoneSelected) {
  std::vector<HoldingSite::Disc> discs = NumberedDiscs(4);
  discs[2].has_page = false;  // cannot be read: its cells stay empty, no message
  HoldingSite site(discs);
  // StartWith is not used here because it searches at once, and the check box has to be set before
  // the search.
  TForm1& form = Start(site.Base());
  ShowActive();
  form.CheckBox4->setChecked(true);
  SearchFor("anything");
  ASSERT_TRUE(WaitForIdle());
  for (int row = 0; row < 4; ++row) {
    // Row 3 is filled although row 2 could not be read, so the length job goes on past a bad disc.
    // The save job stops at one.
    EXPECT_EQ(Cell(form.ListView1, row, 2), row == 2 ? "" : std::to_string(1991 + row));
  }
  EXPECT_TRUE((SelectedRowCount(form.ListView1) == 0));
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(BatchTest, EscDuringTheSecondOfFiveDiscsStopsAfterIt) {
  HoldingSite site(NumberedDiscs(5));
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  // The hold and the dialog's answer are both set up before the trigger, which opens the dialog
  // and starts the job.
  site.Hold("00000002");
  AnswerSaveDialog(form, out + "/x.xmcd");
  form.SaveAllSelected1->trigger();
  ASSERT_NO_FATAL_FAILURE(EscWhileHeld(form, site, "00000002"));
  EXPECT_TRUE(Idle(form));
  // ESC takes effect between discs. The second was being fetched when the key was pressed, so it
  // is still written, and the third is not begun.
  EXPECT_EQ(Files(out), (std::vector<std::string>{"Artist 1 - Album 1.xmcd", "Artist 2 - Album 2.xmcd"}));
  // The saved file holds the site's record line by line, with CRLF where the site sent bare line
  // feeds.
  EXPECT_EQ(Bytes(out + "/Artist 2 - Album 2.xmcd"),
            JoinLinesCrLf(SplitTextLines(RecordText("00000002", "Artist 2 / Album 2", 1992, 3))));
  EXPECT_EQ(form.StatusText(0), " Process Aborted !");
  const std::vector<std::string> statuses = StatusesAfterSearch();
  // At least three, because the text about the abort follows the progress texts.
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], "Saving Albums Info . . .");
  EXPECT_EQ(statuses[1], "Saving Album 1 of 5\rPress ESC to Cancel");
  EXPECT_EQ(statuses[2], "Saving Album 2 of 5\rPress ESC to Cancel");
  // The entries saved hold their records now.
  EXPECT_EQ(state_->Results[1].Tracks.size(), 3u);
  EXPECT_EQ(state_->Results[1].RecordLines.front(), "# xmcd");
  // The third disc was not reached, so its entry still has only what the search gave it.
  EXPECT_TRUE(state_->Results[2].RecordLines.empty());

  // A new job can start at once.
  Select(form, {4});
  form.GetTimeofSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(Cell(form.ListView1, 4, 2), "1995");
}

TEST_F(BatchTest, EscDuringTheLastDiscStillSavesItAndAborts) {
  HoldingSite site(NumberedDiscs(5));
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  site.Hold("00000005");
  AnswerSaveDialog(form, out + "/x", 1);  // no extension typed: the CUE type's
  form.SaveAllSelected1Click();
  ASSERT_NO_FATAL_FAILURE(EscWhileHeld(form, site, "00000005"));
  // With ESC on the last disc there is nothing left to skip, so all five files exist. The run
  // still counts as aborted and the status does not give the number saved.
  EXPECT_EQ(Files(out).size(), 5u);
  EXPECT_EQ(form.StatusText(0), " Process Aborted !");
  for (const std::string& name : Files(out)) ReadWithCueTools(out + "/" + name);
}

TEST_F(BatchTest, TakenNamesGetNumbersAndTheFinalTextCountsTheDiscs) {
  std::vector<HoldingSite::Disc> discs = {
      {"0000000a", "Artist / Album", 2000}, {"0000000b", "Artist / Album", 2001}, {"0000000c", "AC/DC / Back", 1980}};
  HoldingSite site(discs);
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  // This file is in the folder before the job starts. It must keep its content, so the two discs
  // of the same title move on to _1 and _2.
  ASSERT_TRUE(WriteFileAtomic(out + "/Artist - Album.xmcd", "mine"));
  Select(form, {0, 1});
  // Only the folder and the type come from this answer, as the file names are made from the
  // titles. The extension is matched without regard to case.
  AnswerSaveDialog(form, out + "/Choose Folder and Type.XMCD");
  form.SaveAllSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(Files(out),
            (std::vector<std::string>{"Artist - Album.xmcd", "Artist - Album_1.xmcd", "Artist - Album_2.xmcd"}));
  EXPECT_EQ(Bytes(out + "/Artist - Album.xmcd"), "mine");
  EXPECT_EQ(form.StatusText(0), "2 XMCD Successfully Saved!");

  // Three discs as CUE sheets, each read back by cuetools.
  const std::string cues = OutFolder("cues");
  SelectAll(form);
  // The returned object keeps the title and the suggested name with which the dialog was opened,
  // checked after the job.
  auto seen = AnswerSaveDialog(form, cues + "/any.cue", 1);
  form.SaveDiscsAs1->trigger();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(seen->title, "Choose Folder and Type");
  EXPECT_EQ(seen->name, "Choose Folder and Type");
  EXPECT_EQ(form.StatusText(0), "3 CUE Successfully Saved!");
  // The " / " between artist and title becomes " - ", and the slash inside "AC/DC" becomes a dash,
  // since a slash cannot be part of a file name.
  EXPECT_EQ(Files(cues), (std::vector<std::string>{"AC-DC - Back.cue", "Artist - Album.cue", "Artist - Album_1.cue"}));
  for (const std::string& name : Files(cues)) {
    const CueToolsRun run = ReadWithCueTools(cues + "/" + name);
    // The breakpoints are compared only where the cue tools could be run.
    if (run.ran) {
      // The starts of the second and third tracks, counted from the first: 15000 / 75 = 200
      // seconds is 3:20, and 30000 / 75 = 400 seconds is 6:40.
      EXPECT_EQ(run.breakpoints, (std::vector<std::string>{"3:20.00", "6:40.00"}));
    }
  }
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(BatchTest, AnyNameSavesAsTheChosenTypeAndTheOtherTypesExtensionIsRefused) {
  HoldingSite site(NumberedDiscs(3));
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  // ".txt" with the XMCD type: nothing is skipped, the discs are saved as XMCD files.
  AnswerSaveDialog(form, out + "/name.txt");
  form.SaveAllSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(site.Requests(), (std::vector<std::string>{"00000001", "00000002", "00000003"}));
  EXPECT_EQ(Files(out), (std::vector<std::string>{"Artist 1 - Album 1.xmcd", "Artist 2 - Album 2.xmcd",
                                                  "Artist 3 - Album 3.xmcd"}));
  EXPECT_EQ(form.StatusText(0), "3 XMCD Successfully Saved!");

  // A name ending in ".cue" with the XMCD type: a box naming both, no job.
  const std::string cues = OutFolder("cues");
  // Type 0 is XMCD and type 1 is CUE. Here the typed extension belongs to the other type, which is
  // refused, while ".txt" above belongs to neither and is ignored.
  AnswerSaveDialog(form, cues + "/name.cue", 0);
  form.SaveAllSelected1Click();
  EXPECT_FALSE(form.JobRunning());
  EXPECT_TRUE(Files(cues).empty());
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_NE(calls[0].message.find(".cue"), std::string::npos) << calls[0].message;
  EXPECT_NE(calls[0].message.find(".xmcd"), std::string::npos) << calls[0].message;

  // Cancel in the dialog: no job.
  AnswerSaveDialog(form, "");
  form.SaveAllSelected1Click();
  EXPECT_FALSE(form.JobRunning());
}

TEST_F(BatchTest, LongAndLatin1TitlesGiveNamesThatFitInUtf8) {
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xc3\xbc";  // 300 bytes of UTF-8
  // The first two titles are equal and too long, so they must be cut and still get different
  // names. In the third each character takes two bytes; with ".cue" a name of 255 bytes leaves
  // 251, an odd number, so a plain cut there would split a character. The literal of the last
  // title is broken after \xe9 because the b of "but" would be read as another hex digit.
  std::vector<HoldingSite::Disc> discs = {{"0000000a", std::string(321, 'x'), 2000},
                                          {"0000000b", std::string(321, 'x'), 2001},
                                          {"0000000c", umlauts, 2002},
                                          {"0000000d",
                                           "Bj\xf6rk / D\xe9"
                                           "but",
                                           1993}};
  HoldingSite site(discs);
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  AnswerSaveDialog(form, out + "/x", 1);
  form.SaveAllSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(form.StatusText(0), "4 CUE Successfully Saved!");
  const std::vector<std::string> names = Files(out);
  // Four names for four discs, so neither of the two equal titles overwrote the other.
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(IsValidUtf8(name)) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".cue") << name;
  }
  // The site sent this title in Latin-1, one byte for each accented letter; the file name has it
  // in UTF-8.
  EXPECT_NE(std::find(names.begin(), names.end(),
                      "Bj\xc3\xb6rk - D\xc3\xa9"
                      "but.cue"),
            names.end());
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(BatchTest, AnUnreadableDiscStopsTheRunWithTheConnectionMessage) {
  std::vector<HoldingSite::Disc> discs = NumberedDiscs(3);
  discs[1].has_page = false;
  HoldingSite site(discs);
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  AnswerSaveDialog(form, out + "/x.xmcd");
  form.SaveAllSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(Files(out), (std::vector<std::string>{"Artist 1 - Album 1.xmcd"}));
  EXPECT_EQ(form.StatusText(0), " Process Aborted !");
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, ConnectionErrorMessage("127.0.0.1"));
  // The third disc is not asked for once the second has failed, and the file of the first stays.
  EXPECT_EQ(site.Requests().size(), 2u);
}

TEST_F(BatchTest, AFolderThatCannotBeWrittenEndsTheJobWithItsReason) {
  HoldingSite site(NumberedDiscs(3));
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  ReadOnlyFolder read_only(out);
  // Where the folder stays writable the saves would succeed, and the checks below would have
  // nothing to show.
  if (!read_only.Usable()) GTEST_SKIP() << "no way to make a folder read-only here";
  SelectAll(form);
  AnswerSaveDialog(form, out + "/x.cue", 1);
  form.SaveAllSelected1Click();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(Idle(form));
  EXPECT_TRUE(Files(out).empty());
  // The record is fetched before its file is written, so one request has been made when the first
  // write fails. The job does not try the other discs.
  EXPECT_EQ(site.Requests().size(), 1u);
  // The status bar says the run failed, not that it is still saving.
  EXPECT_EQ(form.StatusText(0).rfind("Save Discs As failed: ", 0), 0u) << form.StatusText(0);
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "error");
  // Only the path and the colon are compared, as the reason after them is the system's own
  // wording.
  EXPECT_NE(calls[0].message.find(out + "/Artist 1 - Album 1.cue: "), std::string::npos) << calls[0].message;
}

TEST_F(BatchTest, ClosingTheWindowDuringASaveStopsTheJobCleanly) {
  HoldingSite site(NumberedDiscs(4));
  TForm1& form = StartWith(site);
  const std::string out = OutFolder();
  SelectAll(form);
  site.Hold("00000002");
  AnswerSaveDialog(form, out + "/x.xmcd");
  form.SaveAllSelected1Click();
  ASSERT_TRUE(site.WaitForRequest("00000002"));
  // Closed while the answer for disc 2 is still held. Closing ends the fetch, so this disc is not
  // saved, whereas ESC lets the disc in hand finish.
  form.close();
  site.Release();
  // There is no WaitForIdle before this check: the job has to be over without the test running any
  // more events.
  EXPECT_FALSE(form.JobRunning());
  EXPECT_FALSE(form.isVisible());
  // The disc in hand was not read (its fetch was ended), nothing half-written is left, no box.
  EXPECT_EQ(Files(out), (std::vector<std::string>{"Artist 1 - Album 1.xmcd"}));
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(site.Requests().size(), 2u);
}

TEST_F(BatchTest, ClosingTheWindowDuringLengthsStopsTheJob) {
  HoldingSite site(NumberedDiscs(4));
  TForm1& form = StartWith(site);
  SelectAll(form);
  site.Hold("00000003");
  form.GetTimeofSelected1Click();
  ASSERT_TRUE(site.WaitForRequest("00000003"));
  form.close();
  site.Release();
  EXPECT_FALSE(form.JobRunning());
  // Lets anything still queued run, so that a late end of the job would show up as a fourth
  // request or a box.
  QCoreApplication::processEvents();
  EXPECT_EQ(site.Requests().size(), 3u);
  EXPECT_TRUE(boxes_.Calls().empty());
}

}  // namespace
}  // namespace melvaro::testing
