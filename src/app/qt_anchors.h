// Child widgets placed at design positions that follow their parent's edges as it is resized:
// a child anchored left and right stretches with the parent, one anchored right only keeps its
// distance to the right edge, and so on.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

namespace melvaro {

enum Anchor : int {
  kAnchorLeft = 1,
  kAnchorTop = 2,
  kAnchorRight = 4,
  kAnchorBottom = 8,
  kAnchorLeftTop = kAnchorLeft | kAnchorTop,
  kAnchorAll = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom,
};

// Places `child` at `design` within its parent, whose size at design time was `parent_design`,
// and from then on keeps the distances to the parent's edges named by `anchors` whenever the
// parent is resized. A child with neither left nor right (top nor bottom) keeps its design x (y).
void AnchorWidget(QWidget* child, QRect design, QSize parent_design, int anchors);

// Runs `after` each time `parent` is resized, after its anchored children have been placed.
void OnAnchoredResize(QWidget* parent, std::function<void()> after);

// The geometry of a child anchored as above for a parent now `parent_size` in size.
QRect AnchoredGeometry(QRect design, QSize parent_design, int anchors, QSize parent_size);

}  // namespace melvaro
