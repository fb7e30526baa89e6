#include "app/asked_cancel.h"

#include <gtest/gtest.h>

#include "core/message_boxes.h"

namespace melvaro {
namespace {

// Answers every question with `answer`; the job's end can arrive while a question is open.
class EndingBoxes : public MessageBoxes {
 public:
  EndingBoxes(bool answer, AskedCancel* cancel, bool end_while_open)
      : answer_(answer), cancel_(cancel), end_while_open_(end_while_open) {}
  void ShowError(const std::string&) override {}
  void ShowInfo(const std::string&) override {}
  bool AskYesNo(const std::string&) override {
    if (end_while_open_) handled_at_once_ = cancel_->EndNow();
    return answer_;
  }
  bool AskOkCancel(const std::string&) override { return answer_; }
  bool handled_at_once_ = true;

 private:
  bool answer_;
  AskedCancel* cancel_;
  bool end_while_open_;
};

TEST(AskedCancelTest, AnEndWhileTheQuestionIsOpenWaitsForTheAnswerAndIsNotAStop) {
  struct Case {
    bool yes;
    bool end_while_open;
    bool stop;  // what Ask gives
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.yes ? "Yes" : "No") + (c.end_while_open ? ", ended meanwhile" : ""));
    AskedCancel cancel;
    EndingBoxes boxes(c.yes, &cancel, c.end_while_open);
    SetMessageBoxes(&boxes);
    int ends = 0;
    EXPECT_EQ(cancel.Ask("Are You Sure ?", [&] { ++ends; }), c.stop);
    SetMessageBoxes(nullptr);
    EXPECT_EQ(boxes.handled_at_once_, !c.end_while_open);
    EXPECT_EQ(ends, c.end_while_open ? 1 : 0);
    // With no question open an end is handled at once.
    EXPECT_TRUE(cancel.EndNow());
  }
}

}  // namespace
}  // namespace melvaro
