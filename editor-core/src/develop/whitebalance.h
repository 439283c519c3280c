#pragma once
// The white of a raw photo, found automatically (edges that are the same in all channels: grey things) or
// picked by the user, answered as a chromaticity or a reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "develop/decoded_raw.h"
#include "develop/pick_map.h"

struct WbRequest {
  int32_t kind = 0;  // 1 Pick, anything else Auto
  float x = 0, y = 0;
  uint64_t layer_width = 0, layer_height = 0;
};

enum class WbReason : uint8_t { Outside = 0, Clipped = 1, Dark = 2, None = 255 };

struct WbOutcome {
  uint8_t failed = 0;
  uint8_t reason = 255;
  float x = 0, y = 0;
  static WbOutcome success(Chromaticity c) { return {0, 255, c.x, c.y}; }
  static WbOutcome failure(WbReason r) { return {1, static_cast<uint8_t>(r), 0, 0}; }
};

struct WbJob {
  RawLayer layer;  // the job's own copy
  WbRequest request;
  std::shared_ptr<const DecodedRaw> raw;
  std::function<void(WbOutcome)> send;
  std::function<void()> wake;
  LensCorrect lens;
};

// The white that makes a colour of the decoded photo neutral.
std::optional<Chromaticity> white_xy_of_color(const CameraColor* cc, float shot_temperature, float shot_tint, const Rgb& c);
WbOutcome auto_white(const DecodedRaw& raw, const ShotInfo& shot);
WbOutcome pick_white(const WbJob& job);
// Runs Auto or Pick, sends one answer, wakes the interface, then drops its input.
void white_balance_job_body(std::unique_ptr<WbJob> job);

// A copy of a development with the white of (x, y): temperature rounded and kept in 2000..15000 K, tint relative
// to the shot's and kept in -150..150.
Develop develop_with_white_balance(const Develop& base, float shot_tint, float x, float y);
