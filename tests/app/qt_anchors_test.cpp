/*
 * Checks the anchor arithmetic by resizing one design rectangle into several parents and comparing
 * the exact result.
 */
#include "app/qt_anchors.h"

#include <gtest/gtest.h>

namespace melvaro {
namespace {

TEST(AnchoredGeometryTest, KeepsTheDistancesToTheAnchoredEdges) {
  // The distances to keep are 750 - 571 - 72 = 107 on the right and 49 - 16 - 25 = 8 at the
  // bottom, so a 950 wide parent gives x = 950 - 107 - 72 = 771.
  const QSize design_parent(750, 49);
  const QRect design(571, 16, 72, 25);
  const struct {
    int anchors;
    QSize parent;
    QRect expected;
  } cases[] = {
      {kAnchorLeftTop, QSize(950, 60), QRect(571, 16, 72, 25)},
      {kAnchorTop | kAnchorRight, QSize(950, 60), QRect(771, 16, 72, 25)},
      {kAnchorLeftTop | kAnchorRight, QSize(950, 60), QRect(571, 16, 272, 25)},
      {kAnchorAll, QSize(950, 60), QRect(571, 16, 272, 36)},
      {kAnchorLeft | kAnchorBottom, QSize(700, 100), QRect(571, 67, 72, 25)},
      // A stretching control never gets a negative size.
      {kAnchorAll, QSize(100, 10), QRect(571, 16, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnchoredGeometry(design, design_parent, c.anchors, c.parent), c.expected) << c.anchors;
  }
}

}  // namespace
}  // namespace melvaro
