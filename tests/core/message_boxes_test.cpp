#include "core/message_boxes.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/shell.h"
#include "support/recording_shell.h"
#include "support/scripted_boxes.h"

namespace melvaro {
namespace {

TEST(MessageBoxesTest, RoutedToTheInstalledBoxesWithScriptedAnswers) {
  testing::ScriptedBoxes boxes;
  boxes.Answer(true);
  boxes.Answer(false);
  ShowError("bad");
  EXPECT_TRUE(AskYesNo("sure?"));
  EXPECT_FALSE(AskOkCancel("overwrite?"));
  // The two scripted answers are used up by now, so this question gets no; it is still recorded,
  // as calls[3].
  EXPECT_FALSE(AskYesNo("no answer left"));
  std::thread worker([] { ShowInfo("from a worker"); });
  // Joining first guarantees that the worker's message is recorded before the calls are fetched.
  worker.join();
  auto calls = boxes.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, "error");
  EXPECT_EQ(calls[0].message, "bad");
  EXPECT_EQ(calls[1].kind, "yesno");
  EXPECT_EQ(calls[2].kind, "okcancel");
  EXPECT_EQ(calls[4].kind, "info");
  EXPECT_EQ(calls[4].message, "from a worker");
}

TEST(MessageBoxesTest, DefaultAnswersNoWithoutBlocking) {
  EXPECT_FALSE(AskYesNo("Continue?"));
  EXPECT_FALSE(AskOkCancel("Overwrite?"));
}

TEST(ShellTest, OpenGoesToTheInstalledShell) {
  EXPECT_EQ(ShellOpen("http://example.invalid/"), -1);  // nothing installed: nothing opens
  testing::RecordingShell shell;
  ShellOpen("mailto:someone@example.invalid", "p");
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], "mailto:someone@example.invalid");
  EXPECT_EQ(shell.last_parameters, "p");
}

}  // namespace
}  // namespace melvaro
