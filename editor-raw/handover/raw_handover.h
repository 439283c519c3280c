#pragma once
// The hand-over of a raw decoder's record to the decode follow-up, and the decode job's steps over the decoders.
// The decoders sit below the development layer, so this folder sits above both: only the application's
// development jobs, the tests and the benchmarks include it.
#include <atomic>
#include <cstring>
#include <string>
#include <optional>
#include <utility>

#include "demosaic.h"
#include "dng_damage.h"
#include "develop/raw_followup.h"
#include "develop/raw_job.h"
#include "io/opened_image.h"
#include "lib.h"
#include "linear.h"

namespace raw_adapter {

inline color::Mat3 flat(const Mat3& m) {
  return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

inline CameraColorInput camera_color_input(const RawMeta& m) {
  CameraColorInput in;
  in.is_color = !m.mono;
  // A decode that LibRaw already gave in sRGB has no camera colour; its pixels only need the space change.
  if (m.camera_space) in.as_shot_multipliers = m.applied_mul;
  if (m.dng_colour) {
    CameraColorInput::Dng d;
    d.color_matrix = {flat(m.dng_colour->colour_matrix1), flat(m.dng_colour->colour_matrix2)};
    d.camera_calibration = {flat(m.dng_colour->calibration1), flat(m.dng_colour->calibration2)};
    d.forward_matrix = {flat(m.dng_colour->forward_matrix1), flat(m.dng_colour->forward_matrix2)};
    d.illuminant = {m.dng_colour->illuminant1, m.dng_colour->illuminant2};
    d.analog_balance = m.dng_colour->analog_balance;
    in.dng = d;
  }
  in.daylight_multipliers = m.daylight_mul;
  in.camera_to_srgb = m.camera_space ? flat(m.camera_to_srgb) : color::IDENTITY;
  in.maker = m.make;
  in.model = m.model;
  in.has_private_data = !m.private_text.empty();
  return in;
}

inline ShotInput shot_input(const RawMeta& m) {
  ShotInput s;
  s.colour = camera_color_input(m);
  s.lens = m.lens;
  s.iso = m.iso;
  s.shutter = m.shutter;
  s.aperture = m.aperture;
  s.focal = m.focal;
  s.baseline_ev = m.baseline_ev;
  s.mono = m.mono;
  s.camera_multipliers = m.as_shot_mul;
  return s;
}

inline RawFollowUpInput followup_input(RawDecode&& d) {
  RawFollowUpInput in;
  in.shot = shot_input(d.meta);
  in.private_text = std::move(d.meta.private_text);
  in.width = d.meta.width;
  in.height = d.meta.height;
  in.applied_multipliers = d.meta.applied_mul;
  in.decoder_count = d.meta.data_errors;
  in.pixels = std::move(d.pixels);
  in.infrared = std::move(d.channel4);
  if (d.bridge_stats) {
    const BridgeStats& b = *d.bridge_stats;
    in.integer_source = true;
    in.scale = b.scale;
    in.timings = {b.unpack_ms, b.process_ms, b.interpolate_ms, b.xtrans_overlap != 0, b.xtrans_start_ms,
                  b.xtrans_bands_ms, b.xtrans_own_ms, b.xtrans_wait_ms, b.xtrans_blend_ms, b.xtrans_bands};
  }
  return in;
}

inline RawJobSteps job_steps() {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(int32_t) && std::atomic<uint32_t>::is_always_lock_free,
                "the bridge polls the job's cancel word as a plain 32-bit integer");
  RawJobSteps s;
  s.open = [](const std::vector<uint8_t>& file) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    auto m = open_raw(file);
    // A damaged file is told as one; any other file no decoder here reads is not supported.
    if (!m) return fail(file_error_from_open(m.error()));
    return std::pair<uint64_t, uint64_t>{m->width, m->height};
  };
  s.fits = [](uint64_t w, uint64_t h) { return io::check_image_fits(w, h, 30, io::max_alloc()).ok(); };
  s.decode = [](const std::vector<uint8_t>& file, DecodeKind kind, bool half,
                const std::atomic<uint32_t>* cancel) -> Result<RawFollowUpInput, FileError> {
    if (auto lin = read_linear_dng(file, half, true)) return followup_input(std::move(*lin));
    if (auto why = raw_file_damage(file)) return fail(file_error_from_libraw(RawError{*why, RAW_DATA_ERROR}));
    const DemosaicHooks* hooks = nullptr;
    int32_t quality = static_cast<int32_t>(kind.quality);
    if (kind.choice == 0 || kind.choice == 1) {
      hooks = demosaic_hooks_for_mode(static_cast<int>(kind.choice));
      quality = 3;
    }
    RawBridgeInfo info;
    std::memset(&info, 0, sizeof info);
    const uint16_t* data = nullptr;
    RawBridgeImage* image = nullptr;
    const int32_t code = raw_bridge_decode(file.data(), file.size(), half ? 1 : 0, quality, hooks, &info, &data, &image,
                                           reinterpret_cast<const int32_t*>(cancel));
    auto r = raw_image_from_bridge(code, info, data, image);
    if (!r) return fail(file_error_from_libraw(std::move(r).error()));
    return followup_input(std::move(*r));
  };
  return s;
}

}  // namespace raw_adapter
