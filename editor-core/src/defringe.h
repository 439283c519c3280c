#pragma once
// Remove Color Fringes: the settings record (shared with the raw development's fringe controls) and the
// passes that find purple and green fringes along high-contrast edges in Oklab and rebuild their colour
// from the clean neighbourhood.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class Space : uint8_t;
struct OklabSpace;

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

struct Lab3 {
  float l = 0.0f, a = 0.0f, b = 0.0f;
};
struct Rgb3 {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
