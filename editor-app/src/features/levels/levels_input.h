#pragma once
// What the levels of the active adjustment layer receive: the photo under the layer, with the layer's own light
// and colour applied but its levels and curves neutral, measured on the thread "levels input" and published for
// the levels and curves editors, auto levels and the canvas. They read the published record and never wait.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/mode.h"
#include "color/space.h"

struct Document;

namespace feature {
class Context;
}

// The result of the last levels pick or auto levels, shown under the editors while that layer is the active one.
struct LevelsMessage {
  std::string text;
  bool error = false;
  uint64_t layer_id = 0;
};

struct LevelsInput {
  std::vector<Vec3> samples;  // the present samples, in the document's encoding
  // The sampling grid (grid_w x grid_h, row-major): 1 where a sample is present; the present cells' colours
  // are `samples`, in the same order. The eyedroppers' marks on the photo are drawn from it.
  uint64_t grid_w = 0, grid_h = 0;
  std::vector<uint8_t> present;
  uint64_t count = 0;
  uint64_t key = 0;  // the input key it was measured for
  Mode mode{};
};

// The levels input and the eyedroppers' place, kept as a feature state for as long as the program runs.
struct LevelsInputState {
  std::shared_ptr<const LevelsInput> published;
  // The key of the last request whose composite failed: not asked again until the key changes.
  std::optional<uint64_t> failed_key;
  // The eyedropper armed by the levels or curves editor: 255 none, 0 black, 1 gray, 2 white, 3 curves point.
  uint8_t picker = 255;
  // The armed eyedropper came from the curves editor: its hint and message show there.
  bool pick_for_curves = false;
  // The outcome of the last levels pick or auto levels, shown under the editors while its layer is active.
  std::optional<LevelsMessage> message;
  // The channel the curves editor shows (0 the master curve): the curve point pick puts its point there.
  int curves_channel = 0;
};

// The sampling step of a document: the measured image's longer side is at most 900 pixels.
uint64_t levels_input_step(uint64_t width, uint64_t height);

// The input key of the document's layer `index`: changes with anything below the layer and with the layer's own
// settings but for its levels and curves. None when that layer is not an adjustment layer.
std::optional<uint64_t> levels_input_key(const Document& d, uint64_t document_id, size_t index);

// Measures the input of layer `index` (on any thread); none when the composite cannot be made.
std::optional<LevelsInput> measure_levels_input(const Document& d, size_t index, uint64_t key);

// Every frame the editors are drawn: takes a finished measurement and starts one when the key moved, never while
// a pointer button is held.
void refresh_levels_input(feature::Context& cx);

// The input of the active layer as it is now: the published one when current, else measured at once and
// published. None without an active adjustment layer or when the composite fails.
std::shared_ptr<const LevelsInput> current_levels_input(feature::Context& cx);
