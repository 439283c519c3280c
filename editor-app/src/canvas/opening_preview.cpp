/*
 * One texture is kept between frames: an arriving preview replaces it, and it is freed once the
 * open ends or the renderer changes.
 */
#include "canvas/opening_preview.h"

#include "canvas/canvas.h"
#include "shell/ui_renderer.h"

namespace {

// Frees through the renderer that made the texture, then resets every field so a second call does
// nothing.
void release(OpeningPreviewTexture& st) {
  if (st.texture && st.owner) st.owner->destroy_texture(st.texture);
  st = OpeningPreviewTexture{};
}

}  // namespace

void opening_preview_frame(OpeningPreviewTexture& st, UiRenderer& renderer, ImDrawList* dl, RectF canvas, bool active,
                           std::optional<RawPreview> arrived, bool draw) {
  if (!active || (st.owner && st.owner != &renderer)) release(st);
  if (!active) return;
  if (arrived && arrived->width && arrived->height &&
      arrived->rgba.size() == uint64_t{arrived->width} * arrived->height) {
    // The old texture goes first; if the upload fails, the state stays empty and nothing is drawn.
    release(st);
    // The words hold red in the lowest byte: on a little-endian machine they are RGBA bytes as they lie.
    st.texture = renderer.create_texture(int(arrived->width), int(arrived->height),
                                         reinterpret_cast<const uint8_t*>(arrived->rgba.data()), TextureFilter::Linear);
    if (st.texture) {
      st.owner = &renderer;
      st.width = arrived->width;
      st.height = arrived->height;
    }
  }
  if (!draw || !st.texture) return;
  const float s = opening_preview_scale(canvas.width(), canvas.height(), float(st.width), float(st.height));
  const float w = float(st.width) * s, h = float(st.height) * s;
  // Centres the picture: 600 wide in a canvas from 0 to 1000, it starts at 200.
  const float x = (canvas.x0 + canvas.x1 - w) * 0.5f, y = (canvas.y0 + canvas.y1 - h) * 0.5f;
  dl->AddImage(st.texture, {x, y}, {x + w, y + h}, {0, 0}, {1, 1}, IM_COL32(150, 150, 150, 255));
}
