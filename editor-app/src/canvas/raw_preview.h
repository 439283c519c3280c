#pragma once
// The preview shown while a raw photo is decoded: its embedded thumbnail, upright and at most 2560 pixels on
// its longer side, as RGBA words.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib.h"
#include "io/oneshot.h"

struct RawPreview {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgba;  // red in the lowest byte, alpha 255, row by row
};

inline constexpr uint32_t RAW_PREVIEW_SIDE = 2560;

// The preview of an embedded thumbnail; none when it does not decode or states a size over the decoding limits
// (30,000 pixels a side, and the memory the image readers may take).
std::optional<RawPreview> raw_preview_from_thumbnail(const RawThumbnail& thumbnail);
// The side of a preview scaled by 2560 / longer side: rounded half away from zero, at least 1.
uint32_t scaled_preview_side(uint32_t side, uint32_t longer);

// The job of the thread "raw": the file's embedded thumbnail as a preview, sent once; nothing is sent when
// there is none. `repaint` asks the window for a frame.
void raw_preview_job(std::shared_ptr<const std::vector<uint8_t>> file, io::OneShot<RawPreview>::Sender sender,
                     std::function<void()> repaint);
