#pragma once
// The document tab strip: the fixed Library tab, then one tab per open document with its name, a close button
// and a dot for unsaved changes. At most one tab action is carried out per frame, after the whole strip is drawn.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panels/main_window.h"

struct TabInfo {
  size_t index = 0;
  std::string name;
  bool unsaved = false;
  bool active = false;  // the active index, library hidden
};

struct TabAction {
  enum class Kind : uint8_t { None, ShowLibrary, Activate, Close } kind = Kind::None;
  size_t index = 0;
};

namespace tab_bar {
// The width of a document tab for its name's width.
float tab_width(float name_width);
// Draws the strip in the rectangle and returns the action asked for.
TabAction draw(const Rect& area, uint8_t language, bool library_shown, const std::vector<TabInfo>& tabs);
}  // namespace tab_bar
