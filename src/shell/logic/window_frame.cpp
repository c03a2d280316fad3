/*
 * Hit-tests a point against the resize bands and title strip of a window that draws its own frame,
 * and scales the default band sizes to a display scale.
 */
#include "shell/logic/window_frame.hpp"

#include <cmath>

namespace pelmora::shell {

FrameHit frame_hit(int x, int y, int width, int height, const FrameMetrics& metrics, bool resizable, bool maximized) {
  // Points outside the window are Client.
  if (x < 0 || y < 0 || x >= width || y >= height) return FrameHit::Client;
  if (resizable && !maximized) {
    const bool left = x < metrics.border, right = x >= width - metrics.border;
    const bool top = y < metrics.border, bottom = y >= height - metrics.border;
    // Corners are tested before edges, so a point in both the top and left bands is TopLeft; with
    // width 800 and border 6, x 795 is in the right band because 795 >= 794.
    if (top && left) return FrameHit::TopLeft;
    if (top && right) return FrameHit::TopRight;
    if (bottom && left) return FrameHit::BottomLeft;
    if (bottom && right) return FrameHit::BottomRight;
    if (top) return FrameHit::Top;
    if (bottom) return FrameHit::Bottom;
    if (left) return FrameHit::Left;
    if (right) return FrameHit::Right;
  }
  // A maximised or fixed-size window skips the bands, so its top 48 pixels are Caption all the way
  // to the edges.
  return y < metrics.title_height ? FrameHit::Caption : FrameHit::Client;
}

FrameMetrics scaled_frame(double scale) {
  const FrameMetrics base;
  // Rounded to the nearest pixel: at 1.25 the border is 7.5 and becomes 8, and the title height is
  // 60.
  auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  return FrameMetrics{scaled(base.border), scaled(base.title_height)};
}

}  // namespace pelmora::shell
