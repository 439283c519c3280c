/*
 * Shows on the photo where its darkest or brightest tones lie while the black or white eyedropper
 * is armed. The measured record is spread back over its sampling grid, a threshold is taken from
 * its values, and the cells beyond it become a translucent image. That image is uploaded once as a
 * texture and stretched over the photo each frame. It is rebuilt when the record, the eyedropper
 * or the renderer changes.
 */
#include "features/levels/levels_marks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/library_seam.h"
#include "host/open_document.h"
#include "features/levels/levels_input.h"
#include "shell/ui_renderer.h"
#include "host/services/documents/document_ops.h"

namespace overlay {

std::vector<uint8_t> levels_marks_image(const LevelsInput& in, bool white) {
  const uint64_t n_cells = in.w * in.h;
  std::vector<uint8_t> rgba(n_cells * 4, 0);
  // White judges a cell by its largest component and black by its smallest. Single-channel input
  // looks at the first component alone, since the other two are not tones of the same kind.
  auto hi = [&](float r, float g, float b) { return in.single_channel ? r : std::max({r, g, b}); };
  auto lo = [&](float r, float g, float b) { return in.single_channel ? r : std::min({r, g, b}); };
  std::vector<float> values;
  for (const auto& s : in.samples) {
    if (white) {
      const float v = hi(s[0], s[1], s[2]);
      // Cells that are already almost white are left out; otherwise a large blown area would push
      // the threshold up to itself and hide the brightest tones that still have detail.
      if (v >= 0.996f) continue;
      values.push_back(v);
    } else {
      values.push_back(std::min(1.0f, lo(s[0], s[1], s[2])));
    }
  }
  // The image is still transparent here. The size check also protects the loop below, which
  // indexes a cell for every grid position.
  if (values.empty() || in.cells.size() < n_cells) return rgba;
  const double q = white ? 0.997 : 0.003;
  // With 1,001 values, k is 3 for black and 997 for white, so the threshold takes in the four
  // darkest or the four brightest. Equal values at the threshold are all marked, which can make it
  // more.
  const size_t k = static_cast<size_t>(std::llround(static_cast<double>(values.size() - 1) * q));
  // Only the value at rank k is needed, so a partial ordering is enough and a full sort is spared.
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(k), values.end());
  const float t = values[k];
  std::vector<uint8_t> marked(n_cells, 0), shown(n_cells, 0);
  for (uint64_t i = 0; i < n_cells; ++i) {
    const LevelsCell& c = in.cells[i];
    if (!c.present) continue;
    if (white) {
      const float m = hi(c.r, c.g, c.b);
      marked[i] = m < 0.996f && m >= t;
    } else {
      marked[i] = lo(c.r, c.g, c.b) <= t;
    }
  }
  const int64_t w = static_cast<int64_t>(in.w), h = static_cast<int64_t>(in.h);
  // Every marked cell grows by one cell on each side so that single cells stay visible. Reading
  // `marked` and writing `shown` keeps the growth to one step; with a single array it would spread
  // across the image.
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      for (int64_t yy = std::max<int64_t>(y - 1, 0); yy <= std::min(y + 1, h - 1) && !shown[y * w + x]; ++yy)
        for (int64_t xx = std::max<int64_t>(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx)
          if (marked[yy * w + xx]) {
            shown[y * w + x] = 1;
            break;
          }
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      if (!shown[y * w + x]) continue;
      // The border tests must come first: they end the expression before a neighbour outside the
      // grid is read. A lone mark away from the border becomes a 3 × 3 block with eight opaque
      // cells around a fainter centre.
      const bool rim = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !shown[y * w + x - 1] ||
                       !shown[y * w + x + 1] || !shown[(y - 1) * w + x] || !shown[(y + 1) * w + x];
      uint8_t* p = &rgba[static_cast<size_t>(y * w + x) * 4];
      p[0] = 240, p[1] = 166, p[2] = 58, p[3] = rim ? 255 : 110;
    }
  return rgba;
}

}  // namespace overlay

overlay::LevelsInput levels_marks_input(const LevelsInput& in) {
  overlay::LevelsInput out;
  out.w = in.grid_w;
  out.h = in.grid_h;
  out.single_channel = in.mode == Mode::Gray || in.mode == Mode::Lab;
  out.samples.assign(in.samples.begin(), in.samples.end());
  out.cells.resize(in.present.size());
  size_t next = 0;
  // Samples exist only for present cells, so `next` moves on those alone: a mask of 1, 0, 1 puts
  // samples 0 and 1 into cells 0 and 2. The second condition stops the walk if the samples run out
  // first.
  for (size_t i = 0; i < in.present.size() && next < in.samples.size(); ++i) {
    if (!in.present[i]) continue;
    const Vec3& c = in.samples[next++];
    out.cells[i] = overlay::LevelsCell{true, c[0], c[1], c[2]};
  }
  return out;
}

void LevelsMarksCache::drop() {
  // The texture goes back to the renderer that made it, so that renderer must still be alive when
  // the cache is dropped.
  if (texture && renderer) renderer->destroy_texture(texture);
  texture = nullptr;
  renderer = nullptr;
  made_from.reset();
}

void draw_levels_marks(feature::Context& cx, UiRenderer& renderer, ImDrawList* dl, RectF image) {
  const uint8_t armed = cx.state<LevelsInputState>().picker;
  if (armed != 0 && armed != 2) return;
  const OpenDocument* od = cx.library().shown() ? nullptr : cx.ops().active_document();
  const Layer* layer = od ? od->session.document.active_layer() : nullptr;
  if (!layer || !layer->is_adjust()) return;
  // Called here too, so the measurement also advances when the editors are not being drawn.
  refresh_levels_input(cx);
  const std::shared_ptr<const LevelsInput> in = cx.state<LevelsInputState>().published;
  const Document& d = od->session.document;
  // A measurement of another layer or of an earlier state marks nothing while the new one is made.
  if (!in || levels_input_key(d, od->id(), d.active) != in->key || in->grid_w == 0 || in->grid_h == 0) return;
  const bool white = armed == 2;
  LevelsMarksCache& cache = cx.state<LevelsMarksCache>();
  // Records are compared by identity, which works because a published record is never altered,
  // only replaced. The cache holds on to its record, so a new one cannot turn up at the same
  // address. While there is no texture, each frame tries to make one.
  if (!cache.texture || cache.made_from != in || cache.white != white || cache.renderer != &renderer) {
    cache.drop();
    const std::vector<uint8_t> rgba = overlay::levels_marks_image(levels_marks_input(*in), white);
    ++cache.builds;
    cache.texture = renderer.create_texture(static_cast<int>(in->grid_w), static_cast<int>(in->grid_h), rgba.data(),
                                            TextureFilter::Linear);
    cache.renderer = &renderer;
    cache.made_from = in;
    cache.white = white;
  }
  if (cache.texture) dl->AddImage(cache.texture, {image.x0, image.y0}, {image.x1, image.y1});
}
