#pragma once
// Settings of Remove Color Fringes: kept by the raw development and by the filter, which computes the fringe
// record of each pixel from them (defringe.cpp).

struct Fringe {
  float amount = 0.0f;
  float hue = 0.0f;
  float range = 0.0f;
  bool operator==(const Fringe&) const = default;
};

struct Defringe {
  Fringe purple{0.0f, 305.0f, 70.0f};
  Fringe green{0.0f, 145.0f, 60.0f};
  float reach = 4.0f;
  bool view = false;
  bool operator==(const Defringe&) const = default;

  // The fringe record of one Oklab pixel (a, b) with the smoothed edge strength there (defringe.cpp).
  struct Masks {
    float strength = 0.0f;  // fringe amount 0..1
    float purple = 0.0f;    // purple weight
    float green = 0.0f;     // green weight
  };
  Masks masks_cpu(float a, float b, float edge) const;
};
