/*
 * Works out the window's geometry and the tool strip for one frame. plan cuts the window into
 * panels, handle_at finds the border grip under a point, and resized turns a drag of that grip
 * into a new rectangle. Nothing is kept between calls, so the caller holds the handle index and
 * the starting rectangle during a drag.
 */
#include "panels/main_window.h"

#include <algorithm>
#include <cmath>

namespace main_window {

Layout plan(const LayoutInput& in) {
  Layout l;
  // With no tab open the library takes over even if it was not asked for, and it then rules out
  // full screen as well.
  l.library = in.library_shown || in.tab_count == 0;
  l.full_screen = in.full_screen && in.active_document && !l.library;
  const Rect& w = in.window;
  if (l.full_screen) {
    l.central = w;
    return l;
  }
  l.menu_bar = {w.x0, w.y0, w.x1, w.y0 + MENU_BAR_HEIGHT};
  l.options_bar = {w.x0, l.menu_bar.y1, w.x1, l.menu_bar.y1 + OPTIONS_BAR_HEIGHT};
  l.bottom_bar = {w.x0, w.y1 - BOTTOM_BAR_HEIGHT, w.x1, w.y1};
  // These four edges bound the room still free, and the panels below shrink them in turn, so their
  // order decides who gets the corners. In a 1280 by 800 window with every panel shown and a grade
  // height of 312, the central area ends up at x 52 to 968, y 118 to 462.
  float left = w.x0, right = w.x1, top = l.options_bar.y1, bottom = l.bottom_bar.y0;
  if (!l.library) {
    l.toolbar = Rect{left, top, left + TOOLBAR_WIDTH, bottom};
    left += TOOLBAR_WIDTH;
  }
  if (l.library || !in.side_hidden) {
    l.side_panel = Rect{right - SIDE_PANEL_WIDTH, top, right, bottom};
    right -= SIDE_PANEL_WIDTH;
  }
  if (!l.library && in.grade_shown) {
    const float h = std::clamp(in.grade_height, GRADE_MIN, GRADE_MAX);
    l.grade_panel = Rect{left, bottom - h, right, bottom};
    bottom -= h;
  }
  l.tab_strip = {left, top, right, top + TAB_STRIP_HEIGHT};
  l.central = {left, l.tab_strip.y1, right, bottom};
  return l;
}

std::array<Rect, 8> resize_handles(const Rect& w) {
  constexpr float C = 12.0f, E = 5.0f;
  return {{
      {w.x0, w.y0, w.x0 + C, w.y0 + C},
      {w.x1 - C, w.y0, w.x1, w.y0 + C},
      {w.x0, w.y1 - C, w.x0 + C, w.y1},
      {w.x1 - C, w.y1 - C, w.x1, w.y1},
      {w.x0 + C, w.y0, w.x1 - C, w.y0 + E},
      {w.x0 + C, w.y1 - E, w.x1 - C, w.y1},
      {w.x0, w.y0 + C, w.x0 + E, w.y1 - C},
      {w.x1 - E, w.y0 + C, w.x1, w.y1 - C},
  }};
}

std::optional<int> handle_at(const Rect& window, float x, float y) {
  const auto hs = resize_handles(window);
  for (int i = 0; i < 8; ++i)
    if (hs[static_cast<size_t>(i)].contains(x, y)) return i;
  return std::nullopt;
}

std::array<int, 4> resized(const std::array<int, 4>& start, int index, float dx, float dy, int min_width,
                           int min_height) {
  // Which edges each handle moves: left, top, right, bottom.
  static constexpr bool MOVES[8][4] = {
      {true, true, false, false}, {false, true, true, false}, {true, false, false, true}, {false, false, true, true},
      {false, true, false, false}, {false, false, false, true}, {true, false, false, false}, {false, false, true, false},
  };
  if (index < 0 || index > 7) return start;
  const bool* m = MOVES[index];
  const int ix = static_cast<int>(std::lround(dx)), iy = static_cast<int>(std::lround(dy));
  int x0 = start[0], y0 = start[1], x1 = start[0] + start[2], y1 = start[1] + start[3];
  // The minimum size stops the moving edge and leaves the opposite one alone: from x 100 and width
  // 1000, a left edge dragged by +100 stops at min(200, 1100 - 960) = 140.
  if (m[0]) x0 = std::min(x0 + ix, x1 - min_width);
  if (m[2]) x1 = std::max(x1 + ix, x0 + min_width);
  if (m[1]) y0 = std::min(y0 + iy, y1 - min_height);
  if (m[3]) y1 = std::max(y1 + iy, y0 + min_height);
  return {x0, y0, x1 - x0, y1 - y0};
}

OptionsStrip options_strip(bool active_document, bool library_shown, bool transform_live, ToolId tool,
                           bool liquify_live) {
  // The tests run by priority, so a live transform shows its strip even while the Crop tool is
  // chosen.
  if (!active_document || library_shown) return OptionsStrip::None;
  if (transform_live) return OptionsStrip::Transform;
  if (tool == ToolId::Crop) return OptionsStrip::Crop;
  if (tool == ToolId::Liquify || liquify_live) return OptionsStrip::Liquify;
  return OptionsStrip::General;
}

}  // namespace main_window
