#pragma once
// Option rows in the style of the tool options bar that other panels place in their own rows: the sampling
// choice and the brush size of the content-aware fill.
#include <cstdint>

namespace widgets {

// "Sample": two radio buttons, the current layer (false) or all layers (true). Returns whether it changed.
bool fill_sample_row(uint8_t language, bool& all_layers);
// "Size": a logarithmic slider from 1 to 2500 px showing no value of its own, then the size as text.
bool fill_size_row(uint8_t language, float& size);

}  // namespace widgets
