#pragma once
// A picture a dialog shows over the canvas: one RGBA8 texture, replaced in place while its size stays, and
// given back to the renderer that made it.
#include <cstdint>

#include "shell/ui_renderer.h"

class OwnedTexture {
 public:
  OwnedTexture() = default;
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  ~OwnedTexture() { release(); }

  // Shows the rows (w x h, RGBA8) from now on; false when no texture could be made.
  bool show(UiRenderer& renderer, uint64_t w, uint64_t h, const uint8_t* rgba) {
    const int wi = static_cast<int>(w), hi = static_cast<int>(h);
    if (id_ && renderer_ == &renderer && width_ == w && height_ == h) {
      renderer.update_texture(id_, 0, 0, wi, hi, rgba);
      return true;
    }
    release();
    renderer_ = &renderer;
    id_ = renderer.create_texture(wi, hi, rgba, TextureFilter::Linear);
    width_ = w, height_ = h;
    return id_ != nullptr;
  }
  ImTextureID id() const { return id_; }

 private:
  void release() {
    if (renderer_ && id_) renderer_->destroy_texture(id_);
    id_ = nullptr;
  }
  UiRenderer* renderer_ = nullptr;
  ImTextureID id_ = nullptr;
  uint64_t width_ = 0, height_ = 0;
};
