/*
 * Grows a brushed selection over an image by solving a minimum cut in windows around the new brush
 * pixels. Input is checked and turned into one label byte per pixel at the start; brush discs then
 * write the stroke's label and queue their pixels, and an update groups the queue into windows and
 * cuts each. A cut reads the labels and brush marks left by earlier steps and writes only the
 * stroke's label, so a pixel that has it keeps it for the whole stroke.
 */
#include "selection/quick_select.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/numeric.h"
#include "selection/graph_cut.h"

namespace {

constexpr float DIAGONAL = 1.4142135f;
// Outweighs the links a pixel can have: eight pair weights sum to less than 7, so the cut runs
// between pixels and not through a terminal link.
constexpr float HARD_LINK = 1000000000.0f;

}  // namespace

float quick_select_beta(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h) {
  double sum = 0.0;
  uint64_t n = 0;
  if (w != 0 && image.size() / w >= h) {
    for (uint64_t y = 0; y < h; y += 2)
      for (uint64_t x = 0; x + 1 < w; x += 2) {
        const PremultipliedRgb& a = image[y * w + x];
        const PremultipliedRgb& b = image[y * w + x + 1];
        const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
        sum += static_cast<double>(dr * dr + dg * dg + db * db);
        ++n;
      }
  }
  if (n == 0) return 50.0f;
  const float mean = static_cast<float>(sum / static_cast<double>(n));
  // A mean squared step of 0.01 gives 50; the floor keeps a flat image at 500000 instead of
  // dividing by zero, and fmax also takes it for a NaN mean.
  return 1.0f / (2.0f * std::fmax(mean, 0.000001f));
}

Result<QuickSelect, ToolInputError> QuickSelect::build(RgbTriples image, uint64_t w, uint64_t h, float scale,
                                                       std::optional<std::span<const float>> coverage,
                                                       float tool_size, bool subtract) {
  if (!(scale > 0.0f) || !std::isfinite(scale)) return fail(ToolInputError::BadScale);
  const uint64_t n = w * h;
  // w * h can wrap, so dividing back must return h; staying under 2^32 pixels lets add_seeds use
  // 32-bit indices.
  if ((w != 0 && image.size() / w < h) || (w != 0 && h != 0 && n / w != h) || n >= (uint64_t{1} << 32) ||
      (coverage && coverage->size() < n))
    return fail(ToolInputError::ShortBuffer);
  QuickSelect q;
  q.w_ = w;
  q.h_ = h;
  q.scale_ = scale;
  q.image_ = std::move(image);
  q.image_.resize(static_cast<size_t>(n));
  q.labels_.assign(static_cast<size_t>(n), 0);
  if (coverage)
    for (size_t i = 0; i < n; ++i) q.labels_[i] = (*coverage)[i] >= 0.5f ? 1 : 0;
  q.initial_ = q.labels_;
  q.touched_.assign(static_cast<size_t>(n), 0);
  q.beta_ = quick_select_beta(q.image_, w, h);
  q.radius_ = std::fmax(tool_size / 2.0f * scale, 1.0f);
  q.label_ = subtract ? 0 : 1;
  return q;
}

void QuickSelect::add_seeds(float x, float y) {
  for (uint32_t i : disc_pixels(x * scale_, y * scale_, radius_, w_, h_)) {
    // Each pixel is queued once per stroke, however often the brush crosses it.
    if (touched_[i]) continue;
    touched_[i] = 1;
    labels_[i] = label_;
    pending_.push_back(i);
  }
}

bool QuickSelect::update() {
  if (pending_.empty()) return false;
  const float b = std::max(0.9f * radius_, 4.0f);
  const uint64_t reach = sat_u64(std::ceil(b));
  // The two extra pixels put the window's inner border, which is tied to the sink, beyond the band
  // of the box's seeds: radius 20 gives band 18 and margin 20.
  const uint64_t margin = reach + 2;
  const uint64_t limit = std::max<uint64_t>(4 * reach + 8, 384);
  const std::vector<uint64_t> seeds = std::exchange(pending_, {});
  auto cut_box = [&](const CutWindow& box) {
    cut_window({box.x0 - std::min(box.x0, margin), box.y0 - std::min(box.y0, margin), std::min(box.x1 + margin, w_),
                std::min(box.y1 + margin, h_)},
               b);
  };
  auto pixel_box = [&](uint64_t i) { return CutWindow{i % w_, i / w_, i % w_ + 1, i / w_ + 1}; };
  CutWindow box = pixel_box(seeds[0]);
  for (size_t s = 1; s < seeds.size(); ++s) {
    const CutWindow p = pixel_box(seeds[s]);
    const CutWindow cand{std::min(box.x0, p.x0), std::min(box.y0, p.y0), std::max(box.x1, p.x1),
                         std::max(box.y1, p.y1)};
    // Seeds are taken in queue order; one that would stretch the box past the limit closes it and
    // starts the next, which bounds the size of a graph.
    if (cand.x1 - cand.x0 > limit || cand.y1 - cand.y0 > limit) {
      cut_box(box);
      box = p;
    } else {
      box = cand;
    }
  }
  cut_box(box);
  return true;
}

