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
  // The GPU device the interface draws with, when it draws through Vulkan.
  virtual std::shared_ptr<VulkanDevice> device() const { return nullptr; }
};
