#pragma once
// What the program's window shows of the side column once a document is open, as its screenshots tell it.
#include <algorithm>

#include "x11_shot.h"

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
