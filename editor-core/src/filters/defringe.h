#pragma once
// Remove Color Fringes: the passes that find purple and green fringes along high-contrast edges in Oklab and
// rebuild their colour from the clean neighbourhood. The settings record, `Defringe`, is in defringe_settings.h;
// its per-pixel fringe record is computed here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "color/color.h"
#include "filters/defringe_settings.h"

// The passes, in the order the filter runs them. Pixel arrays hold three f32 per pixel in row order; maps one
// f32 per pixel. None of them reads the current job: they always run to the end.

// Linear RGB of a space to Oklab (negative channels enter as 0).
std::vector<float> defringe_to_oklab_par(std::span<const float> rgb, const color::OklabSpace& space);
// The L of every Oklab pixel.
std::vector<float> defringe_collect_par_a(std::span<const float> lab);
// The largest sample over the (2r + 1)^2 window, cut at the border; NaN samples are ignored.
std::vector<float> defringe_chunks_par(std::span<const float> map, size_t w, size_t h, size_t r);
// The map negated.
std::vector<float> defringe_collect_par_b(std::span<const float> map);
// Edge strength from the window maximum of the lightness and the window maximum of its negation.
std::vector<float> defringe_mask_par(std::span<const float> lmax, std::span<const float> lmin_neg);
// The fringe record of every pixel.
std::vector<Defringe::Masks> defringe_masks_par(const Defringe& settings, std::span<const float> lab,
                                                std::span<const float> edge);
// (1 - strength) times a (k = 0), times b (k = 1), or alone (k = 2).
std::vector<float> defringe_collect_par_c(std::span<const Defringe::Masks> masks, int k, std::span<const float> lab);
// The corrected (or, with view, false-colour) linear RGB written over rgb.
void defringe_from_oklab_par(std::span<float> rgb, const Defringe& settings, std::span<const float> lab,
                             std::span<const Defringe::Masks> masks, std::span<const float> b0,
                             std::span<const float> b1, std::span<const float> b2, const color::OklabSpace& space);

// Window radius of the passes: round(scale * clamp(reach, 1, 12)), halves away from zero, at least 1.
size_t defringe_radius(float reach, float scale);
// Runs every pass on linear RGB pixels of a w x h image in place, when an amount is above 0 or view is set.
void defringe_linear_rgb(std::span<float> rgb, size_t w, size_t h, Space space, float scale,
                         const Defringe& settings);
