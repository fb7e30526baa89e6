/*
 * Repositions anchored children through one event filter object per parent, which both public
 * entry points find or create through AnchorKeeper::Of. Each rectangle is computed afresh from the
 * design values, never from the current geometry, so repeated resizing adds up no error.
 */
#include "app/qt_anchors.h"

#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace melvaro {

namespace {

// Watches one parent and places its anchored children on every resize.
class AnchorKeeper : public QObject {
 public:
  // Being a child of the widget it watches, the keeper is deleted with it, so parent_ stays valid.
  explicit AnchorKeeper(QWidget* parent) : QObject(parent), parent_(parent) { parent->installEventFilter(this); }

  // Sharing one keeper per parent is what lets the callback run after all the children are placed.
  static AnchorKeeper* Of(QWidget* parent) {
    for (QObject* child : parent->children()) {
      if (auto* keeper = dynamic_cast<AnchorKeeper*>(child)) return keeper;
    }
    return new AnchorKeeper(parent);
  }

  void Add(QWidget* child, QRect design, QSize parent_design, int anchors) {
    entries_.push_back({child, design, parent_design, anchors});
    child->setGeometry(AnchoredGeometry(design, parent_design, anchors, parent_->size()));
  }

  void SetAfter(std::function<void()> after) { after_ = std::move(after); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent_ && event->type() == QEvent::Resize) {
      for (const Entry& entry : entries_) {
        // The child was deleted; QPointer has become null.
        if (entry.child.isNull()) continue;
        entry.child->setGeometry(AnchoredGeometry(entry.design, entry.parent_design, entry.anchors, parent_->size()));
      }
      if (after_) after_();
    }
    // Lets the parent handle the event as well.
    return false;
  }

 private:
  struct Entry {
    QPointer<QWidget> child;
    QRect design;
    QSize parent_design;
    int anchors;
  };
  QWidget* parent_;
  std::vector<Entry> entries_;
  std::function<void()> after_;
};

// One axis: the start and the length for a parent now `size` long.
void Place(int design_start, int design_length, int design_parent, bool near, bool far, int size, int* start,
           int* length) {
  // Start 8 and length 361 in a parent of 377 give a gap of 8. At size 477, both anchors stretch
  // the length to 461, and far alone moves the start to 108.
  const int far_gap = design_parent - design_start - design_length;
  if (near && far) {
    *start = design_start;
    *length = std::max(0, size - design_start - far_gap);
  } else if (far) {
    *start = size - far_gap - design_length;
    *length = design_length;
  } else {
    *start = design_start;
    *length = design_length;
  }
}

}  // namespace

QRect AnchoredGeometry(QRect design, QSize parent_design, int anchors, QSize parent_size) {
  int x = 0, y = 0, w = 0, h = 0;
  Place(design.x(), design.width(), parent_design.width(), (anchors & kAnchorLeft) != 0, (anchors & kAnchorRight) != 0,
        parent_size.width(), &x, &w);
  Place(design.y(), design.height(), parent_design.height(), (anchors & kAnchorTop) != 0,
        (anchors & kAnchorBottom) != 0, parent_size.height(), &y, &h);
  return QRect(x, y, w, h);
}

// The child must already have a parent widget.
void AnchorWidget(QWidget* child, QRect design, QSize parent_design, int anchors) {
  AnchorKeeper::Of(child->parentWidget())->Add(child, design, parent_design, anchors);
}

// Replaces any earlier callback for this parent; it first runs at the next resize.
void OnAnchoredResize(QWidget* parent, std::function<void()> after) {
  AnchorKeeper::Of(parent)->SetAfter(std::move(after));
}

}  // namespace melvaro
