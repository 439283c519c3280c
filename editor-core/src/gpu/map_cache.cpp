/*
 * Works out the frame, light level and key of a reduced tone map, and keeps recent maps in one
 * process-wide store. map_frame, map_clip_level, map_light and map_key are pure calculations;
 * find_map and keep_map share the store and first register the callback that empties it.
 */
#include "gpu/map_cache.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/recent_results.h"
#include "gpu/dev_keys.h"
#include "gpu/done.h"

namespace gpu {

namespace {

RecentResults<SharedToneMap>& maps() {
  static RecentResults<SharedToneMap> kept(MAP_CACHE_ENTRIES);
  return kept;
}

void register_once() {
  static std::once_flag once;
  std::call_once(once, [] { register_cached_gpu_images(CachedGpuImages::ReducedFrameMaps, [] { maps().clear(); }); });
}

}  // namespace

// Doubles k until the longer side, divided by k and rounded up, fits MAP_SIDE. A width of 5 at k =
// 4 gives 2, and an empty side still gives 1.
MapFrame map_frame(uint64_t width, uint64_t height) {
  const uint64_t longer = std::max(width, height);
  uint64_t k = 1;
  while ((longer + k - 1) / k > MAP_SIDE) k *= 2;
  return {k, std::max<uint64_t>(1, (width + k - 1) / k), std::max<uint64_t>(1, (height + k - 1) / k)};
}

float map_clip_level(const std::optional<std::array<float, 3>>& clip_levels) {
  if (!clip_levels) return 1.0f;
  // A level that is not a number counts as the low end, wherever it stands.
  float least = 1.0e6f;
  // {2, NaN, 3} gives 2, then 1, then stays at 1.
  for (float v : *clip_levels) least = v >= 1.0f ? std::min(least, v) : 1.0f;
  return least;
}

MapLight map_light(float clip_level, bool has_profile, float baseline_ev, float exposure) {
  // A baseline of exactly 0 means no shift, not -0.5; 1.5 gives 1.
  const float z = baseline_ev != 0.0f ? std::clamp(baseline_ev - 0.5f, -1.0f, 3.0f) : 0.0f;
  const bool clipping = has_profile && clip_level > 1.001f;
  const float reach = clipping ? 10.0f : 5.0f;
  // clamp would let a NaN through.
  const float e = std::isnan(exposure) ? 0.0f : std::clamp(exposure, -reach, reach);
  return {clip_level * std::exp2(z + e), clipping};
}

uint64_t map_key(uint64_t fingerprint, uint64_t width, uint64_t height, std::string_view settings_text,
                 std::string_view shot_text, float clip_level, std::string_view clip_text) {
  return KeyHasher()
      .text("map")
      .u64(fingerprint)
      .u64(width)
      .u64(height)
      .text(settings_text)
      .text(shot_text)
      .f32(clip_level)
      .text(clip_text)
      .finish();
}

SharedToneMap find_map(const GpuContext& ctx, uint64_t key) {
  register_once();
  // A map from another context generation counts as a miss.
  return maps().find(key, [&](const SharedToneMap& m) { return m && m->context == ctx.generation; }).value_or(nullptr);
}

void keep_map(uint64_t key, SharedToneMap map) {
  register_once();
  maps().keep(key, std::move(map));
}

size_t map_cache_size() { return maps().size(); }

}  // namespace gpu
