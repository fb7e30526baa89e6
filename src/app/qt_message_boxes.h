// Real modal message boxes. Safe to call from a worker thread: the box is shown by the main
// thread while the caller waits for the answer.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/message_boxes.h"

namespace melvaro {

class QtMessageBoxes : public MessageBoxes {
 public:
  // Boxes are modal over `parent` (may be null).
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowError(const std::string& message) override;
  void ShowInfo(const std::string& message) override;
  bool AskYesNo(const std::string& message) override;
  bool AskOkCancel(const std::string& message) override;
  bool AskYesNoDefaultNo(const std::string& message) override;

 private:
  enum class Kind { kError, kInfo, kYesNo, kOkCancel, kYesNoDefaultNo };
  bool Show(Kind kind, const std::string& message);
  bool ShowOnThisThread(Kind kind, const std::string& message);

  QPointer<QWidget> parent_;
};

}  // namespace melvaro
