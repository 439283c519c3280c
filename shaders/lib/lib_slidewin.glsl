// The sliding window a line walker keeps in registers (lib_slide4, lib_slidepair): SL_SEG values per invocation,
// and for small radii 17 slots that shift by one place per step and sum the window's slots in one order.
const int SL_SEG = 128;
#define SL_SHIFT_OF(win) win[0] = win[1]; win[1] = win[2]; win[2] = win[3]; win[3] = win[4]; win[4] = win[5]; win[5] = win[6]; win[6] = win[7]; win[7] = win[8]; win[8] = win[9]; win[9] = win[10]; win[10] = win[11]; win[11] = win[12]; win[12] = win[13]; win[13] = win[14]; win[14] = win[15]; win[15] = win[16];
// The slot of the place the window is centred on, 16 - r, picked by tests that a radius fixed at pipeline creation
// folds away, so the slot index stays constant.
#define SL_CENTRE_OF(win, v) v = win[16]; if (r == 1) v = win[15]; if (r == 2) v = win[14]; if (r == 3) v = win[13]; if (r == 4) v = win[12]; if (r == 5) v = win[11]; if (r == 6) v = win[10]; if (r == 7) v = win[9]; if (r == 8) v = win[8];
#define SL_SUM_OF(win, s) if (lo <= 0) s += win[0]; if (lo <= 1) s += win[1]; if (lo <= 2) s += win[2]; if (lo <= 3) s += win[3]; if (lo <= 4) s += win[4]; if (lo <= 5) s += win[5]; if (lo <= 6) s += win[6]; if (lo <= 7) s += win[7]; if (lo <= 8) s += win[8]; if (lo <= 9) s += win[9]; if (lo <= 10) s += win[10]; if (lo <= 11) s += win[11]; if (lo <= 12) s += win[12]; if (lo <= 13) s += win[13]; if (lo <= 14) s += win[14]; if (lo <= 15) s += win[15]; s += win[16];
// The radius fixed when the pipeline is made, for radii up to 8: the window's slots past it and the tests on it
// are then compiled out, which a processor-run device would otherwise pay for at every place. Below 0 the radius
// comes from the parameter block. A kernel whose own constants come first sets SL_RADIUS_ID.
#ifndef SL_RADIUS_ID
#define SL_RADIUS_ID 0
#endif
layout(constant_id = SL_RADIUS_ID) const int SL_RADIUS = -1;
