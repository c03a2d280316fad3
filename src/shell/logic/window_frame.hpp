#pragma once

// Where a point of an undecorated window falls: the page draws the title
// bar and the window has no system frame, so the shell finds the resize
// edges and the title bar itself.
namespace pelmora::shell {

enum class FrameHit { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// In the window's pixels.
struct FrameMetrics {
  int border = 6;         // the resize band along every edge
  int title_height = 48;  // the page's title bar
};

// The part at (`x`, `y`) of a window `width` by `height`: a maximised or
// fixed-size window has no resize edges; the title bar band is Caption.
FrameHit frame_hit(int x, int y, int width, int height, const FrameMetrics& metrics, bool resizable, bool maximized);

// The metrics at a display scale (1 at 96 dpi).
FrameMetrics scaled_frame(double scale);

}  // namespace pelmora::shell
