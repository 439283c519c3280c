#pragma once
// The writer's description of a file the development layer chose every value of (a black-and-white negative,
// a merge): names, size, the shot, and the embedded previews when there are any.
#include "dngwrite.h"
#include "merge/dng_previews.h"

namespace raw_adapter {

template <class File>
DngDesc dng_desc_of(const File& f, const merge::DngPreviews* previews) {
  DngDesc desc;
  desc.make = f.make;
  desc.model = f.model;
  desc.lens = f.lens;
  desc.software = f.software;
  desc.private_text = f.private_text;
  desc.width = f.width;
  desc.height = f.height;
  if (previews)
    desc.preview = DngPreview{previews->jpeg, uint32_t(previews->width), uint32_t(previews->height),
                              previews->thumbnail, uint32_t(previews->thumb_width), uint32_t(previews->thumb_height)};
  desc.baseline_exposure = f.baseline_exposure;
  desc.iso = f.iso;
  desc.exposure_time = f.shutter;
  desc.f_number = f.aperture;
  desc.focal_length = f.focal;
  return desc;
}

}  // namespace raw_adapter
