// Capture sharpening's blur along a line, one or two Gaussians over one window of values (reach r <= 12), edge
// values repeated: the sums of conv_h and conv_v, so that a pass can do its own work on the sums as it writes them.
// Slot k of a window holds the value at p + r - 24 + k, the window being slots 24 - 2r to 24; a weight set comes in
// slot order (zero where a narrower Gaussian does not reach), so each sum runs over its weights in their order.
// Constant slot indices only: an array indexed by a variable would live in memory. The kernel defines
// CP_PUT(k, t), which loads place t of its line into slot k of its window(s).
const int CP_SEG = 128;
const int CP_SLOTS = 25;
// The reach fixed when the pipeline is made (constant 2, after the kernels' own switches): the window's slots past
// it and the tests on it are compiled out, which a processor-run device would otherwise pay for at every place.
// Below 0 the reach comes from the parameter block.
layout(constant_id = 2) const int CP_REACH = -1;
int cp_reach(float reach) { return CP_REACH >= 0 ? min(CP_REACH, 12) : min(int(reach), 12); }
#define CP_INIT CP_PUT(0, clamp(p0 + r - 25, 0, len - 1)) CP_PUT(1, clamp(p0 + r - 24, 0, len - 1)) CP_PUT(2, clamp(p0 + r - 23, 0, len - 1)) CP_PUT(3, clamp(p0 + r - 22, 0, len - 1)) CP_PUT(4, clamp(p0 + r - 21, 0, len - 1)) CP_PUT(5, clamp(p0 + r - 20, 0, len - 1)) CP_PUT(6, clamp(p0 + r - 19, 0, len - 1)) CP_PUT(7, clamp(p0 + r - 18, 0, len - 1)) CP_PUT(8, clamp(p0 + r - 17, 0, len - 1)) CP_PUT(9, clamp(p0 + r - 16, 0, len - 1)) CP_PUT(10, clamp(p0 + r - 15, 0, len - 1)) CP_PUT(11, clamp(p0 + r - 14, 0, len - 1)) CP_PUT(12, clamp(p0 + r - 13, 0, len - 1)) CP_PUT(13, clamp(p0 + r - 12, 0, len - 1)) CP_PUT(14, clamp(p0 + r - 11, 0, len - 1)) CP_PUT(15, clamp(p0 + r - 10, 0, len - 1)) CP_PUT(16, clamp(p0 + r - 9, 0, len - 1)) CP_PUT(17, clamp(p0 + r - 8, 0, len - 1)) CP_PUT(18, clamp(p0 + r - 7, 0, len - 1)) CP_PUT(19, clamp(p0 + r - 6, 0, len - 1)) CP_PUT(20, clamp(p0 + r - 5, 0, len - 1)) CP_PUT(21, clamp(p0 + r - 4, 0, len - 1)) CP_PUT(22, clamp(p0 + r - 3, 0, len - 1)) CP_PUT(23, clamp(p0 + r - 2, 0, len - 1)) CP_PUT(24, clamp(p0 + r - 1, 0, len - 1))
#define CP_SHIFT(win) win[0] = win[1]; win[1] = win[2]; win[2] = win[3]; win[3] = win[4]; win[4] = win[5]; win[5] = win[6]; win[6] = win[7]; win[7] = win[8]; win[8] = win[9]; win[9] = win[10]; win[10] = win[11]; win[11] = win[12]; win[12] = win[13]; win[13] = win[14]; win[14] = win[15]; win[15] = win[16]; win[16] = win[17]; win[17] = win[18]; win[18] = win[19]; win[19] = win[20]; win[20] = win[21]; win[21] = win[22]; win[22] = win[23]; win[23] = win[24];
#define CP_SUM(s, wk, win) if (lo <= 0) s += wk[0] * win[0]; if (lo <= 1) s += wk[1] * win[1]; if (lo <= 2) s += wk[2] * win[2]; if (lo <= 3) s += wk[3] * win[3]; if (lo <= 4) s += wk[4] * win[4]; if (lo <= 5) s += wk[5] * win[5]; if (lo <= 6) s += wk[6] * win[6]; if (lo <= 7) s += wk[7] * win[7]; if (lo <= 8) s += wk[8] * win[8]; if (lo <= 9) s += wk[9] * win[9]; if (lo <= 10) s += wk[10] * win[10]; if (lo <= 11) s += wk[11] * win[11]; if (lo <= 12) s += wk[12] * win[12]; if (lo <= 13) s += wk[13] * win[13]; if (lo <= 14) s += wk[14] * win[14]; if (lo <= 15) s += wk[15] * win[15]; if (lo <= 16) s += wk[16] * win[16]; if (lo <= 17) s += wk[17] * win[17]; if (lo <= 18) s += wk[18] * win[18]; if (lo <= 19) s += wk[19] * win[19]; if (lo <= 20) s += wk[20] * win[20]; if (lo <= 21) s += wk[21] * win[21]; if (lo <= 22) s += wk[22] * win[22]; if (lo <= 23) s += wk[23] * win[23]; s += wk[24] * win[24];
// The same over the squares of the window's values, each squared as a plane of squares would hold it.
#define CP_SUM_SQUARES(s, wk, win) if (lo <= 0) s += wk[0] * (win[0] * win[0]); if (lo <= 1) s += wk[1] * (win[1] * win[1]); if (lo <= 2) s += wk[2] * (win[2] * win[2]); if (lo <= 3) s += wk[3] * (win[3] * win[3]); if (lo <= 4) s += wk[4] * (win[4] * win[4]); if (lo <= 5) s += wk[5] * (win[5] * win[5]); if (lo <= 6) s += wk[6] * (win[6] * win[6]); if (lo <= 7) s += wk[7] * (win[7] * win[7]); if (lo <= 8) s += wk[8] * (win[8] * win[8]); if (lo <= 9) s += wk[9] * (win[9] * win[9]); if (lo <= 10) s += wk[10] * (win[10] * win[10]); if (lo <= 11) s += wk[11] * (win[11] * win[11]); if (lo <= 12) s += wk[12] * (win[12] * win[12]); if (lo <= 13) s += wk[13] * (win[13] * win[13]); if (lo <= 14) s += wk[14] * (win[14] * win[14]); if (lo <= 15) s += wk[15] * (win[15] * win[15]); if (lo <= 16) s += wk[16] * (win[16] * win[16]); if (lo <= 17) s += wk[17] * (win[17] * win[17]); if (lo <= 18) s += wk[18] * (win[18] * win[18]); if (lo <= 19) s += wk[19] * (win[19] * win[19]); if (lo <= 20) s += wk[20] * (win[20] * win[20]); if (lo <= 21) s += wk[21] * (win[21] * win[21]); if (lo <= 22) s += wk[22] * (win[22] * win[22]); if (lo <= 23) s += wk[23] * (win[23] * win[23]); s += wk[24] * (win[24] * win[24]);
#define CP_WEIGHTS(wk, set) wk[0] = set[0]; wk[1] = set[1]; wk[2] = set[2]; wk[3] = set[3]; wk[4] = set[4]; wk[5] = set[5]; wk[6] = set[6]; wk[7] = set[7]; wk[8] = set[8]; wk[9] = set[9]; wk[10] = set[10]; wk[11] = set[11]; wk[12] = set[12]; wk[13] = set[13]; wk[14] = set[14]; wk[15] = set[15]; wk[16] = set[16]; wk[17] = set[17]; wk[18] = set[18]; wk[19] = set[19]; wk[20] = set[20]; wk[21] = set[21]; wk[22] = set[22]; wk[23] = set[23]; wk[24] = set[24];

