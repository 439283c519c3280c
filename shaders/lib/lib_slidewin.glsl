// The sliding window a line walker keeps in registers (lib_slide4, lib_slidepair): SL_SEG values per invocation,
// and for small radii 17 slots that shift by one place per step and sum the window's slots in one order.
const int SL_SEG = 128;
#define SL_SHIFT_OF(win) win[0] = win[1]; win[1] = win[2]; win[2] = win[3]; win[3] = win[4]; win[4] = win[5]; win[5] = win[6]; win[6] = win[7]; win[7] = win[8]; win[8] = win[9]; win[9] = win[10]; win[10] = win[11]; win[11] = win[12]; win[12] = win[13]; win[13] = win[14]; win[14] = win[15]; win[15] = win[16];
// The slot of the place the window is centred on, 16 - r, picked by tests that a radius fixed at pipeline creation
// folds away, so the slot index stays constant.
#define SL_CENTRE_OF(win, v) v = win[16]; if (r == 1) v = win[15]; if (r == 2) v = win[14]; if (r == 3) v = win[13]; if (r == 4) v = win[12]; if (r == 5) v = win[11]; if (r == 6) v = win[10]; if (r == 7) v = win[9]; if (r == 8) v = win[8];
#define SL_SUM_OF(win, s) if (lo <= 0) s += win[0]; if (lo <= 1) s += win[1]; if (lo <= 2) s += win[2]; if (lo <= 3) s += win[3]; if (lo <= 4) s += win[4]; if (lo <= 5) s += win[5]; if (lo <= 6) s += win[6]; if (lo <= 7) s += win[7]; if (lo <= 8) s += win[8]; if (lo <= 9) s += win[9]; if (lo <= 10) s += win[10]; if (lo <= 11) s += win[11]; if (lo <= 12) s += win[12]; if (lo <= 13) s += win[13]; if (lo <= 14) s += win[14]; if (lo <= 15) s += win[15]; s += win[16];
// Adds the value entering to every open sum of the window (lib_slide4's open sums), oldest window first.
#define SL_ADD_TO(sums, v) if (lo <= 0) sums[0] += v; if (lo <= 1) sums[1] += v; if (lo <= 2) sums[2] += v; if (lo <= 3) sums[3] += v; if (lo <= 4) sums[4] += v; if (lo <= 5) sums[5] += v; if (lo <= 6) sums[6] += v; if (lo <= 7) sums[7] += v; if (lo <= 8) sums[8] += v; if (lo <= 9) sums[9] += v; if (lo <= 10) sums[10] += v; if (lo <= 11) sums[11] += v; if (lo <= 12) sums[12] += v; if (lo <= 13) sums[13] += v; if (lo <= 14) sums[14] += v; if (lo <= 15) sums[15] += v; sums[16] += v;
// The radius fixed when the pipeline is made, for radii up to 8: the window's slots past it and the tests on it
// are then compiled out, which a processor-run device would otherwise pay for at every place. Below 0 the radius
// comes from the parameter block. A kernel whose own constants come first sets SL_RADIUS_ID.
#ifndef SL_RADIUS_ID
#define SL_RADIUS_ID 0
#endif
layout(constant_id = SL_RADIUS_ID) const int SL_RADIUS = -1;
// Past radius 8 the window's sum runs along the line, adding the value that enters and taking off the one that
// leaves at each step. Run in floats, its rounding would depend on where the run began, and for a piece of a
// frame that is the piece's own edge: a band would get other means than the whole frame, which the variance
// (mean of squares less the square of the mean) magnifies. The running sums are exact instead, in fixed point:
// a value, held to +-2048, is split into whole steps of 2^-8 (hi) and the 2^20 quanta of 2^-28 below them (lo),
// and each is summed as an integer. A step wraps harmlessly as long as the window's own totals fit, which they
// do for windows of up to 2047 values (radii up to 1023). The mean then depends on the window's values alone.
const float SX_HI = 256.0;
const float SX_LO = 1048576.0;
const float SX_MOST = 2048.0;
const float SX_QUANTUM = 1.0 / (SX_HI * SX_LO);
void sx_add(inout ivec4 hi, inout ivec4 lo, vec4 v) {
  vec4 x = clamp(v, -SX_MOST, SX_MOST) * SX_HI;
  vec4 h = floor(x);
  hi += ivec4(h);
  lo += ivec4((x - h) * SX_LO);
}
void sx_take(inout ivec4 hi, inout ivec4 lo, vec4 v) {
  vec4 x = clamp(v, -SX_MOST, SX_MOST) * SX_HI;
  vec4 h = floor(x);
  hi -= ivec4(h);
  lo -= ivec4((x - h) * SX_LO);
}
// The window's sum. A mean divides it by the count: a division, which no kernel can fuse with what it makes of
// the mean, so the mean is the same to the bit in a kernel that uses it at once as in one that stores it.
vec4 sx_sum(ivec4 hi, ivec4 lo) { return (vec4(hi) * SX_LO + vec4(lo)) * SX_QUANTUM; }
void sx_add(inout ivec2 hi, inout ivec2 lo, vec2 v) {
  vec2 x = clamp(v, -SX_MOST, SX_MOST) * SX_HI;
  vec2 h = floor(x);
  hi += ivec2(h);
  lo += ivec2((x - h) * SX_LO);
}
void sx_take(inout ivec2 hi, inout ivec2 lo, vec2 v) {
  vec2 x = clamp(v, -SX_MOST, SX_MOST) * SX_HI;
  vec2 h = floor(x);
  hi -= ivec2(h);
  lo -= ivec2((x - h) * SX_LO);
}
vec2 sx_sum(ivec2 hi, ivec2 lo) { return (vec2(hi) * SX_LO + vec2(lo)) * SX_QUANTUM; }
