/*
 * Computes the choices and measures behind a streamed view as small functions that draw nothing
 * themselves. State such as the prefetch request, the previous bound and the learned part times is
 * passed in by the caller; only the streaming switch is remembered here. learn_part_time yields
 * the seconds per part that parts_budget and slow_from_estimate work with, and refined_rects
 * yields rectangles in the form refined_overlay_pieces places on screen.
 */
#include "canvas/view_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/numeric.h"
#include "document/document.h"

bool stream_switch_from(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

bool stream_switch() {
  static const bool on = stream_switch_from(std::getenv("EDITOR_STREAM"));
  return on;
}

// The limit is inclusive: 8000 by 5000 pixels already streams.
bool document_streams(uint64_t width, uint64_t height, bool stream_switch_on) {
  return stream_switch_on && width * height >= 40000000ull;
}

// Solves (1 + 2f)² · area = wanted area for the margin f. An area of 4000 by 2000 wants 12,000,000
// pixels and gets about 0.112; 2000 by 1500 would get 0.5 and is held to 0.35.
double prefetch_fraction(DocRect visible) {
  const uint64_t w = visible.x1 > visible.x0 ? visible.x1 - visible.x0 : 0;
  const uint64_t h = visible.y1 > visible.y0 ? visible.y1 - visible.y0 : 0;
  double a = static_cast<double>(w) * static_cast<double>(h);
  // An empty area counts as one pixel so that the division below is defined.
  if (a == 0.0) a = 1.0;
  const double f = (std::sqrt(std::max(1.3 * a, 12000000.0) / a) - 1.0) * 0.5;
  return std::clamp(f, 0.1, 0.35);
}

DocRect prefetch_widened(DocRect visible, uint64_t width, uint64_t height) {
  const uint64_t w = visible.x1 > visible.x0 ? visible.x1 - visible.x0 : 0;
  const uint64_t h = visible.y1 > visible.y0 ? visible.y1 - visible.y0 : 0;
  const double f = prefetch_fraction(visible);
  const uint64_t mx = sat_u64(std::floor(static_cast<double>(w) * f));
  const uint64_t my = sat_u64(std::floor(static_cast<double>(h) * f));
  // The sides are unsigned, so the margin is compared before it is subtracted, and the additions
  // are capped before they could wrap.
  return {visible.x0 > mx ? visible.x0 - mx : 0, visible.y0 > my ? visible.y0 - my : 0,
          std::min(visible.x1 + std::min(mx, UINT64_MAX - visible.x1), width),
          std::min(visible.y1 + std::min(my, UINT64_MAX - visible.y1), height)};
}

static bool inside(DocRect a, DocRect b) { return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1; }

bool view_prefetch_region(PrefetchRequest& request, bool request_new, bool zoomed, DocRect visible,
                          uint64_t width, uint64_t height, std::optional<DocRect> region_composite) {
  // Taking clears the request even when no region composite exists, so a second take returns false
  // until something is registered again.
  if (!request_new) {
    const bool was = request.pending;
    request.pending = false;
    return was && region_composite.has_value();
  }
  if (!zoomed) return false;
  const DocRect widened = prefetch_widened(visible, width, height);
  // While a request is pending, a composite that already covers the visible area makes a new one
  // needless.
  if (request.pending && region_composite && (visible.empty() || inside(visible, *region_composite))) return false;
  DocRect region = visible;
  if (!widened.empty()) {
    // Widening clips to the document; the visible right and bottom edges are restored if they
    // reach beyond it.
    region = widened;
    if (!visible.empty()) {
      region.x1 = std::max(region.x1, visible.x1);
      region.y1 = std::max(region.y1, visible.y1);
    }
  }
  request.pending = true;
  request.region = region;
  return region_composite.has_value();
}

// The bound one walk arrives at, starting from the layer at `start`.
static uint64_t walk_bound(std::span<const Layer> layers, size_t start) {
  const size_t count = layers.size();
  size_t item = start;
  // Climb to the outermost item holding the layer; a cycle of parents cannot climb for ever.
  for (size_t steps = 0; steps <= count; ++steps) {
    const Layer& l = layers[item];
    if (!l.parent) break;
    std::optional<size_t> up;
    // A parent that is not found, or is not a group, ends the climb at the current item.
    for (size_t i = 0; i < count; ++i)
      if (layers[i].id == *l.parent && layers[i].is_group()) {
        up = i;
        break;
      }
    if (!up) break;
    item = *up;
  }
  size_t g = Document::group_start(layers, count, item);
  // Each clipped item hands over to the item just below its lowest layer, until one is not clipped
  // or index 0 is reached.
  while (g != 0 && layers[item].clipped) {
    item = g - 1;
    g = Document::group_start(layers, count, item);
  }
  return g;
}

uint64_t base_bound(const Document& document, bool slow, std::optional<uint64_t> previous) {
  const std::span<const Layer> layers(document.layers);
  const uint64_t count = layers.size();
  // Without an active layer the bound is the layer count, which puts every layer in the base.
  const uint64_t fresh = document.has_active() ? walk_bound(layers, document.active) : count;
  if (slow && previous && *previous <= count) {
    // The count is a valid bound but not a layer index, so it must return before walk_bound reads
    // a layer at it.
    if (*previous == count) return *previous;
    if (walk_bound(layers, *previous) == *previous) return *previous;
  }
  return fresh;
}

uint64_t bound_for_preparation(uint64_t bound, uint64_t layer_count) {
  const uint64_t b = std::min(bound, layer_count);
  return b < 2 ? 0 : b;
}

std::optional<uint64_t> parts_budget(const BudgetInput& in) {
  if (in.available == 0) return 0;
  std::optional<uint64_t> budget;
  // A small visible remainder is finished in one frame if its estimate fits 0.06 s or no estimate
  // exists yet. Eight parts at 0.007 s pass; at 0.008 s they fall through to the slow-view case.
  if (in.remaining > 0 && in.remaining <= 8 && in.composite_flag &&
      (in.part_time_gpu == 0.0 || in.part_time_gpu * static_cast<double>(in.remaining) <= 0.06)) {
    budget = in.remaining;
  } else if (in.slow_view) {
    if (in.part_time_gpu == 0.0) {
      // With no measured time, a single part is the careful choice.
      budget = 1;
    } else {
      // Allows 0.025 s of GPU and 0.01 s of CPU time. At 0.004 s each that is 6 and 2 parts, so 2
      // run. The minimum of 1 below keeps slow parts progressing.
      uint64_t b = sat_u64(std::floor(0.025 / in.part_time_gpu));
      if (in.part_time_cpu > 0.0) b = std::min(b, sat_u64(std::floor(0.01 / in.part_time_cpu)));
      budget = std::max<uint64_t>(b, 1);
    }
  }
  // An unset budget stays unset here, which means no limit.
  if (budget) budget = std::min(*budget, in.available);
  return budget;
}

bool another_view_step(double spent, double longest, double share) { return spent + longest < share; }

double learn_part_time(double current, double seconds, uint64_t parts_run) {
  if (parts_run == 0) return current;
  const double t = seconds / static_cast<double>(parts_run);
  return current == 0.0 ? t : (t + current) / 2.0;
}

std::string full_composite_line(double device_ms, uint64_t parts_run, uint64_t whole_parts) {
  char buf[128];
  // The casts make the arguments match %llu on platforms where uint64_t is another type.
  std::snprintf(buf, sizeof buf, "view: full composite %.0f ms on the device (%llu of %llu parts)", device_ms,
                static_cast<unsigned long long>(parts_run), static_cast<unsigned long long>(whole_parts));
  return buf;
}

std::string full_composite_done_line(double part_time_gpu, uint64_t whole_parts) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "view: full composite done, %.0f ms per part, %llu parts in all",
                part_time_gpu * 1000.0, static_cast<unsigned long long>(whole_parts));
  return buf;
}

