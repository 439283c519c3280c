#pragma once
// The black-and-white model of a development: its cache key, the reduced copy of the settings the key reads, and
// the process-wide cache of fitted models. The reduced frame's development and the texture upload are the GPU
// development's; they come in as steps.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "develop/bw_gray.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"

// Only what reaches the frame before black and white: a later control (tone, colour, detail) keeps the key.
Develop develop_for_model_key(const Develop& d);

struct ModelKey {
  uint64_t fingerprint = 0, width = 0, height = 0;
  std::string develop_text, shot_text;
  float white_figure = 1.0f;
  std::string white_text;
  bool haze = false;
  static ModelKey of(const LinearImage& image, const DecodedRaw& raw, const ShotInfo& shot, const Develop& d, bool haze);
  uint64_t hash() const;
};

namespace bw {

// The reduced developed frame (linear ProPhoto RGB) with the masks' filter control when there is one.
struct ModelFrame {
  uint64_t width = 0, height = 0;
  std::vector<std::array<float, 3>> pixels;
  std::optional<std::vector<float>> filter;
};

// A fitted model held by the GPU: the texture's handle and the context it was made on.
struct Model {
  std::shared_ptr<void> map;
  uint64_t context = 0;
};

struct ModelSteps {
  std::function<Result<uint64_t, gpu::GpuDevelopError>()> context;  // the current GPU context's identity
  std::function<Result<ModelFrame, gpu::GpuDevelopError>()> frame;
  std::function<Result<std::shared_ptr<void>, gpu::GpuDevelopError>(const std::vector<std::array<float, 4>>& texels,
                                                                   uint64_t width, uint64_t height)>
      upload;
};

// No model (none) for a colour development or a film scan; a cached model of the same key and context; else the
// frame is fitted and uploaded. The cache keeps the three newest models.
Result<std::optional<std::shared_ptr<const Model>>, gpu::GpuDevelopError> bw_model(const ModelKey& key,
                                                                                   const Develop& develop,
                                                                                   const ModelSteps& steps);
size_t bw_model_cache_size();
// Empties the cache of fitted models (their GPU maps live on while a development holds them).
void clear_bw_models();

}  // namespace bw
