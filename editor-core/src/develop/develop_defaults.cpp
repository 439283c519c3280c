/*
 * Builds the settings of a new development, and resets an existing one by building those afresh
 * and copying three fields back.
 */
#include "develop/develop_defaults.h"

#include <memory>
#include <vector>

Develop develop_default() {
  Develop d;
  d.noise_color = 0.25f;
  d.sharpen = 0.75f;
  d.sharpen_radius = 1.0f;
  d.capture = 1.0f;
  d.ca_auto = true;
  d.defringe = Defringe{};
  d.lens_profile = true;
  d.lens_id = 0;
  d.lens_distortion = d.lens_vignetting = d.lens_ca = 1.0f;
  d.look = Look::Standard;
  d.process = 4;
  // An empty list rather than a null pointer; Masks compares the two as equal.
  d.masks = rawmask::Masks{std::make_shared<const std::vector<rawmask::Mask>>()};
  d.bw.reset();
  return d;
}

Develop reset_develop(const Develop& develop) {
  Develop d = develop_default();
  d.scan = develop.scan;
  d.dust = develop.dust;
  d.process = develop.process;
  return d;
}
