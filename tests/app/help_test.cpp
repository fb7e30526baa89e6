// The Help menu: help and the readme file, the links, the update check and the About box.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <mutex>

#include "app/about_dialog.h"
#include "app/qt_shell.h"
#include "core/program_info.h"
#include "core/text.h"
#include "modal_dialog.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/silent_listener.h"
#include "window_fixture.h"

namespace melvaro::testing {
namespace {

using HelpTest = WindowTest;

// Records how many addresses the shell had opened when each box came up.
class OrderedBoxes : public ScriptedBoxes {
 public:
  explicit OrderedBoxes(const RecordingShell& shell) : shell_(shell) {}
  // Gets one entry for each info box. Error and yes/no boxes add nothing, so its indexes match
  // Calls() only while info boxes alone appear.
  std::vector<size_t> opened_at_box;
  void ShowInfo(const std::string& message) override {
    // The count is taken before the base class handles the box, so whatever the program opens once
    // the box returns is not in it.
    opened_at_box.push_back(shell_.opened.size());
    ScriptedBoxes::ShowInfo(message);
  }

 private:
  // A reference, because the count has to be read live at each box; the shell must outlive this
  // object.
  const RecordingShell& shell_;
};

TEST_F(HelpTest, HelpShowsItsMessageThenTheReadmeBesideTheProgram) {
  TForm1& form = Start();
  OrderedBoxes boxes(shell_);
  // Help looks for the readme in this folder, so pointing it into the test's own directory lets
  // the test decide whether a readme exists.
  form.SetProgramFolder(Path("bin"));
  std::filesystem::create_directories(Path("bin"));

  form.help1->trigger();  // no readme: the message only
  // Stops the test here on a wrong count, since the next lines index into the list.
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].kind, "info");
  EXPECT_EQ(boxes.Calls()[0].message, "I am too lazy to write help! Read Readme.txt!");
  EXPECT_TRUE(shell_.opened.empty());

  ASSERT_TRUE(WriteFileAtomic(Path("bin/readme.txt"), "Melvaro\r\n"));
  form.help1->trigger();
  ASSERT_EQ(boxes.Calls().size(), 2u);
  EXPECT_EQ(boxes.Calls()[1].message, "I am too lazy to write help! Read Readme.txt!");
  // The list is never cleared in this test, so a single entry also shows that the first trigger
  // opened nothing. In the check below, the second 0 proves the order: a readme opened before its
  // box would have made it 1.
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{Path("bin/readme.txt")}));
  // The box came first, the readme after it was closed.
  EXPECT_EQ(boxes.opened_at_box, (std::vector<size_t>{0, 0}));
}

