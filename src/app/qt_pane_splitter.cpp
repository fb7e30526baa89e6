/*
 * Turns a left-button press and release into one signed horizontal distance for the callback given
 * at construction. The press stores the global start position; the release subtracts it, and only
 * if a press came first.
 */
#include "app/qt_pane_splitter.h"

#include <QMouseEvent>

namespace melvaro {

PaneSplitter::PaneSplitter(QWidget* parent, std::function<void(int)> moved) : QFrame(parent), moved_(std::move(moved)) {
  setFrameShape(QFrame::VLine);
  setFrameShadow(QFrame::Raised);
  setLineWidth(1);
  setFixedWidth(2);
  setCursor(Qt::SplitHCursor);
}

void PaneSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  press_x_ = static_cast<int>(event->globalPosition().x());
  dragging_ = true;
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  // Pressed at x 300 and released at 260 gives -40; a click without movement reports nothing.
  const int moved = static_cast<int>(event->globalPosition().x()) - press_x_;
  if (moved != 0 && moved_) moved_(moved);
}

}  // namespace melvaro