std::string view_times_line(uint64_t width, uint64_t height, double preparing_ms, double reduced_ms) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "view %llu\xc3\x97%llu: preparing %.1f ms, reduced view %.1f ms",
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), preparing_ms,
                reduced_ms);
  return buf;
}

// 64 layers in 0.01 s lead to 128, and in 0.04 s to 32.
uint64_t next_walk_step(uint64_t last_layers, double device_seconds) {
  constexpr uint64_t LO = 32, HI = 256;
  // NaN would fail the comparison below and double the step, so it is caught first and gives the
  // smallest one.
  if (std::isnan(device_seconds)) return LO;
  const double last = static_cast<double>(std::max<uint64_t>(last_layers, 1));
  double next = device_seconds > 0.0 ? last * WALK_STEP_SECONDS / device_seconds : 2.0 * last;
  next = std::min(next, 2.0 * last);
  if (next < static_cast<double>(LO)) return LO;
  return std::min<uint64_t>(HI, static_cast<uint64_t>(next));
}

bool slow_from_estimate(double part_time_gpu, uint64_t parts_of_whole_view) {
  return part_time_gpu * static_cast<double>(parts_of_whole_view) > 0.12;
}

uint64_t parts_of_whole_view(uint64_t composite_height, uint64_t row_height, uint64_t per_row, bool second_set) {
  if (row_height == 0) return 0;
  // Rounds up so that a partial last row counts: height 1000 with rows of 256 gives 5.
  const uint64_t rows = (composite_height + row_height - 1) / row_height;
  return rows * per_row * (second_set ? 2 : 1);
}

DocRect region_of_interest(DocRect visible, uint64_t width, uint64_t height, double idle_seconds, bool held) {
  // Written as a negation so that a NaN idle time also leaves the region unwidened.
  if (!(idle_seconds >= 0.4) || held) return visible;
  // The inner minimum makes an inverted rectangle's half width 0 instead of a wrapped number.
  const uint64_t hw = (visible.x1 - std::min(visible.x0, visible.x1)) / 2;
  const uint64_t hh = (visible.y1 - std::min(visible.y0, visible.y1)) / 2;
  return {visible.x0 > hw ? visible.x0 - hw : 0, visible.y0 > hh ? visible.y0 - hh : 0,
          std::min(visible.x1 + hw, width), std::min(visible.y1 + hh, height)};
}

