#pragma once
// A group of controls on a filled rounded rectangle as wide as the free width: the fill is drawn under the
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

}  // namespace maskui
