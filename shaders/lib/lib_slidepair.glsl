// Means over 2r + 1 values down the columns, the window shrinking at the ends, of two four-channel planes at once,
// handed together to the kernel's sp_store. The sums are lib_slide4's column sums, term for term and in its order,
// so the means are those of two slide4_v passes; what the kernel makes of them is done here, without writing the
// means out and reading them back. The kernel supplies sp_load_a, sp_load_b and sp_store; its parameter block prm
// declares width, height and radius.
vec4 sp_a(int t, int x, int h) { return t >= 0 && t < h ? sp_load_a(t, x) : vec4(0.0); }
vec4 sp_b(int t, int x, int h) { return t >= 0 && t < h ? sp_load_b(t, x) : vec4(0.0); }
// Two columns per invocation, eight apart, as slide4's column pass steps four: twice the planes, the same registers.
#ifndef SP_COLS
#define SP_COLS 2
#endif
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = SL_RADIUS >= 0 ? SL_RADIUS : int(prm.radius);
  int slot = int(gl_GlobalInvocationID.x);
  int first = (slot / 8) * (8 * SP_COLS) + slot % 8;
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  if (first >= w || p0 >= h) return;
  int end = min(p0 + SL_SEG, h);
  int line[SP_COLS];
  bool keep[SP_COLS];
  for (int c = 0; c < SP_COLS; c++) {
    keep[c] = first + 8 * c < w;
    line[c] = min(first + 8 * c, w - 1);
  }
  if (r <= 8) {
    vec4 wa[SP_COLS][17];
    vec4 wb[SP_COLS][17];
    for (int c = 0; c < SP_COLS; c++)
      for (int k = 0; k < 17; k++) {
        wa[c][k] = sp_a(p0 + r - 17 + k, line[c], h);
        wb[c][k] = sp_b(p0 + r - 17 + k, line[c], h);
      }
    int lo = 16 - 2 * r;
    for (int p = p0; p < end; p++) {
      float count = float(min(p + r + 1, h) - max(p - r, 0));
      for (int c = 0; c < SP_COLS; c++) {
        SL_SHIFT_OF(wa[c])
        SL_SHIFT_OF(wb[c])
        wa[c][16] = sp_a(p + r, line[c], h);
        wb[c][16] = sp_b(p + r, line[c], h);
        vec4 sa = vec4(0.0);
        vec4 sb = vec4(0.0);
        SL_SUM_OF(wa[c], sa)
        SL_SUM_OF(wb[c], sb)
        if (keep[c]) sp_store(p, line[c], sa / count, sb / count);
      }
    }
    return;
  }
  vec4 sa[SP_COLS];
  vec4 sb[SP_COLS];
  for (int c = 0; c < SP_COLS; c++) {
    sa[c] = vec4(0.0);
    sb[c] = vec4(0.0);
    for (int t = max(p0 - r, 0); t < min(p0 + r + 1, h); t++) {
      sa[c] += sp_load_a(t, line[c]);
      sb[c] += sp_load_b(t, line[c]);
    }
  }
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, h) - max(p - r, 0));
    for (int c = 0; c < SP_COLS; c++) {
      if (keep[c]) sp_store(p, line[c], sa[c] / count, sb[c] / count);
      if (p + r + 1 < h) {
        sa[c] += sp_load_a(p + r + 1, line[c]);
        sb[c] += sp_load_b(p + r + 1, line[c]);
      }
      if (p >= r) {
        sa[c] -= sp_load_a(p - r, line[c]);
        sb[c] -= sp_load_b(p - r, line[c]);
      }
    }
  }
}
