#pragma once
// The decode follow-up: what a raw decoder delivered becomes the shared decoded photo every development starts
// from (merge text, shot information, camera colour, DNG tables, white levels, highlights, the decode-time
// analyses, 16-bit packing, black and white of a monochrome DNG, the timing log line).
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "develop/decoded_raw.h"
#include "develop/shot_info.h"
#include "lib.h"

// What the colour description and the shot information read of a raw file's metadata.
CameraColorInput camera_color_input(const RawMeta& meta);
ShotInput shot_input(const RawMeta& meta);

struct FinishedDecode {
  std::unique_ptr<DecodedRaw> raw;
  ShotInfo shot;
};

// The merge clip and panorama flag of the program's own description text.
struct MergeText {
  std::optional<float> clip;
  bool panorama = false;
};
MergeText read_merge_text(std::span<const uint8_t> private_text);

FinishedDecode finish_raw_decode(RawDecode decode, std::span<const uint8_t> file, bool quiet, uint32_t demosaic,
                                 uint32_t quality, bool analyse, std::chrono::steady_clock::time_point start);
