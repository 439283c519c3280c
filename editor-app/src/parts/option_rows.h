#pragma once
// Small option rows that the tool panels of the options strip place in their own rows: a caption with its value
// and the action bar that ends a panel at the strip's right end.
#include <string>
#include <string_view>
#include <vector>

#include "host/feature.h"
#include "settings/settings.h"

namespace options {

// The caption in hint grey, the value in light text, then 8 px of space.
void option_readout(std::string_view caption, std::string value);

struct ActionButton {
  std::string text;  // glyph, two spaces and the label (or the label alone)
  bool accent = false;
  bool enabled = true;
};
// The buttons laid out from the right end of the line, the first one rightmost, centred in `height`; the index of
// the one clicked, or -1.
int action_bar(const std::vector<ActionButton>& buttons, float height);

}  // namespace options
