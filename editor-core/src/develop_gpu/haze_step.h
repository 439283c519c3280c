#pragma once
// The haze analysis of a development: the photo's haze model fitted once on a small frame developed through the
// lens, masks and light, with its five planes on the GPU, kept for the three newest keys of the current context.
// Dehaze amounts never enter the key, so moving the slider reuses the model.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "develop/decoded_raw.h"
#include "develop/haze.h"
#include "develop/rawlayer.h"
#include "develop_gpu/brush_refs.h"
#include "gpu/dehaze_pass.h"

namespace develop_gpu {

struct HazeAnalysis {
  std::shared_ptr<const haze::Model> model;
  std::vector<gpu::GpuTexture> planes;  // row0, row1, row2, held, air: always five
  uint64_t context = 0;
  gpu::HazePlanes view() const {
    return {{&planes[0], &planes[1], &planes[2], &planes[3], &planes[4]}, context};
  }
};

// Whether a development needs a model: a dehaze amount, or an active mask that dehazes; never for a film scan.
bool needs_haze(const Develop& d);
// The settings the haze frame is developed with: only what its passes read survives.
Develop haze_settings(const Develop& d);
// The frame's size for a photo of w x h.
std::pair<uint64_t, uint64_t> haze_frame_size(uint64_t width, uint64_t height);
// The clip levels as a list, "[1.0, 2.5, 3.0]".
std::string clip_list_text(const std::array<float, 3>& levels);
uint64_t haze_key(uint64_t fingerprint, uint64_t width, uint64_t height, const Develop& settings,
                  std::string_view shot_text, float clip_level, std::string_view clip_list);

// The analysis for the photo, or none when nothing needs it or no model fits the frame.
gpu::Result<std::optional<std::shared_ptr<const HazeAnalysis>>> haze_model_for_frame(
    const LinearImage& image, const DecodedRaw& measurements, const ShotInfo& shot, const Develop& develop,
    std::shared_ptr<const BrushRefs> refs);
size_t haze_cache_size();

}  // namespace develop_gpu
