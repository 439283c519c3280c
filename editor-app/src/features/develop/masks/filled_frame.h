#pragma once
// Layout of the masks' rows. A group of controls on a filled rounded rectangle as wide as the free width: the fill is drawn under the
// controls once their height is known. Frames may nest.
#include <imgui.h>

namespace maskui {

class FilledFrame {
 public:
  // No fill when `fill` is 0 (the frame only groups).
  explicit FilledFrame(ImU32 fill, float padding = 4.0f);
  ~FilledFrame();
  FilledFrame(const FilledFrame&) = delete;
  FilledFrame& operator=(const FilledFrame&) = delete;

 private:
  ImDrawListSplitter splitter_;
  ImVec2 start_;
  float width_, padding_;
  ImU32 fill_;
};

// Continues the line so that the next `width` points of items end at the free region's right edge (or just after
// the last item when they do not fit). Frames shift the group's left edge, so positions are taken on the screen.
void same_line_right(float width);

}  // namespace maskui