TEST_F(HelpTest, EveryLinkOpensItsAddress) {
  TForm1& form = Start();
  const std::string home = kHomePage;
  const std::string mail = kMakerEmail;
  // Addresses are compared as the shell receives them, with the spaces and the colon of the
  // subject not percent-encoded.
  const struct {
    QAction* item;
    std::string address;
  } links[] = {{form.Homepage1, home},
               {form.Donate1, home},
               {form.ReportBugs1, "mailto:" + mail + "?subject=Melvaro 1.2.0.0 : Report Bugs"},
               {form.ReportNewIdeas1, "mailto:" + mail + "?subject=Melvaro 1.2.0.0 : New Ideas"}};
  for (const auto& link : links) {
    // Without this the addresses of earlier rounds would pile up and the one-element comparison
    // would fail from the second link on.
    shell_.opened.clear();
    link.item->trigger();
    EXPECT_EQ(shell_.opened, (std::vector<std::string>{link.address})) << link.item->objectName().toStdString();
  }
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(HelpTest, TheAboutBoxItsLabelsAndItsLinks) {
  TForm1& form = Start();
  ShowActive();
  // The box is found as a child of the main window before any menu item is triggered, so its
  // contents can be checked without running it modally.
  auto* about = form.findChild<QDialog*>(QStringLiteral("Form3"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
  EXPECT_TRUE(about->windowFlags().testFlag(Qt::Tool));
  EXPECT_GE(about->width(), 250);
  EXPECT_GE(about->height(), 289);
  const struct {
    const char* name;
    const char* parent;
    QString text;
    // True if the label must show the pointing hand; the check below compares two booleans, so a
    // plain label with that cursor fails as well.
    bool link;
  } labels[] = {{"Label1", "GroupBox1", QStringLiteral("Melvaro"), false},
                {"Label4", "GroupBox1", QStringLiteral("Version 1.2.0.0"), false},
                {"Label7", "GroupBox1", QStringLiteral("This program is Freeware"), false},
                {"Label10", "GroupBox2", QStringLiteral("Visit my page for other great tools :"), false},
                {"Label6", "GroupBox2", QStringLiteral("melvaro.example.org"), true},
                {"Label11", "GroupBox2", QStringLiteral("Don't hesitate to write me :"), false},
                {"Label5", "GroupBox2", QString::fromLatin1(kMakerEmail), true},
                {"Label12", "GroupBox2", QStringLiteral("If you like it and want to support my work,"), false},
                {"Label8", "GroupBox2", QStringLiteral("please consider a little"), false},
                {"Label9", "GroupBox2", QStringLiteral("Donation"), true}};
  for (const auto& l : labels) {
    auto* label = about->findChild<QLabel*>(QString::fromLatin1(l.name));
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->parentWidget()->objectName(), QString::fromLatin1(l.parent)) << l.name;
    EXPECT_EQ(label->text(), l.text) << l.name;
    EXPECT_EQ(label->cursor().shape() == Qt::PointingHandCursor, l.link) << l.name;
  }
  // These are checked for existence only, pictures included: each must be a QLabel with that
  // object name.
  for (const char* name : {"Label2", "Label3", "Image1", "Image3", "Image4"}) {
    EXPECT_NE(about->findChild<QLabel*>(QString::fromLatin1(name)), nullptr) << name;
  }
  EXPECT_TRUE(about->findChild<QLabel*>(QStringLiteral("Label1"))->font().bold());
  EXPECT_TRUE(about->findChild<QLabel*>(QStringLiteral("Label2"))->font().bold());

  // The link labels open their addresses; OK closes the box.
  const std::string home_slash = std::string(kHomePage) + "/";
  // Guards against a handler that never runs: its expectations would then be skipped and the test
  // could pass without a box.
  bool shown = false;
  // Set up before the trigger below, because the box is modal and has to be worked from inside
  // while it is open.
  WhenModal("Form3", [&](QDialog* d) {
    shown = true;
    for (const char* name : {"Label6", "Label5", "Label9"}) {
      QTest::mouseClick(d->findChild<QLabel*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    // Clicking a link must leave the box open; only the button click after this hides it.
    EXPECT_TRUE(d->isVisible());
    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_FALSE(d->isVisible());
  });
  form.xcbxcb3->trigger();
  EXPECT_TRUE(shown);
  // The addresses come in click order: Label6, Label5, Label9. Both page links end in a slash
  // here, while the Help menu items open the same page without one.
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{home_slash, "mailto:" + std::string(kMakerEmail), home_slash}));
}

TEST_F(HelpTest, F1ShowsTheAboutBoxFromTheWindowAndBothPopUpMenus) {
  TForm1& form = Start();
  // Qt delivers window shortcuts only in an active window, so F1 would do nothing without this.
  ShowActive();
  for (QWidget* focus : std::initializer_list<QWidget*>{form.Edit1, form.ListView1, form.Button1}) {
    // A counter rather than a flag, so a key press that opened the box twice would fail too.
    int shown = 0;
    WhenModal("Form3", [&](QDialog*) { ++shown; });
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F1);
    EXPECT_EQ(shown, 1) << focus->objectName().toStdString();
  }
  for (QAction* item : {form.About1, form.About2}) {
    int shown = 0;
    WhenModal("Form3", [&](QDialog*) { ++shown; });
    item->trigger();
    EXPECT_EQ(shown, 1) << item->objectName().toStdString();
  }
}

// A version file on loopback whose text, or absence, the test sets.
class VersionSite {
 public:
  // The handler runs on the server's threads while the test changes the text from its own, so both
  // sides take the mutex. The route is registered before the server starts.
  VersionSite() {
    server_.http().Get("/updates/mvr.txt", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the branch, so a request answered with 404 counts as well.
      ++requests_;
      if (missing_) {
        response.status = 404;
        response.set_content("Not Found", "text/html");
      } else {
        response.set_content(text_, "text/plain");
      }
    });
    server_.Start();
  }
  ~VersionSite() { server_.Stop(); }  // before the state its handler uses goes
  std::string Url() const { return server_.Base() + "/updates/mvr.txt"; }
  void Serve(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    missing_ = false;
  }
  void Remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    missing_ = true;
  }
  int Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Declared first, so it is destroyed last, after the mutex and the text. That is why the
  // destructor has to stop it explicitly.
  LoopbackServer server_;
  std::mutex mutex_;
  std::string text_;
  bool missing_ = false;
  int requests_ = 0;
};