bool release_full_resolution(double idle_seconds, uint8_t memory_level) {
  return idle_seconds >= 3.0 || memory_level == 1 || memory_level == 2;
}

// Rectangles that merely share an edge do not overlap.
std::vector<DocRect> overlapping(const std::vector<DocRect>& pending, DocRect v) {
  std::vector<DocRect> out;
  for (const DocRect& r : pending)
    if (r.x0 < v.x1 && r.y0 < v.y1 && r.x1 > v.x0 && r.y1 > v.y0) out.push_back(r);
  return out;
}

// For a visible area of 100 by 100 and a pending rectangle from (20, 0) to (60, 50), the result is
// two pieces beside it in the upper band and one full-width lower band.
std::vector<DocRect> refined_rects(DocRect visible, const std::vector<DocRect>& pending) {
  std::vector<DocRect> out;
  if (visible.empty()) return out;
  // Cutting at every pending top and bottom means a pending rectangle covers a band entirely or
  // not at all, which the span test below depends on.
  std::vector<uint64_t> edges{visible.y0, visible.y1};
  for (const DocRect& r : pending) {
    edges.push_back(std::clamp(r.y0, visible.y0, visible.y1));
    edges.push_back(std::clamp(r.y1, visible.y0, visible.y1));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t b = 0; b + 1 < edges.size(); ++b) {
    const uint64_t top = edges[b], bottom = edges[b + 1];
    // The horizontal spans of the pending rectangles that cover the whole band, merged.
    std::vector<std::pair<uint64_t, uint64_t>> cut;
    for (const DocRect& r : pending)
      if (r.y0 <= top && r.y1 >= bottom && r.x1 > visible.x0 && r.x0 < visible.x1)
        cut.emplace_back(std::max(r.x0, visible.x0), std::min(r.x1, visible.x1));
    std::sort(cut.begin(), cut.end());
    uint64_t x = visible.x0;
    for (const auto& [a, e] : cut) {
      if (a > x) out.push_back({x, top, a, bottom});
      // The maximum matters when a span ends inside an earlier, longer one; x must not move back.
      x = std::max(x, e);
    }
    if (x < visible.x1) out.push_back({x, top, visible.x1, bottom});
  }
  return out;
}

std::vector<OverlayPiece> refined_overlay_pieces(const std::vector<DocRect>& ready, Vec2f origin, float zoom,
                                                 float pixels_per_point, RectF target) {
  std::vector<OverlayPiece> out;
  // The lower limit keeps the snapping from dividing by zero.
  const float p = std::max(pixels_per_point, 0.25f);
  const float tw = target.width(), th = target.height();
  if (!(tw > 0 && th > 0)) return out;
  // Edges shared by neighbouring rectangles snap to the same value, so no seam opens between them.
  auto snap = [p](double v) { return static_cast<float>(std::round(v * p) / p); };
  for (const DocRect& r : ready) {
    RectF s{snap(static_cast<double>(r.x0) * zoom + origin.x), snap(static_cast<double>(r.y0) * zoom + origin.y),
            snap(static_cast<double>(r.x1) * zoom + origin.x), snap(static_cast<double>(r.y1) * zoom + origin.y)};
    s = {std::max(s.x0, target.x0), std::max(s.y0, target.y0), std::min(s.x1, target.x1), std::min(s.y1, target.y1)};
    if (!(s.x1 > s.x0 && s.y1 > s.y0)) continue;
    // Texture coordinates come from the clipped rectangle, so they stay matched to what is
    // painted: 50 to 100 in a target 200 wide gives 0.25 to 0.5.
    out.push_back({s, {(s.x0 - target.x0) / tw, (s.y0 - target.y0) / th, (s.x1 - target.x0) / tw,
                       (s.y1 - target.y0) / th}});
  }
  return out;
}

uint64_t refine_progress(DocRect visible, uint64_t composite_width, uint64_t composite_height, uint64_t part_size,
                         uint64_t remaining) {
  uint64_t total = 0;
  if (part_size > 0) {
    const uint64_t x0 = std::min(visible.x0, composite_width), x1 = std::min(visible.x1, composite_width);
    const uint64_t y0 = std::min(visible.y0, composite_height), y1 = std::min(visible.y1, composite_height);
    // Counts the parts touched, not the parts filled: 100 to 600 with parts of 256 touches 3
    // columns.
    const uint64_t cols = x1 > x0 ? (x1 + part_size - 1) / part_size - x0 / part_size : 0;
    const uint64_t rows = y1 > y0 ? (y1 + part_size - 1) / part_size - y0 / part_size : 0;
    total = cols * rows;
  }
  // Keeps the unsigned subtraction below from wrapping when more parts remain than the visible
  // area holds.
  total = std::max(total, remaining);
  if (total == 0) return 0;
  // Of 6 parts with 2 remaining this gives 66; with none remaining it still gives 99.
  return std::min<uint64_t>(99, (total - remaining) * 100 / total);
}
