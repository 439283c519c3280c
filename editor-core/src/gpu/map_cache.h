#pragma once
// What the map sequence keeps and works out on the processor: the reduced frame the tone map is made on, the map's
// light, its key, and the process-wide cache of the three newest maps.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/context.h"
#include "gpu/tone_map_record.h"

namespace gpu {

inline constexpr uint64_t MAP_SIDE = 2048;
inline constexpr size_t MAP_CACHE_ENTRIES = 3;

// The frame reduced by the smallest power of two k that brings its longer side to MAP_SIDE or less.
struct MapFrame {
  uint64_t k = 1, width = 1, height = 1;
};
MapFrame map_frame(uint64_t width, uint64_t height);

// The clipping level: the least of the three channel clip levels within 1..1,000,000 with a profile record, else 1.
float map_clip_level(const std::optional<std::array<float, 3>>& clip_levels);

// The light the map is developed to and whether the frame clips.
struct MapLight {
  float light = 1.0f;
  bool clipping = false;
};
MapLight map_light(float clip_level, bool has_profile, float baseline_ev, float exposure);

// The key of a map: the image's fingerprint and size, the neutral settings' and the shot's texts, the clipping
// level and the clip levels' text.
uint64_t map_key(uint64_t fingerprint, uint64_t width, uint64_t height, std::string_view settings_text,
                 std::string_view shot_text, float clip_level, std::string_view clip_text);

// The newest cached map of the key made on this context, or null.
SharedToneMap find_map(const GpuContext& ctx, uint64_t key);
// Puts a map in front, the list cut to its two newest entries before.
void keep_map(uint64_t key, SharedToneMap map);
size_t map_cache_size();

}  // namespace gpu
