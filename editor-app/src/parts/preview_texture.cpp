/*
 * Keeps one texture in step with the latest image: `upload` reuses it only while renderer and size
 * both match.
 */
#include "parts/preview_texture.h"

PreviewTexture::~PreviewTexture() {
  if (renderer && id) renderer->destroy_texture(id);
}

void PreviewTexture::upload(UiRenderer& r, int w, int h, const uint8_t* rgba) {
  if (id && renderer == &r && width == w && height == h) {
    r.update_texture(id, 0, 0, w, h, rgba);
    return;
  }
  // Must come before `renderer` is overwritten below.
  if (renderer && id) renderer->destroy_texture(id);
  renderer = &r;
  id = r.create_texture(w, h, rgba, filter);
  width = id ? w : 0;
  height = id ? h : 0;
}
