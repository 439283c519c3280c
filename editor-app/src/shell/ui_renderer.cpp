#include "shell/ui_renderer.h"

#include <cstddef>
#include <vector>

// Without staging memory of its own, a renderer has the pixels written into a buffer it then takes as rows.
ImTextureID UiRenderer::create_texture_written(int width, int height, const TextureWriter& writer,
                                               TextureFilter filter) {
  if (width <= 0 || height <= 0 || !writer.write) return nullptr;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  writer.write(writer.context, rgba.data());
  return create_texture(width, height, rgba.data(), filter);
}

void UiRenderer::update_texture_written(ImTextureID texture, int width, int height, const TextureWriter& writer) {
  if (width <= 0 || height <= 0 || !writer.write) return;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  writer.write(writer.context, rgba.data());
  update_texture(texture, 0, 0, width, height, rgba.data());
}
