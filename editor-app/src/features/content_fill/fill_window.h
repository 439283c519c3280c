#pragma once
// The content-aware fill's floating window beside the canvas: the sample and output choices, the brush size, the
// status, and Apply, Cancel and Reset.
#include <array>
#include <cstdint>
#include <optional>

#include "settings/settings.h"

namespace fillui {

struct WindowFlags {
  bool apply = false, cancel = false, reset = false;
};

// `canvas` is the canvas area (x0, y0, x1, y1); `status` the message index to show, if any.
WindowFlags draw_fill_window(uint8_t lang, ContentFillPrefs& prefs, float& brush_size,
                             std::optional<uint8_t> status, const std::array<float, 4>& canvas);

}  // namespace fillui
