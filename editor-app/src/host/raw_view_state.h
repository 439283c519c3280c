#pragma once
// What the raw panel switches on for the canvas to show over the photo. Shared by the panel that toggles a view
// and the canvas feature that draws it, so it sits here rather than in either feature.
namespace feature {

struct RawViewState {
  // The blue veil where the photo's haze model finds haze.
  bool haze_view = false;
};

}  // namespace feature
