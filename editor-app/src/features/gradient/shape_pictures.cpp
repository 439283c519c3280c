/*
 * Computes a grey picture for each gradient shape pixel by pixel and keeps the textures made from
 * them per ImGui context. A lookup finds the context's entry, empties it when the renderer
 * differs, and makes a picture only when its slot is still null. The first lookup in a context
 * also hooks its shutdown, which erases the entry.
 */
#include "features/gradient/shape_pictures.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "shell/ui_renderer.h"

namespace {

float shape_value(uint64_t shape, int c, int r) {
  // The gradient runs from x0 to x1 in picture pixels: 4 to 32 for linear, 18 to 32 for reflected,
  // and a radius of 12 around the middle for the other three.
  float x0 = 4.0f, x1 = 32.0f;
  if (shape == 3) x0 = 18.0f;
  else if (shape == 1 || shape == 2 || shape == 4) x0 = 18.0f, x1 = 30.0f;
  const float d = x1 - x0;
  const float px = float(c) + 0.5f - x0, py = float(r) + 0.5f - 11.0f;
  if (d * d < 0.000001f) return 1.0f;
  const float t = px / d, s = py / d;
  switch (shape) {
    case 1: return std::sqrt(t * t + s * s);
    case 2: {
      const float two_pi = 6.2831853071795864f;
      // Rows grow downwards, so the value rises clockwise from the right: straight below the
      // middle m is three quarters of a turn, giving 0.25.
      float m = std::fmod(-std::atan2(s, t), two_pi);
      if (m < 0.0f) m += two_pi;
      return 1.0f - m / two_pi;
    }
    case 3: return std::fabs(t);
    case 4: return std::max(std::fabs(t), std::fabs(s));
    default: return t;
  }
}

struct Made {
  const UiRenderer* renderer = nullptr;
  std::array<ImTextureID, 5> textures{};
};

std::unordered_map<const ImGuiContext*, Made>& made_by_context() {
  static std::unordered_map<const ImGuiContext*, Made> all;
  return all;
}

size_t made_count = 0;

}  // namespace

std::vector<uint8_t> gradient_shape_pixels(uint64_t shape) {
  std::vector<uint8_t> px(size_t(SHAPE_PICTURE_W) * SHAPE_PICTURE_H * 4);
  for (int r = 0; r < SHAPE_PICTURE_H; ++r)
    for (int c = 0; c < SHAPE_PICTURE_W; ++c) {
      const float v = std::clamp(shape_value(shape, c, r), 0.0f, 1.0f);
      // Greys stay within 40 to 240; linear column 17 gives 13.5 / 28 = 0.482, so 136.
      const auto g = static_cast<uint8_t>(v * 200.0f + 40.0f);
      uint8_t* p = &px[(size_t(r) * SHAPE_PICTURE_W + size_t(c)) * 4];
      p[0] = p[1] = p[2] = g;
      p[3] = 255;
    }
  return px;
}

ImTextureID gradient_shape_texture(uint64_t shape, UiRenderer* renderer) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!renderer || !ctx || shape > 4) return nullptr;
  auto& all = made_by_context();
  auto it = all.find(ctx);
  if (it == all.end()) {
    it = all.emplace(ctx, Made{}).first;
    // Dropped with its context: a later context may reuse the address.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { made_by_context().erase(c); };
    ImGui::AddContextHook(ctx, &hook);
  }
  Made& m = it->second;
  if (m.renderer != renderer) m = Made{renderer, {}};
  ImTextureID& t = m.textures[shape];
  if (!t) {
    const std::vector<uint8_t> px = gradient_shape_pixels(shape);
    t = renderer->create_texture(SHAPE_PICTURE_W, SHAPE_PICTURE_H, px.data());
    ++made_count;
  }
  return t;
}

size_t gradient_shape_textures_made() { return made_count; }