// How far a pixel of a part starting at first in a whole frame of frame's size lies towards the corners, 0 at the
// centre and 1 from the corners' distance on: the share of the corners' blur in the blend of the two.
float cp_corner_share(ivec2 q, vec2 first, vec2 frame) {
  float cx = frame.x * 0.5, cy = frame.y * 0.5;
  float dx = first.x + float(q.x) + 0.5 - cx, dy = first.y + float(q.y) + 0.5 - cy;
  return clamp((dx * dx + dy * dy) / (cx * cx + cy * cy), 0.0, 1.0);
}

// The column pass of the kernels that finish the blur down the columns (cap_rows gave its rows): the kernel
// declares centre_rows, edge_rows, PAIR, kw and a block prm with width, height, reach, part_x0, part_y0,
// frame_width and frame_height, defines CP_PUT as CP_PUT_COLUMN and cp_pixel(q, b), which does its own work with
// pixel q's blur b as it is summed, then has CP_COLUMNS_MAIN as its main. Each invocation walks CP_COLS columns
// eight apart, so that the eight invocations of a run read 8 * CP_COLS neighbouring columns of each row, which a
// processor's memory prefetch follows far better than one column each; every column's sums keep their order.
#ifndef CP_COLS
#define CP_COLS 2
#endif
#define CP_PUT_COLUMN(k, t) \
  vc[c][k] = texelFetch(centre_rows, ivec2(line[c], t), 0).x; \
  if (PAIR) ve[c][k] = texelFetch(edge_rows, ivec2(line[c], t), 0).x;
#define CP_COLUMNS_MAIN \
void main() { \
  int w = int(prm.width); \
  int h = int(prm.height); \
  int r = cp_reach(prm.reach); \
  int len = h; \
  int slot = int(gl_GlobalInvocationID.x); \
  int first_line = (slot / 8) * (8 * CP_COLS) + slot % 8; \
  int p0 = int(gl_GlobalInvocationID.y) * CP_SEG; \
  if (first_line >= w || p0 >= len) return; \
  int end = min(p0 + CP_SEG, len); \
  int lo = 24 - 2 * r; \
  int line[CP_COLS]; \
  bool keep[CP_COLS]; \
  for (int c = 0; c < CP_COLS; c++) { \
    keep[c] = first_line + 8 * c < w; \
    line[c] = min(first_line + 8 * c, w - 1); \
  } \
  float wc[CP_SLOTS]; \
  float we[CP_SLOTS]; \
  CP_WEIGHTS(wc, kw.centre) \
  if (PAIR) { \
    CP_WEIGHTS(we, kw.edge) \
  } \
  float vc[CP_COLS][CP_SLOTS]; \
  float ve[CP_COLS][CP_SLOTS]; \
  for (int c = 0; c < CP_COLS; c++) { \
    CP_INIT \
  } \
  vec2 first = vec2(prm.part_x0, prm.part_y0), frame = vec2(prm.frame_width, prm.frame_height); \
  for (int p = p0; p < end; p++) { \
    int t = min(p + r, len - 1); \
    for (int c = 0; c < CP_COLS; c++) { \
      CP_SHIFT(vc[c]) \
      vc[c][24] = texelFetch(centre_rows, ivec2(line[c], t), 0).x; \
      float b = 0.0; \
      CP_SUM(b, wc, vc[c]) \
      float e = b; \
      if (PAIR) { \
        CP_SHIFT(ve[c]) \
        ve[c][24] = texelFetch(edge_rows, ivec2(line[c], t), 0).x; \
        e = 0.0; \
        CP_SUM(e, we, ve[c]) \
      } \
      ivec2 q = ivec2(line[c], p); \
      if (keep[c]) cp_pixel(q, b + (e - b) * cp_corner_share(q, first, frame)); \
    } \
  } \
}
