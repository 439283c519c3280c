#pragma once
// The levels editor of the adjustments panel: the channel row, the histogram of what the levels receive with its
// veils and clipped shares, the input and output sliders with their triangles and fields, the eyedroppers, and
// Auto and Reset. It edits the panel's working copy; the panel records the step.
#include <cstdint>
#include <optional>

#include "adjust/adjustments.h"
#include "features/levels/levels_histogram.h"
#include "features/levels/levels_rules.h"

namespace feature {
class Context;
}

namespace levelsui {

// What the editor keeps between frames, for the whole program.
struct LevelsEditorState {
  int channel = 0;  // the channel edited, corrected to the mode's list every frame
  std::optional<LevelsHistograms> histograms;
  std::optional<ClipShares> shares;
};

// Draws the editor for the working copy in the document's mode; the clipping view it asks for.
LevelsClipView levels_editor(feature::Context& cx, Adjustments& working, Mode mode);

}  // namespace levelsui
