#pragma once
// Dab centres recorded from a pointer drag across a 300 x 300 layer: it starts near the left edge, crosses the
// corner where four tiles meet at (256, 256) and runs off the bottom edge, with uneven spacing as pointer events
// come. Sizes and flows as the tool sent them.
#include "brush/brush.h"

namespace recorded_dabs {

struct Dab {
  brush::DabPoint at;
  float size, hardness, flow;
};

inline constexpr Dab DABS[] = {
    {{3.5f, 120.25f}, 24.0f, 0.0f, 0.8f},     {{6.38f, 121.1f}, 24.0f, 0.0f, 0.8f},
    {{9.2f, 123.0f}, 24.0f, 0.0f, 0.8f},      {{40.75f, 150.5f}, 30.0f, 0.5f, 0.6f},
    {{120.0f, 200.0f}, 30.0f, 0.5f, 0.6f},    {{200.3f, 240.9f}, 42.0f, 0.9f, 0.35f},
    {{250.1f, 254.2f}, 42.0f, 0.9f, 0.35f},   {{256.0f, 256.0f}, 42.0f, 0.9f, 0.35f},
    {{261.7f, 259.4f}, 42.0f, 0.9f, 0.35f},   {{270.0f, 280.5f}, 60.0f, 0.2f, 1.0f},
    {{275.5f, 296.0f}, 60.0f, 0.2f, 1.0f},    {{280.25f, 310.0f}, 60.0f, 0.2f, 1.0f},
};

}  // namespace recorded_dabs