TEST_F(HelpTest, TheVersionFileAddressComesFromTheSettingsAtStart) {
  EXPECT_EQ(Start().VersionFileAddress(), std::string(kHomePage) + "/updates/mvr.txt");
  // The address is read when the program starts, so the new setting shows only after a second
  // Start(). No check is triggered, so nothing has to listen on that port.
  WriteSettings("[Update]\r\nUrl=http://127.0.0.1:9/mvr.txt\r\n");
  EXPECT_EQ(Start().VersionFileAddress(), "http://127.0.0.1:9/mvr.txt");
}

TEST_F(HelpTest, UpdateCheckAgainstTheVersionFile) {
  VersionSite site;
  WriteSettings("[Update]\r\nUrl=" + site.Url() + "\r\n");
  TForm1& form = Start();
  const std::string home = kHomePage;
  const struct {
    const char* page;
    const char* kind;
    std::string message;
    std::vector<std::string> opened;
  } cases[] = {
      {"1.2.0.0", "info", "This is the last version!", {}},
      {"1.2.0.1", "info", "New version 1.2.0.1 has been released!", {home}},
      {"2.0", "info", "This is the last version!", {}},
      {"1.2.0.1\n", "error", "'1201\n' is not a valid integer value", {}},
  };
  int requests = 0;
  for (const auto& c : cases) {
    OrderedBoxes ordered(shell_);  // in place of the fixture's boxes until the end of the round
    // The boxes are new in each round but the shell is shared, so its list has to be emptied by
    // hand.
    shell_.opened.clear();
    site.Serve(c.page);
    form.CheckUpdate1->trigger();
    // The check counts as running as soon as the trigger returns, so this wait cannot succeed
    // before the check has begun.
    ASSERT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }));
    // Exactly one request per check; after the four rounds the count is 4.
    EXPECT_EQ(site.Requests(), ++requests);
    const auto calls = ordered.Calls();
    ASSERT_EQ(calls.size(), 1u) << c.page;
    EXPECT_EQ(calls[0].kind, c.kind) << c.page;
    EXPECT_EQ(calls[0].message, c.message) << c.page;
    EXPECT_EQ(shell_.opened, c.opened) << c.page;
    // The home page opens only after the box is closed.
    if (!c.opened.empty()) {
      EXPECT_EQ(ordered.opened_at_box, (std::vector<size_t>{0}));
    }
  }
  // A missing file: nothing at all.
  ScriptedBoxes silent;
  site.Remove();
  shell_.opened.clear();
  form.CheckUpdate1->trigger();
  ASSERT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }));
  // The fifth request proves that the silence follows a real 404 and not a check that never went
  // out.
  EXPECT_EQ(site.Requests(), requests + 1);
  EXPECT_TRUE(silent.Calls().empty());
  EXPECT_TRUE(shell_.opened.empty());
}

TEST_F(HelpTest, UpdateCheckWithNoServerSaysNothing) {
  // Nothing listens on this port, so the connection itself fails, unlike the 404 case where a
  // server answers.
  WriteSettings("[Update]\r\nUrl=http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/updates/mvr.txt\r\n");
  TForm1& form = Start();
  form.CheckUpdate1->trigger();
  ASSERT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }));
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(shell_.opened.empty());
}

TEST_F(HelpTest, UpdateCheckThroughASilentProxyKeepsTheWindowAnsweringAndGivesUpSilently) {
  SilentListener proxy;
  // With UseProxy on, the request goes to the listener, which never replies; the host in Url is a
  // reserved example name that need not exist.
  WriteSettings(
      "[ProxySetting]\r\nServer=127.0.0.1\r\nPort=" + std::to_string(proxy.Port()) +
      "\r\nUseProxy=True\r\n[Online]\r\nRequestTimeout=2\r\n[Update]\r\nUrl=http://updates.example/mvr.txt\r\n");
  TForm1& form = Start();
  form.CheckUpdate1->trigger();
  // The check waits for the proxy off the main thread: the window takes typing meanwhile.
  EXPECT_TRUE(form.UpdateCheckRunning());
  form.Edit1->clear();
  QTest::keyClicks(form.Edit1, QStringLiteral("queen"));
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("queen"));
  // Still running after the typing: otherwise the check might have ended first and the typed text
  // would prove nothing.
  EXPECT_TRUE(form.UpdateCheckRunning());
  // The fetch's deadline ends it, without a word.
  ASSERT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }, 30000));
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_TRUE(shell_.opened.empty());

  // Closing the window while the check waits ends it at once.
  form.CheckUpdate1->trigger();
  // Without a check under way, the wait after close() would succeed at once and show nothing.
  ASSERT_TRUE(form.UpdateCheckRunning());
  form.close();
  EXPECT_TRUE(WaitFor([&] { return !form.UpdateCheckRunning(); }, 5000));
  EXPECT_TRUE(boxes_.Calls().empty());
}

