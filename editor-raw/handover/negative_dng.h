#pragma once
// The steps the negative of a black-and-white development takes from above the development layer: the
// decoders of the raw decode job, and the file's bytes made by the linear DNG writer with the previews of the
// developed raster embedded (left out when they cannot be encoded).
#include "develop_gpu/mono_negative.h"
#include "dng_desc.h"
#include "dngwrite.h"
#include "merge/dng_previews.h"
#include "raw_handover.h"

namespace raw_adapter {

inline Result<std::vector<uint8_t>, FileError> negative_bytes(const develop_gpu::NegativeFile& f) {
  std::optional<merge::DngPreviews> previews;
  if (f.preview) previews = merge::encode_dng_previews(*f.preview);
  const DngDesc desc = dng_desc_of(f, previews ? &*previews : nullptr);
  return write_linear_dng(desc, {DngPixels::Kind::Mono, f.gray}, std::nullopt);
}

inline develop_gpu::NegativeSteps negative_steps() { return {job_steps(), negative_bytes}; }

}  // namespace raw_adapter
