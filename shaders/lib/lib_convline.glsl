// The weighted sum of 2r + 1 values (r <= 12) along a line with the weights kw, edge values repeated, in the
// order of the weights, over one segment of CL_SEG places per invocation: the weights and the window of the
// last 2r + 1 values stay in registers as it moves, so each place loads one value. Neighbouring invocations take
// neighbouring lines, and no step waits on the rest of its group. Slot k holds the value at p + r - 24 + k and
// weight k - (24 - 2r); the window is slots 24 - 2r to 24. Constant slot indices only: an array indexed by a
// variable would live in memory. The kernel supplies cl_len, cl_load and cl_store; its parameter block prm
// declares width, height and radius.
const int CL_SEG = 128;
// The radius fixed when the pipeline is made: the window's slots past it and the tests on it are compiled out,
// which a processor-run device would otherwise pay for at every place. Below 0 it comes from the parameter block.
layout(constant_id = 0) const int CL_RADIUS = -1;
#define CL_INIT win[0] = cl_load(clamp(p0 + r - 25, 0, len - 1), line); win[1] = cl_load(clamp(p0 + r - 24, 0, len - 1), line); win[2] = cl_load(clamp(p0 + r - 23, 0, len - 1), line); win[3] = cl_load(clamp(p0 + r - 22, 0, len - 1), line); win[4] = cl_load(clamp(p0 + r - 21, 0, len - 1), line); win[5] = cl_load(clamp(p0 + r - 20, 0, len - 1), line); win[6] = cl_load(clamp(p0 + r - 19, 0, len - 1), line); win[7] = cl_load(clamp(p0 + r - 18, 0, len - 1), line); win[8] = cl_load(clamp(p0 + r - 17, 0, len - 1), line); win[9] = cl_load(clamp(p0 + r - 16, 0, len - 1), line); win[10] = cl_load(clamp(p0 + r - 15, 0, len - 1), line); win[11] = cl_load(clamp(p0 + r - 14, 0, len - 1), line); win[12] = cl_load(clamp(p0 + r - 13, 0, len - 1), line); win[13] = cl_load(clamp(p0 + r - 12, 0, len - 1), line); win[14] = cl_load(clamp(p0 + r - 11, 0, len - 1), line); win[15] = cl_load(clamp(p0 + r - 10, 0, len - 1), line); win[16] = cl_load(clamp(p0 + r - 9, 0, len - 1), line); win[17] = cl_load(clamp(p0 + r - 8, 0, len - 1), line); win[18] = cl_load(clamp(p0 + r - 7, 0, len - 1), line); win[19] = cl_load(clamp(p0 + r - 6, 0, len - 1), line); win[20] = cl_load(clamp(p0 + r - 5, 0, len - 1), line); win[21] = cl_load(clamp(p0 + r - 4, 0, len - 1), line); win[22] = cl_load(clamp(p0 + r - 3, 0, len - 1), line); win[23] = cl_load(clamp(p0 + r - 2, 0, len - 1), line); win[24] = cl_load(clamp(p0 + r - 1, 0, len - 1), line);
#define CL_WEIGHTS wk[0] = lo <= 0 ? kw[0 - lo] : 0.0; wk[1] = lo <= 1 ? kw[1 - lo] : 0.0; wk[2] = lo <= 2 ? kw[2 - lo] : 0.0; wk[3] = lo <= 3 ? kw[3 - lo] : 0.0; wk[4] = lo <= 4 ? kw[4 - lo] : 0.0; wk[5] = lo <= 5 ? kw[5 - lo] : 0.0; wk[6] = lo <= 6 ? kw[6 - lo] : 0.0; wk[7] = lo <= 7 ? kw[7 - lo] : 0.0; wk[8] = lo <= 8 ? kw[8 - lo] : 0.0; wk[9] = lo <= 9 ? kw[9 - lo] : 0.0; wk[10] = lo <= 10 ? kw[10 - lo] : 0.0; wk[11] = lo <= 11 ? kw[11 - lo] : 0.0; wk[12] = lo <= 12 ? kw[12 - lo] : 0.0; wk[13] = lo <= 13 ? kw[13 - lo] : 0.0; wk[14] = lo <= 14 ? kw[14 - lo] : 0.0; wk[15] = lo <= 15 ? kw[15 - lo] : 0.0; wk[16] = lo <= 16 ? kw[16 - lo] : 0.0; wk[17] = lo <= 17 ? kw[17 - lo] : 0.0; wk[18] = lo <= 18 ? kw[18 - lo] : 0.0; wk[19] = lo <= 19 ? kw[19 - lo] : 0.0; wk[20] = lo <= 20 ? kw[20 - lo] : 0.0; wk[21] = lo <= 21 ? kw[21 - lo] : 0.0; wk[22] = lo <= 22 ? kw[22 - lo] : 0.0; wk[23] = lo <= 23 ? kw[23 - lo] : 0.0; wk[24] = lo <= 24 ? kw[24 - lo] : 0.0;
#define CL_SHIFT win[0] = win[1]; win[1] = win[2]; win[2] = win[3]; win[3] = win[4]; win[4] = win[5]; win[5] = win[6]; win[6] = win[7]; win[7] = win[8]; win[8] = win[9]; win[9] = win[10]; win[10] = win[11]; win[11] = win[12]; win[12] = win[13]; win[13] = win[14]; win[14] = win[15]; win[15] = win[16]; win[16] = win[17]; win[17] = win[18]; win[18] = win[19]; win[19] = win[20]; win[20] = win[21]; win[21] = win[22]; win[22] = win[23]; win[23] = win[24];
#define CL_SUM if (lo <= 0) s += wk[0] * win[0]; if (lo <= 1) s += wk[1] * win[1]; if (lo <= 2) s += wk[2] * win[2]; if (lo <= 3) s += wk[3] * win[3]; if (lo <= 4) s += wk[4] * win[4]; if (lo <= 5) s += wk[5] * win[5]; if (lo <= 6) s += wk[6] * win[6]; if (lo <= 7) s += wk[7] * win[7]; if (lo <= 8) s += wk[8] * win[8]; if (lo <= 9) s += wk[9] * win[9]; if (lo <= 10) s += wk[10] * win[10]; if (lo <= 11) s += wk[11] * win[11]; if (lo <= 12) s += wk[12] * win[12]; if (lo <= 13) s += wk[13] * win[13]; if (lo <= 14) s += wk[14] * win[14]; if (lo <= 15) s += wk[15] * win[15]; if (lo <= 16) s += wk[16] * win[16]; if (lo <= 17) s += wk[17] * win[17]; if (lo <= 18) s += wk[18] * win[18]; if (lo <= 19) s += wk[19] * win[19]; if (lo <= 20) s += wk[20] * win[20]; if (lo <= 21) s += wk[21] * win[21]; if (lo <= 22) s += wk[22] * win[22]; if (lo <= 23) s += wk[23] * win[23]; s += wk[24] * win[24];
// A kernel that also needs the value loaded at the place itself sets CL_CENTRE 1: its cl_store then takes it too
// (last argument), from the window's slot 24 - r where it holds it, so that the kernel need not load it or work it
// out once more.
#ifndef CL_CENTRE
#define CL_CENTRE 0
#endif
#define CL_CENTRE_OF(v) v = win[24]; if (r == 1) v = win[23]; if (r == 2) v = win[22]; if (r == 3) v = win[21]; if (r == 4) v = win[20]; if (r == 5) v = win[19]; if (r == 6) v = win[18]; if (r == 7) v = win[17]; if (r == 8) v = win[16]; if (r == 9) v = win[15]; if (r == 10) v = win[14]; if (r == 11) v = win[13]; if (r == 12) v = win[12];
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = CL_RADIUS >= 0 ? min(CL_RADIUS, 12) : min(int(prm.radius), 12);
  int len = cl_len(w, h);
  int lines = w + h - len;
  int lo = 24 - 2 * r;
  // The weights are read before any branch, which a processor-run device does once for all lanes.
  float wk[25];
  CL_WEIGHTS
  // An invocation past the frame runs on and stores nothing rather than returning: after an early return a
  // processor-run device masks every step that follows. Past the end of the line it has no place to walk.
  int slot = int(gl_GlobalInvocationID.x);
  bool live = slot < lines;
  int line = min(slot, lines - 1);
  int p0 = int(gl_GlobalInvocationID.y) * CL_SEG;
  int end = min(p0 + CL_SEG, len);
  float win[25];
  CL_INIT
  for (int p = p0; p < end; p++) {
    CL_SHIFT
    win[24] = cl_load(min(p + r, len - 1), line);
    float s = 0.0;
    CL_SUM
#if CL_CENTRE
    float centre;
    CL_CENTRE_OF(centre)
    if (live) cl_store(p, line, s, centre);
#else
    if (live) cl_store(p, line, s);
#endif
  }
}
