// Files from other programs can keep a film scan on an adjustment layer over the scanned picture; the editor keeps
// it on the pixel layer itself, where the scan tools find it.
#include "document/document.h"

void Document::fold_scan_adjustments() {
  size_t j = 0;
  while (j < layers.size()) {
    Layer& q = layers[j];
    Adjustments* adj = q.adjustments();
    if (!adj || !adj->scan || j == 0) {
      ++j;
      continue;
    }
    Layer& r = layers[j - 1];
    if (r.parent != q.parent || !r.is_pixels() || r.scan || q.clipped) {
      ++j;
      continue;
    }
    r.scan = std::move(adj->scan);
    r.scan_shown = q.visible;
    adj->scan.reset();
    if (!adj->is_default()) {
      ++j;
      continue;
    }
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(j));
    if (active >= j && active != 0) --active;
  }
}
