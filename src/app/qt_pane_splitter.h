// A thin bar between two panes: dragging it moves the border, and the panes take the new border
// only when the mouse is released (nothing is drawn during the drag).
#pragma once

#include <QFrame>
#include <functional>

namespace melvaro {

class PaneSplitter : public QFrame {
 public:
  // `moved` receives the distance the mouse travelled, in pixels (negative: to the left).
  PaneSplitter(QWidget* parent, std::function<void(int)> moved);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(int)> moved_;
  int press_x_ = 0;
  bool dragging_ = false;
};

}  // namespace melvaro
