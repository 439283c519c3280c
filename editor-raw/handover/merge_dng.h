#pragma once
// The steps a merge takes from above the development layer: the decoders of the raw decode job, the file's
// bytes made by the linear DNG writer from the merge's chosen values, and a photo's shot read from its metadata.
#include "develop/shot_info.h"
#include "dng_desc.h"
#include "dngwrite.h"
#include "merge/dng_output.h"
#include "raw_error.h"
#include "raw_handover.h"

namespace raw_adapter {

inline Result<std::vector<uint8_t>, FileError> merged_dng_bytes(const merge::MergedDngFile& f) {
  const DngDesc desc = dng_desc_of(f, f.previews);
  const std::span<const float> samples(reinterpret_cast<const float*>(f.pixels.data()), f.pixels.size() * 3);
  return write_linear_dng(desc, {DngPixels::Kind::Rgb, samples}, DngColour{f.matrix, f.neutral});
}

inline Result<ShotInfo, FileError> photo_shot(const std::vector<uint8_t>& file) {
  auto meta = open_raw(file);
  if (!meta) return fail(file_error_from_libraw(meta.error()));
  return shot_white_balance(shot_input(*meta));
}

inline merge::DngSteps merge_steps() { return {job_steps(), merged_dng_bytes, photo_shot}; }

}  // namespace raw_adapter
