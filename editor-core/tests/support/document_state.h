#pragma once
// The exact state of a document for before/after comparisons: sizes, mode, space, layers and every raster by
// its tile identities.
#include <string>
#include <vector>

#include "document/document.h"

namespace doc_test {

inline std::vector<uint64_t> tile_ids(const RasterRgba16& r) {
  std::vector<uint64_t> v{r.width, r.height};
  for (const auto& t : r.tiles) v.push_back(t.identity());
  return v;
}
inline std::vector<uint64_t> tile_ids(const RasterU16& r) {
  std::vector<uint64_t> v{r.width, r.height};
  for (const auto& t : r.tiles) v.push_back(t.identity());
  return v;
}

// Every value and tile identity that an operation may change, in a fixed order.
inline std::vector<uint64_t> state_of(const Document& d) {
  std::vector<uint64_t> s{d.width, d.height, uint64_t(d.mode), uint64_t(d.space), d.active, d.next_id,
                          d.layers.size(), d.channels.size()};
  auto add = [&](const std::vector<uint64_t>& v) { s.insert(s.end(), v.begin(), v.end()); };
  for (const Layer& l : d.layers) {
    s.push_back(l.id);
    s.push_back(l.mask_parts.size());
    if (const RasterRgba16* p = l.pixels()) add(tile_ids(*p));
    s.push_back(l.k_plane.has_value());
    if (l.k_plane) add(tile_ids(*l.k_plane));
    s.push_back(l.mask.has_value());
    if (l.mask) add(tile_ids(*l.mask));
    if (l.raw) {
      s.push_back(l.raw->geometry.size());
      s.push_back(l.raw->developed_key);
    }
  }
  for (const Channel& c : d.channels) add(tile_ids(c.plane));
  return s;
}

}  // namespace doc_test
