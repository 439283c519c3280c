// Mean over 2r + 1 values along a line that shrinks at the ends, on four planes, by a sliding sum over one segment
// of SL_SEG values per invocation. Neighbouring invocations take neighbouring lines, so a pass down the columns
// reads whole rows at a time, and no step waits on the rest of its group. The kernel supplies s4_len, s4_load and
// s4_store; its parameter block prm declares width, height and radius.
const int SL_SEG = 128;
// The value at t along the line, zero off it.
vec4 sl_value(int t, int line, int len) { return t >= 0 && t < len ? s4_load(t, line) : vec4(0.0); }
#define SL_SHIFT win[0] = win[1]; win[1] = win[2]; win[2] = win[3]; win[3] = win[4]; win[4] = win[5]; win[5] = win[6]; win[6] = win[7]; win[7] = win[8]; win[8] = win[9]; win[9] = win[10]; win[10] = win[11]; win[11] = win[12]; win[12] = win[13]; win[13] = win[14]; win[14] = win[15]; win[15] = win[16];
#define SL_SUM if (lo <= 0) s += win[0]; if (lo <= 1) s += win[1]; if (lo <= 2) s += win[2]; if (lo <= 3) s += win[3]; if (lo <= 4) s += win[4]; if (lo <= 5) s += win[5]; if (lo <= 6) s += win[6]; if (lo <= 7) s += win[7]; if (lo <= 8) s += win[8]; if (lo <= 9) s += win[9]; if (lo <= 10) s += win[10]; if (lo <= 11) s += win[11]; if (lo <= 12) s += win[12]; if (lo <= 13) s += win[13]; if (lo <= 14) s += win[14]; if (lo <= 15) s += win[15]; s += win[16];
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int len = s4_len(w, h);
  int lines = w + h - len;
  int line = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  if (line >= lines || p0 >= len) return;
  int end = min(p0 + SL_SEG, len);
  if (r <= 8) {
    // Small windows are summed afresh at every place, in one order wherever the line starts: a frame cut into
    // bands gives the same means as the whole, with no seam where the bands join. The window's values stay in
    // registers as it moves, so each place loads one value; places off the line hold zero, which adds nothing.
    // Slot k holds the value at p + r - 16 + k; the window is slots 16 - 2r to 16. Constant slot indices only:
    // an array indexed by a variable would live in memory.
    vec4 win[17];
    for (int k = 0; k < 17; k++) win[k] = sl_value(p0 + r - 17 + k, line, len);
    int lo = 16 - 2 * r;
    for (int p = p0; p < end; p++) {
      SL_SHIFT
      win[16] = sl_value(p + r, line, len);
      vec4 s = vec4(0.0);
      SL_SUM
      s4_store(p, line, s / float(min(p + r + 1, len) - max(p - r, 0)));
    }
    return;
  }
  vec4 s = vec4(0.0);
  for (int t = max(p0 - r, 0); t < min(p0 + r + 1, len); t++) s += s4_load(t, line);
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    s4_store(p, line, s / count);
    if (p + r + 1 < len) s += s4_load(p + r + 1, line);
    if (p >= r) s -= s4_load(p - r, line);
  }
}