// The real shell with a stand-in for xdg-open in a folder of its own on PATH: it notes what it
// was asked to open and ends with `exit_code` (3: no program for it, as xdg-open says).
class DesktopShellTest : public WindowTest {
 protected:
  void UseOpener(int exit_code) {
    std::filesystem::create_directories(Path("bin"));
    // The script appends its first argument as one line, so the file lists all requests in order.
    // It needs no other program from PATH, as printf is built into the usual shells.
    ASSERT_TRUE(WriteFileAtomic(Path("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + Path("asked") +
                                                          "\"\nexit " + std::to_string(exit_code) + "\n"));
    // The file must be executable, or it could not be started as xdg-open.
    std::filesystem::permissions(Path("bin/xdg-open"), std::filesystem::perms::owner_all);
  }
  std::vector<std::string> Asked() const {
    std::string text;
    // The result is ignored because tests poll this before the opener has run, when the file does
    // not exist yet.
    ReadWholeFile(Path("asked"), &text);
    return SplitTextLines(text);
  }
  void SetUp() override {
    WindowTest::SetUp();
    SetShell(&desktop_);
  }
  void TearDown() override {
    // The fixture's shell goes back in before the base teardown, because desktop_ belongs to this
    // class and is destroyed before the base's members.
    SetShell(&shell_);
    WindowTest::TearDown();
  }
  std::vector<std::string> ErrorBoxes() const {
    std::vector<std::string> errors;
    for (const auto& call : boxes_.Calls()) {
      // Other kinds are left out, so the info box that Help shows before the readme does not
      // disturb the counts.
      if (call.kind == "error") errors.push_back(call.message);
    }
    return errors;
  }

  QtShell desktop_;
};

TEST_F(DesktopShellTest, WhatTheDesktopCannotOpenIsNamedInABox) {
  TForm1& form = Start();
  UseOpener(3);
  // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be picked up
  // instead.
  ScopedEnv path("PATH", Path("bin").c_str());
  const std::string mail = "mailto:" + std::string(kMakerEmail) + "?subject=Melvaro 1.2.0.0 : Report Bugs";
  form.ReportBugs1->trigger();
  // The failure is known only when the opener process has ended, so the box comes some time after
  // the trigger.
  ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty(); }));
  // The script notes only its first argument, so a full match shows that the address arrived as
  // one argument despite its spaces.
  EXPECT_EQ(Asked(), std::vector<std::string>{mail});
  EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{CannotOpenMessage(mail)});
  // The line above compares with the program's own message function; this one makes sure that the
  // text really contains the address.
  EXPECT_NE(ErrorBoxes()[0].find(mail), std::string::npos);

  // The readme beside the program, by Help > Help.
  form.SetProgramFolder(Path("prog"));
  std::filesystem::create_directories(Path("prog"));
  ASSERT_TRUE(WriteFileAtomic(Path("prog/readme.txt"), "Melvaro\r\n"));
  form.help1->trigger();
  ASSERT_TRUE(WaitFor([&] { return ErrorBoxes().size() == 2; }));
  EXPECT_EQ(ErrorBoxes()[1], CannotOpenMessage(Path("prog/readme.txt")));
}

TEST_F(DesktopShellTest, WhatTheDesktopOpensGetsNoBox) {
  TForm1& form = Start();
  UseOpener(0);
  ScopedEnv path("PATH", Path("bin").c_str());
  form.Homepage1->trigger();
  // Waits for the opener's note first; checking for boxes before it has run would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return Asked().size() == 1; }));
  EXPECT_EQ(Asked()[0], kHomePage);
  // Time for the opener's end to be seen.
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(DesktopShellTest, WithoutXdgOpenTheAddressIsNamedAtOnce) {
  TForm1& form = Start();
  std::filesystem::create_directories(Path("empty"));
  ScopedEnv path("PATH", Path("empty").c_str());
  // Desktop and browser variables can steer Qt to another launcher, so they are overridden along
  // with PATH to keep the result independent of the machine.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
  ScopedEnv session("DESKTOP_SESSION", nullptr);
  ScopedEnv browser("BROWSER", nullptr);
  form.Homepage1->trigger();
  // Checked without a wait: no opener can be started, so the box must already have been shown when
  // the trigger returns.
  EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{CannotOpenMessage(kHomePage)});
}

}  // namespace
}  // namespace melvaro::testing
