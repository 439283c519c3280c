#pragma once
// Remove Color Fringes: the settings record (shared with the raw development's fringe controls) and the
// passes that find purple and green fringes along high-contrast edges in Oklab and rebuild their colour
// from the clean neighbourhood.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "color.h"

struct Fringe {
  float amount = 0.0f;  // 0 does nothing, 50 removes clear fringes; the mask is scaled by amount / 50
  float hue = 0.0f;     // Oklab hue of the fringe colour, degrees
  float range = 0.0f;   // width of the hue band, degrees
  friend bool operator==(const Fringe&, const Fringe&) = default;
};

struct Defringe {
  Fringe purple;
  Fringe green;
  float reach = 0.0f;  // pixels of the full image, used within 1..12
  bool view = false;   // show the fringe masks instead of correcting

  struct Masks {
    float strength = 0.0f;  // fringe amount 0..1
    float purple = 0.0f;    // purple weight
    float green = 0.0f;     // green weight
  };
  // The fringe record of one Oklab pixel (a, b) with the smoothed edge strength at that pixel.
  Masks masks_cpu(float a, float b, float edge) const;

  friend bool operator==(const Defringe&, const Defringe&) = default;
};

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
