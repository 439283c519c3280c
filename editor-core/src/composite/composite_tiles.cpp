/*
 * Reorders the pending tail of a part queue around what is on screen. requeue_near splits the
 * entries from `position` on into bases and tops, ranks the tops through tiles_near, and has
 * push_with_covers emit each one after the bases it overlaps. Entries before `position` keep their
 * place, and queued_rects reads the queue without changing it.
 */
#include "composite/composite_tiles.h"

#include <algorithm>
#include <cmath>

namespace gpu {

PixelRect CompositeTiles::part_rect(uint64_t p) const {
  // The floor of 1 keeps the modulo and division defined while parts_across is 0. With 4 parts
  // across and a part_size of 256, part 6 starts at x 512, y 256.
  const uint64_t across = std::max<uint64_t>(parts_across, 1);
  const uint64_t x0 = (p % across) * part_size, y0 = (p / across) * part_size;
  return PixelRect{x0, y0, std::min(width, x0 + part_size), std::min(height, y0 + part_size)};
}

std::vector<uint64_t> CompositeTiles::tiles_near(const std::vector<uint64_t>& list, PixelRect r,
                                                 PixelRect excluded, double cx, double cy) const {
  const bool exclude = !(excluded == PixelRect{0, 0, 0, 0});
  std::vector<std::pair<double, uint64_t>> kept;
  for (uint64_t p : list) {
    const PixelRect pr = part_rect(p);
    if (!rects_meet(pr, r) || (exclude && rects_meet(pr, excluded))) continue;
    const double px = (double(pr.x0) + double(pr.x1)) * 0.5, py = (double(pr.y0) + double(pr.y1)) * 0.5;
    // Squared distance from the part's centre is enough for ordering, so no root is taken.
    kept.emplace_back((px - cx) * (px - cx) + (py - cy) * (py - cy), p);
  }
  // Stable, so parts equally far from the centre keep their order in `list`.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::vector<uint64_t> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(k.second);
  return out;
}

void CompositeTiles::push_with_covers(std::vector<ViewPart>& out, std::vector<uint64_t>& bases, uint64_t p) const {
  const PixelRect r = part_rect(p);
  const uint64_t a = std::max<uint64_t>(alignment, 1);
  // The start is tested before subtracting because the coordinates are unsigned, then rounded down
  // to the alignment: x0 = 512 with margin 10 and alignment 256 gives 502, then 256. The ends are
  // only clipped to the document.
  const PixelRect area{(r.x0 > top_margin ? r.x0 - top_margin : 0) / a * a,
                       (r.y0 > top_margin ? r.y0 - top_margin : 0) / a * a, std::min(width, r.x1 + top_margin),
                       std::min(height, r.y1 + top_margin)};
  std::vector<uint64_t> rest;
  rest.reserve(bases.size());
  for (uint64_t b : bases) {
    if (rects_meet(part_rect(b), area))
      out.push_back(ViewPart{ViewPart::Base, b});
    else
      rest.push_back(b);
  }
  // A base shared by several tops is thus queued once, ahead of the first that needs it.
  bases = std::move(rest);
  out.push_back(ViewPart{ViewPart::Top, p});
}

void CompositeTiles::requeue_near(PixelRect visible, PixelRect near) {
  const double cx = (double(visible.x0) + double(visible.x1)) * 0.5;
  const double cy = (double(visible.y0) + double(visible.y1)) * 0.5;
  const uint64_t pos = std::min<uint64_t>(position, queue.size());
  std::vector<ViewPart> pending(queue.begin() + static_cast<std::ptrdiff_t>(pos), queue.end());
  queue.resize(pos);
  std::vector<uint64_t> bases, tops;
  for (const ViewPart& v : pending) (v.kind == ViewPart::Base ? bases : tops).push_back(v.index);

  const std::vector<uint64_t> vis = tiles_near(tops, visible, PixelRect{0, 0, 0, 0}, cx, cy);
  // Passing `visible` as the exclusion keeps a top that meets both rectangles from being queued
  // twice.
  const std::vector<uint64_t> nea = tiles_near(tops, near, visible, cx, cy);
  std::vector<ViewPart> order;
  order.reserve(pending.size());
  for (uint64_t p : vis) push_with_covers(order, bases, p);
  const uint64_t first = order.size();
  for (uint64_t p : nea) push_with_covers(order, bases, p);
  const uint64_t second = order.size();
  // Leftover bases go before the leftover tops, which are appended without looking up their
  // covers.
  for (uint64_t b : bases) order.push_back(ViewPart{ViewPart::Base, b});
  for (uint64_t t : tops)
    if (std::find(vis.begin(), vis.end(), t) == vis.end() && std::find(nea.begin(), nea.end(), t) == nea.end())
      order.push_back(ViewPart{ViewPart::Top, t});
  // Both ends are indices into the whole queue and count bases too: pos 10 with 6 visible entries
  // gives 16.
  visible_end = pos + first;
  near_end = pos + second;
  queue.insert(queue.end(), order.begin(), order.end());
}

std::vector<QueuedRect> CompositeTiles::queued_rects() const {
  std::vector<QueuedRect> out;
  auto add = [&](const ViewPart& v) {
    if (v.kind != ViewPart::Top) return;
    const PixelRect r = part_rect(v.index);
    out.push_back(QueuedRect{r.x0, r.y0, r.x1, r.y1, v.index < small_change.size() ? small_change[v.index] : uint8_t{0}});
  };
  for (uint64_t i = std::min<uint64_t>(position, queue.size()); i < queue.size(); ++i) add(queue[i]);
  for (const ViewPart& v : deferred) add(v);
  return out;
}

}  // namespace gpu