void QuickSelect::cut_window(CutWindow win, float band) {
  win.x1 = std::min(win.x1, w_);
  win.y1 = std::min(win.y1, h_);
  if (win.x0 >= win.x1 || win.y0 >= win.y1) return;
  const uint32_t ww = static_cast<uint32_t>(win.x1 - win.x0), wh = static_cast<uint32_t>(win.y1 - win.y0);
  auto image_index = [&](uint32_t x, uint32_t y) { return static_cast<size_t>((win.y0 + y) * w_ + win.x0 + x); };

  // Chamfer distance to the brushed pixels of the window.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> d(static_cast<size_t>(ww) * wh, inf);
  for (uint32_t y = 0; y < wh; ++y)
    for (uint32_t x = 0; x < ww; ++x)
      if (touched_[image_index(x, y)]) d[static_cast<size_t>(y) * ww + x] = 0.0f;
  auto at = [&](int64_t x, int64_t y) -> float {
    if (x < 0 || y < 0 || x >= ww || y >= wh) return inf;
    return d[static_cast<size_t>(y) * ww + static_cast<size_t>(x)];
  };
  // The forward pass carries distances right and down, the backward pass left and up; both update
  // in place, so a pixel 3 across and 1 down from a brushed one gets 2 + 1.414.
  for (int64_t y = 0; y < wh; ++y)
    for (int64_t x = 0; x < ww; ++x) {
      float& v = d[static_cast<size_t>(y) * ww + static_cast<size_t>(x)];
      v = std::min({v, at(x - 1, y) + 1.0f, at(x, y - 1) + 1.0f, at(x - 1, y - 1) + DIAGONAL,
                    at(x + 1, y - 1) + DIAGONAL});
    }
  for (int64_t y = wh - 1; y >= 0; --y)
    for (int64_t x = ww - 1; x >= 0; --x) {
      float& v = d[static_cast<size_t>(y) * ww + static_cast<size_t>(x)];
      v = std::min({v, at(x + 1, y) + 1.0f, at(x, y + 1) + 1.0f, at(x + 1, y + 1) + DIAGONAL,
                    at(x - 1, y + 1) + DIAGONAL});
    }

  GridGraph g(ww, wh);
  for (uint32_t y = 0; y < wh; ++y)
    for (uint32_t x = 0; x < ww; ++x) {
      const uint32_t node = y * ww + x;
      const size_t p = image_index(x, y);
      // The window's inner borders are sink; the image's own borders are not.
      const bool inner_border = (x == 0 && win.x0 > 0) || (y == 0 && win.y0 > 0) || (x == ww - 1 && win.x1 < w_) ||
                                (y == wh - 1 && win.y1 < h_);
      // Tested first, so a pixel that already has the label stays on the source side even on an
      // inner border or outside the band.
      if (labels_[p] == label_)
        g.terminal(node) = HARD_LINK;
      else if (inner_border || d[node] > band)
        g.terminal(node) = -HARD_LINK;
      // Half of the eight directions visits each pair once; the reverse link, 7 - k, gets the same
      // weight.
      for (int k = 4; k < 8; ++k) {
        if (!g.has_neighbour(node, k)) continue;
        const PremultipliedRgb& a = image_[p];
        const PremultipliedRgb& c = image_[image_index(x + GridGraph::DX[k], y + GridGraph::DY[k])];
        const float dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
        // Like colours cost most to separate: with beta 50 a squared step of 0.01 gives 0.607, a
        // step of 0 gives 1. The 0.002 added below keeps a cut along a strong edge from being
        // free.
        float e = std::exp(-beta_ * (db * db + (dg * dg + dr * dr)));
        if (std::isnan(e)) e = 0.0f;  // NaN colours count as the strongest edge
        float wgt = e + 0.002f;
        if (k == 5 || k == 7) wgt /= DIAGONAL;
        g.cap(node, k) = wgt;
        g.cap(g.neighbour(node, k), 7 - k) = wgt;
      }
    }
  g.max_flow();
  for (uint32_t y = 0; y < wh; ++y)
    for (uint32_t x = 0; x < ww; ++x)
      if (g.tree(y * ww + x) == GridGraph::SOURCE) labels_[image_index(x, y)] = label_;
}

std::vector<float> QuickSelect::changed_plane() const {
  std::vector<float> out(labels_.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = labels_[i] != initial_[i] ? 1.0f : 0.0f;
  return out;
}
