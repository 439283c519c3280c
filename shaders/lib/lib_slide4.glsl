// Mean over 2r + 1 values along a line that shrinks at the ends, on four planes, by a sliding sum over one segment
// of SL_SEG values per invocation. Neighbouring invocations take neighbouring lines, so a pass down the columns
// reads whole rows at a time, and no step waits on the rest of its group. The kernel supplies s4_len, s4_load and
// s4_store; its parameter block prm declares width, height and radius.
// The value at t along the line, zero off it. The load is made at a place on the line whatever t is, and then
// picked: a processor-run device would otherwise mask it off lane by lane.
vec4 sl_value(int t, int line, int len) {
  vec4 v = s4_load(clamp(t, 0, len - 1), line);
  return t >= 0 && t < len ? v : vec4(0.0);
}
// A kernel may set SL_COLS to have each invocation take several lines at once, stepping them together: the column
// pass then reads SL_COLS runs of eight neighbouring columns per row instead of one, which a processor's memory
// prefetch follows far better. Each line's sums keep their order, so the means do not change.
#ifndef SL_COLS
#define SL_COLS 1
#endif
// A kernel may set SL_OPEN_SUMS 1 to have a small window's sums kept open as its values come instead: each value
// entering is added to the sums of all the places whose windows hold it, and a place's sum is done when its last
// value has come. The adds of a step then wait on nothing of their own step, and a place's sum takes its values
// in the same order from the first, so the means are the same bits. It pays where the store is light; a radius
// from the parameters keeps the window of values.
#ifndef SL_OPEN_SUMS
#define SL_OPEN_SUMS 0
#endif
// A kernel whose s4_store reads more of its parameters defines SL_BEGIN to copy them into private variables before
// anything else: a processor-run device reads a buffer for all lanes at once only outside any branch.
#ifndef SL_BEGIN
#define SL_BEGIN
#endif
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  SL_BEGIN
  int w = int(prm.width);
  int h = int(prm.height);
  int r = SL_RADIUS >= 0 ? SL_RADIUS : int(prm.radius);
  int len = s4_len(w, h);
  int lines = w + h - len;
  // Each run of eight invocations takes 8 * SL_COLS neighbouring lines; invocation i of the run has lines i, i + 8...
  int slot = int(gl_GlobalInvocationID.x);
  int first = (slot / 8) * (8 * SL_COLS) + slot % 8;
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  // An invocation past the frame runs on and stores nothing rather than returning: after an early return a
  // processor-run device masks every step that follows. Past the end of the line it has no place to walk.
  bool live = first < lines && p0 < len;
  int end = min(p0 + SL_SEG, len);
  // Lines past the last read the last one again and store nothing.
  int line[SL_COLS];
  bool keep[SL_COLS];
  for (int c = 0; c < SL_COLS; c++) {
    keep[c] = live && first + 8 * c < lines;
    line[c] = min(first + 8 * c, lines - 1);
  }
#if SL_OPEN_SUMS
  if (SL_RADIUS >= 0 && r <= 8) {
    // Slot 16 - 2r + k holds the sum so far of the window of place p + k; the 2r values before the first place
    // open the sums of the first places' windows.
    vec4 sums[SL_COLS][17];
    int lo = 16 - 2 * r;
    for (int c = 0; c < SL_COLS; c++)
      for (int k = 0; k < 17; k++) sums[c][k] = vec4(0.0);
    for (int p = p0 - 2 * r; p < p0; p++)
      for (int c = 0; c < SL_COLS; c++) {
        vec4 v = sl_value(p + r, line[c], len);
        sums[c][16] = vec4(0.0);
        SL_ADD_TO(sums[c], v)
        SL_SHIFT_OF(sums[c])
      }
    for (int p = p0; p < end; p++) {
      float count = float(min(p + r + 1, len) - max(p - r, 0));
      for (int c = 0; c < SL_COLS; c++) {
        vec4 v = sl_value(p + r, line[c], len);
        sums[c][16] = vec4(0.0);
        SL_ADD_TO(sums[c], v)
        if (keep[c]) s4_store(p, line[c], sums[c][lo] / count);
        SL_SHIFT_OF(sums[c])
      }
    }
    return;
  }
#endif
  if (r <= 8) {
    // Small windows are summed afresh at every place, in one order wherever the line starts: a frame cut into
    // bands gives the same means as the whole, with no seam where the bands join. The window's values stay in
    // registers as it moves, so each place loads one value; places off the line hold zero, which adds nothing.
    // Slot k holds the value at p + r - 16 + k; the window is slots 16 - 2r to 16. Constant slot indices only:
    // an array indexed by a variable would live in memory.
    vec4 win[SL_COLS][17];
    for (int c = 0; c < SL_COLS; c++)
      for (int k = 0; k < 17; k++) win[c][k] = sl_value(p0 + r - 17 + k, line[c], len);
    int lo = 16 - 2 * r;
    for (int p = p0; p < end; p++) {
      float count = float(min(p + r + 1, len) - max(p - r, 0));
      for (int c = 0; c < SL_COLS; c++) {
        SL_SHIFT_OF(win[c])
        win[c][16] = sl_value(p + r, line[c], len);
        vec4 s = vec4(0.0);
        SL_SUM_OF(win[c], s)
        if (keep[c]) s4_store(p, line[c], s / count);
      }
    }
    return;
  }
  // Exact running sums (lib_slidewin): the mean at a place is the same wherever the line, or its piece, begins.
  ivec4 hi[SL_COLS];
  ivec4 lo[SL_COLS];
  for (int c = 0; c < SL_COLS; c++) {
    hi[c] = ivec4(0);
    lo[c] = ivec4(0);
    for (int t = max(p0 - r, 0); t < min(p0 + r + 1, len); t++) sx_add(hi[c], lo[c], s4_load(t, line[c]));
  }
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    for (int c = 0; c < SL_COLS; c++) {
      if (keep[c]) s4_store(p, line[c], sx_sum(hi[c], lo[c]) / count);
      // Both values are loaded at places on the line and the sum takes them only where they count (zero adds
      // nothing), which a processor-run device does without masking the loads lane by lane.
      vec4 enter = s4_load(min(p + r + 1, len - 1), line[c]);
      vec4 leave = s4_load(max(p - r, 0), line[c]);
      sx_add(hi[c], lo[c], p + r + 1 < len ? enter : vec4(0.0));
      sx_take(hi[c], lo[c], p >= r ? leave : vec4(0.0));
    }
  }
}
