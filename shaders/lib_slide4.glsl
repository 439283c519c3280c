// Mean over 2r + 1 values along a line that shrinks at the ends, on four planes, by a sliding sum over one segment
// of SL_SEG values per invocation. Neighbouring invocations take neighbouring lines, so a pass down the columns
// reads whole rows at a time, and no step waits on the rest of its group. The kernel supplies s4_len, s4_load and
// s4_store; its prm starts with w, h, r.
const int SL_SEG = 128;
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  int w = int(prm[0]);
  int h = int(prm[1]);
  int r = int(prm[2]);
  int len = s4_len(w, h);
  int lines = w + h - len;
  int line = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  if (line >= lines || p0 >= len) return;
  int end = min(p0 + SL_SEG, len);
  if (r <= 8) {
    // Small windows are summed afresh at every place, in one order wherever the line starts: a frame cut into
    // bands gives the same means as the whole, with no seam where the bands join.
    for (int p = p0; p < end; p++) {
      int a = max(p - r, 0);
      int b = min(p + r + 1, len);
      vec4 s = vec4(0.0);
      for (int t = a; t < b; t++) s += s4_load(t, line);
      s4_store(p, line, s / float(b - a));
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
