#pragma once
// The steps the negative of a black-and-white development takes from above the development layer: the
// decoders of the raw decode job, and the file's bytes made by the linear DNG writer with the previews of the
// developed raster embedded (left out when they cannot be encoded).
#include "develop_gpu/mono_negative.h"
#include "dngwrite.h"
#include "merge/dng_previews.h"
#include "raw_handover.h"

namespace raw_adapter {

inline Result<std::vector<uint8_t>, FileError> negative_bytes(const develop_gpu::NegativeFile& f) {
  std::optional<merge::DngPreviews> previews;
  if (f.preview) previews = merge::encode_dng_previews(*f.preview);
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
  return write_linear_dng(desc, {DngPixels::Kind::Mono, f.gray}, std::nullopt);
}

inline develop_gpu::NegativeSteps negative_steps() { return {job_steps(), negative_bytes}; }

}  // namespace raw_adapter
