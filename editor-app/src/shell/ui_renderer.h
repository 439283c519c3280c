#pragma once
// What the window runner needs of an interface renderer: draw the interface's draw data into the window and
// keep the textures the interface draws (the font atlas, and images such as the canvas).
#include <imgui.h>

#include <cstdint>
#include <memory>

struct VulkanDevice;

// How a texture is sampled when drawn at another size than its pixels: blended between neighbours, or each
// pixel kept square (for pictures that must show their pixels exactly). Neither has mipmaps; edges clamp.
enum class TextureFilter : uint8_t { Linear, Nearest };

// What writes a texture's pixels in place: every byte of its width x height tightly packed RGBA8 rows at `rgba`.
struct TextureWriter {
  void (*write)(void* context, uint8_t* rgba) = nullptr;
  void* context = nullptr;
};

class UiRenderer {
 public:
  virtual ~UiRenderer() = default;
  virtual const char* name() const = 0;
  // (Re)creates the font atlas texture from the interface's fonts.
  virtual bool upload_fonts() = 0;
  virtual void new_frame() = 0;
  // Draws one frame cleared to the colour and shows it. False ends the run (a lost device or window).
  virtual bool render(ImDrawData* draw_data, const float clear_rgba[4]) = 0;
  // An RGBA8 texture the interface can draw with ImGui::Image; null when it cannot be made.
  virtual ImTextureID create_texture(int width, int height, const uint8_t* rgba,
                                     TextureFilter filter = TextureFilter::Linear) = 0;
  // Replaces a rectangle of a texture with tightly packed RGBA8 rows.
  virtual void update_texture(ImTextureID texture, int x, int y, int width, int height, const uint8_t* rgba) = 0;
  virtual void destroy_texture(ImTextureID texture) = 0;
  // create_texture with pixels the writer puts in place: a renderer that stages its uploads has them written
  // straight into the staging memory, sparing a copy of the whole picture (and the first touch of a second
  // buffer as large). Null when the texture cannot be made; nothing is written then.
  virtual ImTextureID create_texture_written(int width, int height, const TextureWriter& writer,
                                             TextureFilter filter = TextureFilter::Linear);
  // update_texture of the whole of a texture that size, likewise.
  virtual void update_texture_written(ImTextureID texture, int width, int height, const TextureWriter& writer);
  // A GPU image of the renderer's own device, drawn without a copy: its image view (a VkImageView handle) in
  // the general layout, RGBA8, and what keeps the image alive while frames in flight may still sample it.
  struct NativeImage {
    uint64_t view = 0;
    int width = 0, height = 0;
    std::shared_ptr<const void> keep;
  };
  // Registers the image as a texture the interface can draw; null when this renderer cannot (destroyed with
  // destroy_texture). Work that wrote the image must have been submitted to the device's queue before the
  // frame that draws it.
  virtual ImTextureID register_native(const NativeImage& image) {
    (void)image;
    return nullptr;
  }
  // Points a registration at another image; false when the texture is not a registration of this renderer.
  virtual bool update_native(ImTextureID texture, const NativeImage& image) {
    (void)texture;
    (void)image;
    return false;
  }
  // The GPU device the interface draws with, when it draws through Vulkan.
  virtual std::shared_ptr<VulkanDevice> device() const { return nullptr; }
};
