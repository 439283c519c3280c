#pragma once
// The steps a merge takes from above the development layer: the decoders of the raw decode job, and the file's
// bytes made by the linear DNG writer from the merge's chosen values.
#include "dngwrite.h"
#include "merge/dng_output.h"
#include "raw_handover.h"

namespace raw_adapter {

inline Result<std::vector<uint8_t>, FileError> merged_dng_bytes(const merge::MergedDngFile& f) {
  DngDesc desc;
  desc.make = f.make;
  desc.model = f.model;
  desc.lens = f.lens;
  desc.software = f.software;
  desc.private_text = f.private_text;
  desc.width = f.width;
  desc.height = f.height;
  if (f.previews)
    desc.preview = DngPreview{f.previews->jpeg, uint32_t(f.previews->width), uint32_t(f.previews->height),
                              f.previews->thumbnail, uint32_t(f.previews->thumb_width), uint32_t(f.previews->thumb_height)};
  desc.baseline_exposure = f.baseline_exposure;
  desc.iso = f.iso;
  desc.exposure_time = f.shutter;
  desc.f_number = f.aperture;
  desc.focal_length = f.focal;
  const std::span<const float> samples(reinterpret_cast<const float*>(f.pixels.data()), f.pixels.size() * 3);
  return write_linear_dng(desc, {DngPixels::Kind::Rgb, samples}, DngColour{f.matrix, f.neutral});
}

inline merge::DngSteps merge_steps() { return {job_steps(), merged_dng_bytes}; }

}  // namespace raw_adapter
