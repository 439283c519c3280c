#pragma once
// Flat-buffer planes of the matting code: the exact Euclidean distance transform of a byte mask, its row and
// transpose steps, and the two per-pixel joins of the refine pass. The clipped box mean these steps sit beside
// is `box_mean_f32` in filters/boxmean.h. Buffers are w * h values in rows, value (x, y) at y * w + x.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Stands for "no mask pixel found"; its f32 square root is 1e10.
inline constexpr float DISTANCE_SENTINEL = 1e20f;

// Distance in pixels from each pixel to the nearest pixel whose mask byte is non-zero (0 on such pixels,
// 1e10 everywhere when the mask has none). Empty when w or h is 0 or the mask is shorter than w * h.
std::vector<float> distance_transform(std::span<const uint8_t> mask, size_t w, size_t h);

// One-dimensional squared distance transform of every row of n values, in place (lower envelope of
// parabolas, double precision, clamped to the sentinel). A trailing partial row is left alone.
void squared_distance_rows(std::span<float> buffer, size_t n);

// w rows of h values: row x holds column x of the h x w source. Empty when the source is too short.
std::vector<float> transpose_f32(std::span<const float> src, size_t w, size_t h);

// Where band[i] == 1 alpha is clamped to 0..1, elsewhere it takes coverage[i]; over the shortest buffer.
void alpha_in_band_par(std::span<float> alpha, std::span<const uint8_t> band, std::span<const float> coverage);

// Where flag[i] == 0, a[i] takes b[i]; over the shortest buffer.
void fill_unflagged_par(std::span<float> a, std::span<const uint8_t> flag, std::span<const float> b);
