#pragma once
// A dialog's preview image: one texture of the interface renderer, written in place while its size stays, made
// anew when it changes, and given back to the renderer that made it.
#include <imgui.h>

#include <cstdint>

#include "shell/ui_renderer.h"

struct PreviewTexture {
  UiRenderer* renderer = nullptr;
  ImTextureID id = nullptr;
  int width = 0, height = 0;
  TextureFilter filter = TextureFilter::Nearest;

  PreviewTexture() = default;
  explicit PreviewTexture(TextureFilter f) : filter(f) {}
  PreviewTexture(const PreviewTexture&) = delete;
  PreviewTexture& operator=(const PreviewTexture&) = delete;
  ~PreviewTexture();
  // Creates the texture from w x h RGBA bytes, or writes into it when the size is unchanged.
  void upload(UiRenderer& r, int w, int h, const uint8_t* rgba);
};
