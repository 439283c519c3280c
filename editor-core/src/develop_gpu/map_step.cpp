/*
 * Gathers its results in dependency order: brush references first, then the haze model that reads
 * them, then the black-and-white model that reads both, and last the tone map. The first step that
 * fails ends the sequence with its error. The tone map is looked up by a key over the image and
 * settings and built when the lookup finds nothing. Building it develops a reduced copy of the
 * photo in one GPU batch, where each pass takes the texture the previous one left.
 */
#include "develop_gpu/map_step.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "develop/light_params.h"
#include "develop/map_settings.h"
#include "develop/shot_info.h"
#include "develop/tone_table.h"
#include "develop_gpu/bracket.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/haze_step.h"
#include "develop_gpu/lens_step.h"
#include "develop_gpu/masks.h"
#include "develop_gpu/model_frame.h"
#include "develop_gpu/reduced_rows.h"
#include "gpu/bw_pass.h"
#include "gpu/dehaze_pass.h"
#include "gpu/dev_upload.h"
#include "gpu/light_pass.h"
#include "gpu/map_cache.h"
#include "gpu/tone_map.h"

namespace develop_gpu {

namespace {

std::optional<std::array<float, 3>> clip_levels(const DecodedRaw& m) {
  if (!m.camera_color) return std::nullopt;
  return m.white;
}

// This text is part of the map key. The suffix keeps two photos with equal white levels apart when
// just one of them has a camera colour profile, since clip_levels treats those two cases
// differently.
std::string clip_text(const DecodedRaw& m) {
  return std::to_string(m.white[0]) + " " + std::to_string(m.white[1]) + " " + std::to_string(m.white[2]) +
         (m.camera_color ? " profile" : "");
}

// The tone map of the photo reduced to the map frame, developed through the lens, masks, light and black and
// white on the GPU.
gpu::Result<gpu::SharedToneMap> make_map(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                         const Develop& d, const DevelopAnalyses& a) {
  const gpu::MapFrame f = gpu::map_frame(image.width, image.height);
  // The shared pointer has to stay in scope until the upload inside the bracket is over, because
  // `rows` is just a reference into what it owns.
  const SharedRows reduced = reduced_linear_rows(image, f.width, f.height);
  const std::vector<Rgb>& rows = *reduced;
  const float clip = gpu::map_clip_level(clip_levels(m));
  const gpu::MapLight ml = gpu::map_light(clip, m.camera_color.has_value(), shot.baseline_ev, d.exposure);
  const std::vector<float> table = develop::tone_curve_table(d);
  const develop::MaskToneRanges ranges = develop::mask_tone_ranges(d);
  static constexpr uint8_t HIGHLIGHTS[] = {4};
  // The stops plane is asked for when the photo's own highlights are raised above 0 or an active
  // mask has a non-zero control of kind 4; a negative photo value alone does not ask for it.
  const bool want_stops = d.highlights > 0 || masks_use_any_kind(d.masks, HIGHLIGHTS);

  return in_gpu_bracket<gpu::SharedToneMap>([&](const gpu::ContextRef& ctx) -> gpu::Result<gpu::SharedToneMap> {
    const uint64_t w = f.width, h = f.height;
    gpu::TexturePool pool(ctx, w, h);
    gpu::KernelBatch batch(ctx, 0, 8388608);
    gpu::GpuTexture source = pool.take(gpu::TextureFormat::Rgba32Float);
    // The copy starts at row y and is capped at one row of w * 3 floats, which relies on Rgb being
    // three packed floats.
    gpu::upload_rgb_chunked(*ctx, source, [&](uint64_t y, std::span<float> out) {
      std::memcpy(out.data(), rows.data() + y * w, std::min(out.size(), w * 3) * sizeof(float));
    });
    LensResult lens = lens_pass(batch, pool, std::nullopt, source, shot, d, m.ca, false);
    const gpu::GpuTexture& lensed = lens.image.or_input(source);
    // The order fixes how the planes are used below: planes 0 and 1 feed both the light pass and
    // the tone map, while plane 2 carries kind 13 alone and feeds the dehaze pass.
    const KindGroup groups[] = {{2, 0, 1, 3}, {4, 5, 8, 9}, {13, NO_KIND, NO_KIND, NO_KIND}};
    auto planes = local_planes(batch, pool, d.masks, groups, {&lensed, a.brush_refs});
    const light::Camera camera{m.camera_color ? &*m.camera_color : nullptr, m.white};
    const light::Params lp = light::light_params(shot, d, camera, light::Frame::whole(w, h), want_stops,
                                                 planes[0].has_value(), planes[1].has_value());
    gpu::LightInputs li{&lp.prm, &lp.maps, &lp.grid, planes[0] ? &*planes[0] : nullptr,
                        planes[1] ? &*planes[1] : nullptr, want_stops};
    gpu::LightResult light = gpu::record_light(batch, pool, lensed, li);
    // `lensed` may refer to the lens output or to `source`, so both are kept until the light pass,
    // their last reader, has been recorded.
    lens.image.release(pool);
    pool.give_back(std::move(source));
    gpu::GpuTexture current = std::move(light.texture);
    std::optional<gpu::GpuTexture> stops = std::move(light.stops);
    if (a.haze) {
      // The stops plane no longer matches the dehazed image; the map makes its own.
      if (stops) pool.give_back(std::move(*stops));
      stops.reset();
      if (auto out = gpu::record_dehaze(batch, pool, current, a.haze->view(), d.dehaze, planes[2] ? &*planes[2] : nullptr))
        current = std::move(*out);
    }
    // Plane 2 has no reader after the dehaze step. The reset empties the slot so that the loop at
    // the end does not give the same texture back twice.
    if (planes[2]) pool.give_back(std::move(*planes[2]));
    planes[2].reset();
    // The map is a texture of one GPU context, so it is bound just when its generation matches the
    // context in use; otherwise this step is passed over.
    if (a.bw && a.bw->map && a.bw->context == ctx->generation) {
      // The stops plane no longer matches the toned image; the map makes its own.
      if (stops) pool.give_back(std::move(*stops));
      stops.reset();
      const auto* bw_map = static_cast<const gpu::GpuTexture*>(a.bw->map.get());
      if (auto out = gpu::record_bw(batch, pool, current, {bw_map, a.bw->context})) current = std::move(*out);
    }
    const gpu::ToneMasks masks{planes[0] ? &*planes[0] : nullptr, planes[1] ? &*planes[1] : nullptr,
                               ranges.highlights_lo, ranges.highlights_hi, ranges.shadows_lo, ranges.shadows_hi};
    auto map = gpu::build_tone_map(batch, pool, current, std::move(stops), d.highlights, d.shadows, table, ml.light,
                                   ml.clipping, masks);
    // Planes 0 and 1 and `current` are read by the tone map passes, so they go back to the pool
    // after the batch is submitted. The wait comes before release_all because the device may still
    // be using the pooled textures until it is idle.
    batch.submit();
    for (auto& p : planes)
      if (p) pool.give_back(std::move(*p));
    pool.give_back(std::move(current));
    ctx->wait_idle();
    pool.release_all();
    return map;
  });
}

}  // namespace

gpu::Result<DevelopAnalyses> map_sequence(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                          const Develop& d, float) {
  DevelopAnalyses a;
  // Two levels are checked for each analysis: the outer result tells failure, the inner one
  // whether there is anything to keep. An empty inner value is no error and leaves the field
  // unset.
  auto refs = brush_refs_pass(image, m, shot, d);
  if (!refs) return fail(refs.error());
  if (*refs) a.brush_refs = **refs;
  auto haze = haze_model_for_frame(image, m, shot, d, a.brush_refs);
  if (!haze) return fail(haze.error());
  if (*haze) a.haze = **haze;
  if (d.bw) {
    const haze::Model* hm = a.haze ? a.haze->model.get() : nullptr;
    // The key takes in whether a haze model is present, since the steps the model is built from
    // are handed that same model.
    auto model = bw::bw_model(ModelKey::of(image, m, shot, d, hm != nullptr), d,
                              model_steps(image, m, shot, d, a.brush_refs, hm));
    if (!model) return fail(model.error());
    if (*model) a.bw = **model;
  }
  if (!develop::needs_tone_map(d)) return a;

  const float clip = gpu::map_clip_level(clip_levels(m));
  // Whatever make_map draws on has to show in this key. An input left out would let a map built
  // for other settings be found and reused.
  const uint64_t key = gpu::map_key(image.fingerprint(), image.width, image.height,
                                    develop::map_neutral_settings(d).to_text(), format_shot_info(shot), clip,
                                    clip_text(m));
  auto ctx = gpu::context();
  if (!ctx) return fail(ctx.error());
  gpu::SharedToneMap map = gpu::find_map(**ctx, key);
  if (!map) {
    auto made = make_map(image, m, shot, d, a);
    if (!made) return fail(made.error());
    map = std::move(*made);
    gpu::keep_map(key, map);
  }
  // The context is read from the map before the last assignment moves the pointer away.
  a.tone_map_context = map->context;
  a.tone_map_identity = key;
  a.tone_map = std::move(map);
  return a;
}

}  // namespace develop_gpu
