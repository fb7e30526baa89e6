/*
 * Sends each free message function to the MessageBoxes object installed at the time, held in one
 * atomic pointer. Until another is installed, that is a built-in object which prints a title and
 * the text to standard error and answers each question with false, so nothing waits for input.
 */
#include "message_boxes.h"

#include <atomic>
#include <cstdio>

namespace melvaro {

namespace {

class StderrMessageBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& message) override { Print("Error", message); }
  void ShowInfo(const std::string& message) override { Print("Information", message); }
  bool AskYesNo(const std::string& message) override {
    Print("Confirm", message);
    return false;
  }
  bool AskOkCancel(const std::string& message) override {
    Print("Warning", message);
    return false;
  }

 private:
  static void Print(const char* title, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", title, message.c_str());
  }
};

StderrMessageBoxes default_boxes;
std::atomic<MessageBoxes*> current{&default_boxes};

}  // namespace

// Null is swapped for the built-in object, so the functions below can call through the pointer
// without a check.
void SetMessageBoxes(MessageBoxes* boxes) { current.store(boxes ? boxes : &default_boxes); }

void ShowError(const std::string& message) { current.load()->ShowError(message); }
void ShowInfo(const std::string& message) { current.load()->ShowInfo(message); }
bool AskYesNo(const std::string& message) { return current.load()->AskYesNo(message); }
bool AskOkCancel(const std::string& message) { return current.load()->AskOkCancel(message); }
bool AskYesNoDefaultNo(const std::string& message) { return current.load()->AskYesNoDefaultNo(message); }

}  // namespace melvaro
