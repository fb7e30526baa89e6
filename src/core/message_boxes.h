// The four kinds of modal message box, behind an interface so that the window shows real boxes,
// the command-line tool prints, and tests answer from a script.
#pragma once

#include <string>

namespace melvaro {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowError(const std::string& message) = 0;    // "Error", OK
  virtual void ShowInfo(const std::string& message) = 0;     // "Information", OK
  virtual bool AskYesNo(const std::string& message) = 0;     // "Confirm", Yes/No: true for Yes
  virtual bool AskOkCancel(const std::string& message) = 0;  // "Warning", OK/Cancel: true for OK
  // A Yes/No question whose default (Enter) is No, for a Yes that loses data.
  virtual bool AskYesNoDefaultNo(const std::string& message) { return AskYesNo(message); }
};

// Installs the implementation the free functions below use; nullptr restores the default, which
// writes the message to standard error and answers No/Cancel. The caller keeps ownership.
void SetMessageBoxes(MessageBoxes* boxes);

void ShowError(const std::string& message);
void ShowInfo(const std::string& message);
bool AskYesNo(const std::string& message);
bool AskOkCancel(const std::string& message);
bool AskYesNoDefaultNo(const std::string& message);

}  // namespace melvaro
