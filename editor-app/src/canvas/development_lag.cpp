#include "canvas/development_lag.h"

#include "develop/rawlayer.h"
#include "document/document.h"

namespace {

// The layer's pixels show its current settings.
bool shows_current(const Layer& l, const Document& d) {
  const RasterRgba16* px = l.pixels();
  return px && develop_key(*l.raw, d.mode, d.space, px->width, px->height) == l.raw->developed_key;
}

}  // namespace

bool full_resolution_behind(const Document& full, const Document& reduced) {
  for (const Layer& l : full.layers) {
    if (!l.raw || !l.pixels() || shows_current(l, full)) continue;
    // The twin is found by id: the reduced copy's order may differ after a reorder.
    for (const Layer& twin : reduced.layers)
      if (twin.id == l.id && twin.raw && shows_current(twin, reduced)) return true;
  }
  return false;
}
