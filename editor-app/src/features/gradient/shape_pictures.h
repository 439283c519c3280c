#pragma once
// The small grey pictures of the five gradient shapes on the gradient options, made once and kept as
// textures of the interface's renderer.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

class UiRenderer;

inline constexpr int SHAPE_PICTURE_W = 36, SHAPE_PICTURE_H = 22;

// RGBA rows of one shape's picture (0 linear, 1 radial, 2 angle, 3 reflected, 4 diamond; others as linear).
std::vector<uint8_t> gradient_shape_pixels(uint64_t shape);

// The picture's texture, made with the renderer the first time it is asked for in this interface context;
// none without a renderer.
ImTextureID gradient_shape_texture(uint64_t shape, UiRenderer* renderer);
// How many pictures were made since start (each is made once per renderer).
size_t gradient_shape_textures_made();
