#include "features/scan/correction_text.h"

#include <cmath>
#include <cstdio>

namespace scanui_panel {

std::string correction_text(float v) {
  const double r = std::isfinite(v) ? std::round(double(v)) : 0.0;
  char buf[32];
  // A value that rounds to zero shows "+0", whatever its sign.
  if (r < 0) std::snprintf(buf, sizeof buf, "-%.0f", -r);
  else std::snprintf(buf, sizeof buf, "+%.0f", r + 0.0);
  return buf;
}

}  // namespace scanui_panel
