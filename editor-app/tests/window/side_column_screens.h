#pragma once
// What the program's window shows of the side column once a document is open, as its screenshots tell it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "document/document.h"
#include "x11_shot.h"

// A 600 x 400 layer of one colour, for the side column's layer stacks.
inline Layer pixel_layer(uint64_t id, const char* name, std::optional<uint64_t> parent, Rgba16 colour) {
  Layer l;
  l.id = id;
  l.name = name;
  l.parent = parent;
  l.kind = RasterRgba16::filled_rgba16(600, 400, colour);
  return l;
}

// The editing view with the document: the side panel's fill beside a coloured picture in the centre.
inline bool document_view(const x11shot::Shot& s) {
  if (s.width < 1000) return false;
  int coloured = 0;
  for (int y = 150; y < s.height - 60; y += 6)
    for (int x = 80; x < s.width - 340; x += 6) {
      const x11shot::Rgb c = s.color(x, y);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 60) ++coloured;
    }
  return coloured > 100;
}

// The layers area's fill (38) in the action row's left margin, and the header's (43) above the list.
inline bool layers_area_shown(const x11shot::Shot& s) {
  if (!document_view(s) || !s.grey(s.width - 306, s.height - 40, 38, 2)) return false;
  for (int y = s.height / 3; y < s.height - 100; ++y)
    if (s.grey(s.width - 306, y, 43, 1)) return true;
  return false;
}

// The middle of the selected layer row (its fill, 60, down 44 px at the panel's right end), or -1.
inline int selected_row(const x11shot::Shot& s) {
  for (int y = s.height / 3; y < s.height - 60; ++y) {
    bool fill = true;
    for (int dy = 0; dy <= 44 && fill; dy += 4) fill = s.grey(s.width - 40, y + dy, 60, 2);
    if (fill) return y + 25;
  }
  return -1;
}

// Whether the accent orange (a warm, strong colour: the tab's unsaved mark, the default button of a question)
// shows somewhere in the rectangle [x0, x1) x [y0, y1).
inline bool accent_in(const x11shot::Shot& s, int x0, int y0, int x1, int y1) {
  for (int y = std::max(y0, 0); y < std::min(y1, s.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, s.width); ++x) {
      const x11shot::Rgb c = s.color(x, y);
      if (c.r > 180 && c.g > 100 && c.g < 190 && c.b < 90 && c.r - c.b > 120) return true;
    }
  return false;
}

// The document's tab shows its unsaved mark (in the tab strip, left of the middle).
inline bool unsaved_mark(const x11shot::Shot& s) { return accent_in(s, 60, 90, s.width / 2, 118); }

// A question over the window: its default button in the middle of the window.
inline bool question_shown(const x11shot::Shot& s) {
  return accent_in(s, s.width / 2 - 250, s.height / 2 - 80, s.width / 2 + 250, s.height / 2 + 80);
}

// A screen with the layers area whose selected row shows at the same place as in the screenshot before: the list
// is in place. `row` keeps the place seen last.
inline std::function<bool(const x11shot::Shot&)> selected_row_settled(int& row) {
  return [&row](const x11shot::Shot& s) {
    if (!layers_area_shown(s)) return false;
    const int y = selected_row(s);
    const bool same = y > 0 && y == row;
    row = y;
    return same;
  };
}
