#pragma once
// The highlights and shadows controls as tables of the shift (stops) they add to a pixel's level, at levels
// -16, -15.98, ... (CPU work; the tone map uploads the tables for its kernels).
#include <cstdint>
#include <vector>

#include "gpu/error.h"

namespace gpu {

inline constexpr float TABLE_LO = -16.0f;
inline constexpr float TABLE_STEP = 0.02f;
// Entries a development's tone curve must hold (2048 values over -16..4 stops).
inline constexpr size_t TONE_CURVE_ENTRIES = 2048;

struct ShiftTables {
  // One highlights' table of n entries per highlights amount, then one shadows' table per shadows amount.
  std::vector<float> values;
  float table_lo = TABLE_LO;
  float table_step = TABLE_STEP;
  uint64_t n = 0;
};

// Entries per table for a frame that clips at white: levels -16 up to 2 stops above the white, at least up to 4.
uint64_t shift_table_size(float white);

// The highlights' shift at n levels x0, x0 + step, ... given in stops from middle grey (0.082). bright is the
// frame's measured brightness in those stops; measured lets the white come down to it.
std::vector<float> highlights_table(float amount, float bright, float white, bool measured, float x0, float step,
                                    uint64_t n);

// Every table the tone map needs. The shadows' tables read the tone curve (the value shown at a level), which must
// hold TONE_CURVE_ENTRIES values: a shorter one is Failed. The shadows are lifted on the photo's own highlights'
// result (own_highlights).
Result<ShiftTables> shift_tables(const std::vector<float>& highlights, const std::vector<float>& shadows,
                                 float own_highlights, float bright, float white, bool measured,
                                 const std::vector<float>& tone_curve);

}  // namespace gpu
