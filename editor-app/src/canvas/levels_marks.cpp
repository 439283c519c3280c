/*
 * A measured grid of colours is turned into a small marks image, uploaded once and stretched over
 * the photo each frame. The cached texture is made again only when the measurement, the armed
 * eyedropper or the renderer changes, or when there is none. draw_levels_marks refreshes the
 * measurement first, then checks that its key fits the current document and layer.
 */
#include "canvas/levels_marks.h"

#include <vector>

#include "host/open_document.h"
#include "shell/ui_renderer.h"

overlay::LevelsInput levels_marks_input(const LevelsInput& in) {
  overlay::LevelsInput out;
  out.w = in.grid_w;
  out.h = in.grid_h;
  out.single_channel = in.mode == Mode::Gray || in.mode == Mode::Lab;
  out.samples.assign(in.samples.begin(), in.samples.end());
  out.cells.resize(in.present.size());
  // Samples are packed without gaps, one for each present cell: with present = 1, 0, 1 the second
  // sample goes to cell 2. Absent cells keep their default.
  size_t next = 0;
  for (size_t i = 0; i < in.present.size() && next < in.samples.size(); ++i) {
    if (!in.present[i]) continue;
    const Vec3& c = in.samples[next++];
    out.cells[i] = overlay::LevelsCell{true, c[0], c[1], c[2]};
  }
  return out;
}

void LevelsMarksCache::drop() {
  // The texture has to go back to the renderer that made it, so both are remembered and cleared
  // together.
  if (texture && renderer) renderer->destroy_texture(texture);
  texture = nullptr;
  renderer = nullptr;
  made_from.reset();
}

void draw_levels_marks(feature::Context& cx, UiRenderer& renderer, ImDrawList* dl, RectF image) {
  const uint8_t armed = cx.levels_picker();
  if (armed != 0 && armed != 2) return;
  const OpenDocument* od = cx.library_shown() ? nullptr : cx.active_document();
  const Layer* layer = od ? od->session.document.active_layer() : nullptr;
  if (!layer || !layer->is_adjust()) return;
  refresh_levels_input(cx);
  const std::shared_ptr<const LevelsInput> in = cx.state<LevelsInputState>().published;
  const Document& d = od->session.document;
  // A measurement of another layer or of an earlier state marks nothing while the new one is made.
  if (!in || levels_input_key(d, od->id(), d.active) != in->key || in->grid_w == 0 || in->grid_h == 0) return;
  const bool white = armed == 2;
  LevelsMarksCache& cache = cx.state<LevelsMarksCache>();
  if (!cache.texture || cache.made_from != in || cache.white != white || cache.renderer != &renderer) {
    cache.drop();
    const std::vector<uint8_t> rgba = overlay::levels_marks_image(levels_marks_input(*in), white);
    ++cache.builds;
    cache.texture = renderer.create_texture(static_cast<int>(in->grid_w), static_cast<int>(in->grid_h), rgba.data(),
                                            TextureFilter::Linear);
    cache.renderer = &renderer;
    // Holding the measurement keeps its address from being reused, which makes the pointer
    // comparison above reliable.
    cache.made_from = in;
    cache.white = white;
  }
  if (cache.texture) dl->AddImage(cache.texture, {image.x0, image.y0}, {image.x1, image.y1});
}
