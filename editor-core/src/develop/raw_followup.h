#pragma once
// The decode follow-up: what a raw decoder delivered becomes the shared decoded photo every development starts
// from (merge text, shot information, camera colour, DNG tables, white levels, highlights, the decode-time
// analyses, 16-bit packing, black and white of a monochrome DNG, the timing log line). The decoders sit below
// this layer; the caller hands their record over in this form.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "develop/decoded_raw.h"
#include "develop/shot_info.h"

// The bridge's timings (all zero for the program's own linear DNG reader).
struct DecodeTimings {
  float unpack_ms = 0, process_ms = 0, interpolate_ms = 0;
  bool xtrans = false;  // LibRaw reported a Markesteijn time
  float xtrans_copy_ms = 0, xtrans_markesteijn_ms = 0, xtrans_own_ms = 0, xtrans_wait_ms = 0, xtrans_blend_ms = 0;
  int32_t xtrans_bands = 0;
};

// A decoder's record: the metadata the follow-up reads and the pixels, white-balanced as shot.
struct RawFollowUpInput {
  ShotInput shot;  // names, exposure, colour data (its `colour` part), baseline, mono
  std::vector<uint8_t> private_text;
  uint64_t width = 0, height = 0;
  std::array<float, 3> applied_multipliers{};  // the multipliers the pixels were balanced with
  uint32_t decoder_count = 0;
  RgbPlane pixels;
  std::optional<std::vector<uint16_t>> infrared;
  bool integer_source = false;  // samples came from 16-bit integers
  float scale = 0;              // the value of one integer step
  DecodeTimings timings;
};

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

FinishedDecode finish_raw_decode(RawFollowUpInput decode, std::span<const uint8_t> file, bool quiet, uint32_t demosaic,
                                 uint32_t quality, bool analyse, std::chrono::steady_clock::time_point start);
