#pragma once
// The Qualifier tab: picking colours on the photo, the selection view, the qualifier's switches, and the hue,
// saturation and luminance bars with the softness.
#include <cstdint>

struct Grade;
namespace feature {
class Context;
}

void grade_qualifier_tab(feature::Context& cx, Grade& g);
