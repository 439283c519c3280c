#pragma once
// A dialog's preview image on the canvas: one texture of the interface renderer, replaced in place while its
// size stays and given back to the renderer that made it.
#include <imgui.h>

#include <cstdint>
#include <span>

#include "shell/ui_renderer.h"

class PreviewTexture {
 public:
  PreviewTexture() = default;
  PreviewTexture(const PreviewTexture&) = delete;
  PreviewTexture& operator=(const PreviewTexture&) = delete;
  ~PreviewTexture() {
    if (renderer_ && id_) renderer_->destroy_texture(id_);
  }

  ImTextureID id() const { return id_; }

  // Shows width x height RGBA bytes (nothing happens when there are fewer).
  void show(UiRenderer& r, uint64_t width, uint64_t height, std::span<const uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (id_ && renderer_ == &r && width_ == width && height_ == height) {
      r.update_texture(id_, 0, 0, w, h, rgba.data());
      return;
    }
    if (renderer_ && id_) renderer_->destroy_texture(id_);
    renderer_ = &r;
    id_ = r.create_texture(w, h, rgba.data(), TextureFilter::Linear);
    width_ = width, height_ = height;
  }

 private:
  UiRenderer* renderer_ = nullptr;
  ImTextureID id_ = nullptr;
  uint64_t width_ = 0, height_ = 0;
};
