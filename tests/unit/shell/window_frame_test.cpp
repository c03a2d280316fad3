/*
 * Checks frame_hit, which sorts a point of an 800 by 600 window into a resize edge or corner, the
 * draggable title bar, or the page. It also checks scaled_frame, which grows the border and the
 * title bar with the display scale.
 */
#include "shell/logic/window_frame.hpp"

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

TEST(WindowFrame, EdgesResizeAndTheTitleBarDrags) {
  // The cases fit a 6-pixel border and a 48-pixel title bar: x 0..5 is the left edge, x 794..799
  // the right edge, y 6..47 the title bar, and y from 48 down the page.
  const FrameMetrics metrics{6, 48};
  struct Case {
    int x, y;
    bool resizable, maximized;
    FrameHit hit;
  } cases[] = {
      {0, 0, true, false, FrameHit::TopLeft},
      {799, 0, true, false, FrameHit::TopRight},
      {0, 599, true, false, FrameHit::BottomLeft},
      {799, 599, true, false, FrameHit::BottomRight},
      {400, 2, true, false, FrameHit::Top},
      {400, 597, true, false, FrameHit::Bottom},
      {3, 300, true, false, FrameHit::Left},
      {794, 300, true, false, FrameHit::Right},
      {400, 6, true, false, FrameHit::Caption},
      {400, 47, true, false, FrameHit::Caption},
      {400, 48, true, false, FrameHit::Client},
      {6, 300, true, false, FrameHit::Client},
      // Without resizing, or maximised, the edges are the page's.
      {400, 2, false, false, FrameHit::Caption},
      {3, 300, true, true, FrameHit::Client},
      {0, 0, true, true, FrameHit::Caption},
      {-1, 10, true, false, FrameHit::Client},
      {800, 10, true, false, FrameHit::Client},
  };
  // A point outside the window, such as x = -1 or x = 800, falls to the page.
  for (const auto& c : cases)
    EXPECT_EQ(frame_hit(c.x, c.y, 800, 600, metrics, c.resizable, c.maximized), c.hit) << c.x << "," << c.y;
}

TEST(WindowFrame, MetricsFollowTheDisplayScale) {
  EXPECT_EQ(scaled_frame(1).title_height, 48);
  // The title bar grows from 48 to 72 at scale 1.5, exactly 48 × 1.5.
  EXPECT_EQ(scaled_frame(1.5).title_height, 72);
  EXPECT_EQ(scaled_frame(1.5).border, 9);
  // The border is 9 at scale 1.5 and 8 at 1.25. Both fit a base border of 6, with 7.5 given as 8.
  EXPECT_EQ(scaled_frame(1.25).border, 8);
}

}  // namespace
}  // namespace pelmora::shell
