// Controls made the way every window of the program makes them: named by their design name,
// captions taken as given.
#pragma once

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace melvaro {

// A group box whose caption is blue; its children keep the normal text colour.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption);
// A plain-text label.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption);

}  // namespace melvaro
