#pragma once
// The raw state of a layer developed from a camera file: its source, development settings, geometry edits and
// the key of the development its pixels show.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop/develop.h"
#include "color/color.h"
#include "color/mode.h"

// The photo a raw layer develops; shared between a layer and its copies and never changed once built.
struct RawSource {
  std::string fingerprint;
  std::optional<std::string> path;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  bool present = false;
};

// How a raw photo was taken: names, exposure, the shot's own white as temperature and tint, baseline exposure.
struct ShotInfo {
  std::string camera;
  std::string lens;
  float iso = 0.0f;
  float shutter = 0.0f;   // seconds
  float aperture = 0.0f;  // f-number
  float focal = 0.0f;     // mm
  float shot_temperature = 6504.0f;
  float shot_tint = 0.0f;
  float baseline_ev = 0.0f;
  bool mono = false;
  bool operator==(const ShotInfo&) const = default;
};

// The development engine's number; keys and sidecar texts record it, so a new engine develops everything again.
inline constexpr uint32_t ENGINE_VERSION = 24;

// Developed-pixels key values besides real development keys.
inline constexpr uint64_t DEVELOPED_KEY_UNSET = ~uint64_t{0};
inline constexpr uint64_t DEVELOPED_KEY_STRIPPED = ~uint64_t{1};
// Pixels that were never developed (a placeholder): no development gives this key.
inline constexpr uint64_t DEVELOPED_KEY_NONE = 0;

struct RawLayer {
  std::string name;  // file name of the photo
  ShotInfo shot;
  std::vector<GeomOp> geometry;
  Develop develop;
  std::shared_ptr<const RawSource> source;
  uint64_t width = 0, height = 0;  // decoded size
  uint64_t developed_key = DEVELOPED_KEY_UNSET;
  uint8_t scan_mode = 0;  // the layer is used as a film scan and is not developed as a photo

  bool in_scan_mode() const { return scan_mode != 0; }
  // The source can be decoded again: its file is known or its bytes are held in memory.
  bool source_can_decode() const { return source && (source->path.has_value() || source->bytes != nullptr); }
};

// Key of the development that these settings, geometry edits, mode, space and output size produce: a hash of
// their text forms, so equal inputs give equal keys in every run. The last 12 keys are remembered per thread.
uint64_t develop_key(const RawLayer& raw, Mode mode, Space space, uint64_t width, uint64_t height);

// What the photo library's development writer stores for a photo.
struct RawSourceRecord {
  std::optional<std::string> source_path;
  std::vector<GeomOp> geometry;
  Develop develop;
  uint64_t width = 0, height = 0;
};
RawSourceRecord snapshot_raw_source(const RawLayer& raw, uint64_t width, uint64_t height);
