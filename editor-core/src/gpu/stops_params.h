#pragma once
// The parameter blocks of the kernels that turn light into stops, filled by the tone map and the detail passes.

namespace gpu {

// "max_stops": each pixel's strongest channel in stops from middle gray.
struct MaxStopsParams {
  float light_floor, grey_stops;
};

// "tone_level": the level the tone curve reads, in stops.
struct ToneLevelParams {
  float light_floor, mono;
};

}  // namespace gpu
