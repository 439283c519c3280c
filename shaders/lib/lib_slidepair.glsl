// Means over 2r + 1 values down the columns (or with SP_ROWS 1 along the rows), the window shrinking at the ends,
// of two four-channel planes at once, handed together to the kernel's sp_store. The sums are lib_slide4's, term for
// term and in its order, so the means are those of two slide4 passes; what the kernel makes of them, or of what it
// loads, is done here, without writing planes out and reading them back. The kernel supplies sp_load (both planes'
// values at place t of a line) and sp_store; its parameter block prm declares width, height and radius.
// A kernel that also needs the values loaded at the place itself sets SP_CENTRE 1: its sp_store then takes them
// too, from the window where it holds them, so that the kernel need not load or work them out once more.
#ifndef SP_CENTRE
#define SP_CENTRE 0
#endif
#ifndef SP_ROWS
#define SP_ROWS 0
#endif
// With SP_CENTRE, a kernel may set SP_KEEP 1 to have sp_load hand out one more value of the place, made from what
// it loaded, that only the store takes (sp_load's and sp_store's last argument): the window holds it as it holds
// the planes, so the store need not load the place again and work the value out once more.
#ifndef SP_KEEP
#define SP_KEEP 0
#endif
#if SP_KEEP
#define SP_KEEP_ARG(v) , v
#else
#define SP_KEEP_ARG(v)
#endif
// Both values at t along the line, zero off it. The load is made at a place on the line whatever t is, and then
// picked: a processor-run device would otherwise mask it off lane by lane.
#if SP_KEEP
void sp_get(int t, int line, int len, out vec4 a, out vec4 b, out float k) {
#else
void sp_get(int t, int line, int len, out vec4 a, out vec4 b) {
#endif
  sp_load(clamp(t, 0, len - 1), line, a, b SP_KEEP_ARG(k));
  bool on = t >= 0 && t < len;
  a = on ? a : vec4(0.0);
  b = on ? b : vec4(0.0);
}
// Two lines per invocation, eight apart, as slide4's column pass steps four: twice the planes, the same registers.
#ifndef SP_COLS
#define SP_COLS 2
#endif
// A kernel whose sp_store reads more of its parameters defines SP_BEGIN to copy them into private variables before
// anything else: a processor-run device reads a buffer for all lanes at once only outside any branch.
#ifndef SP_BEGIN
#define SP_BEGIN
#endif
layout(local_size_x = 64, local_size_y = 1) in;
void main() {
  SP_BEGIN
  int w = int(prm.width);
  int h = int(prm.height);
  int r = SL_RADIUS >= 0 ? SL_RADIUS : int(prm.radius);
  int len = SP_ROWS != 0 ? w : h;
  int lines = SP_ROWS != 0 ? h : w;
  int slot = int(gl_GlobalInvocationID.x);
  int first = (slot / 8) * (8 * SP_COLS) + slot % 8;
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  // An invocation past the frame runs on and stores nothing rather than returning: after an early return a
  // processor-run device masks every step that follows. Past the end of the line it has no place to walk.
  bool live = first < lines && p0 < len;
  int end = min(p0 + SL_SEG, len);
  int line[SP_COLS];
  bool keep[SP_COLS];
  for (int c = 0; c < SP_COLS; c++) {
    keep[c] = live && first + 8 * c < lines;
    line[c] = min(first + 8 * c, lines - 1);
  }
  if (r <= 8) {
    vec4 wa[SP_COLS][17];
    vec4 wb[SP_COLS][17];
#if SP_KEEP
    // Only the centre's slot is read; the slots before it are never used and fold away.
    float wk[SP_COLS][17];
#endif
    int lo = 16 - 2 * r;
    // Only slots past lo reach the window once it has shifted: the others are never loaded.
    for (int c = 0; c < SP_COLS; c++)
      for (int k = 0; k < 17; k++) {
        wa[c][k] = vec4(0.0);
        wb[c][k] = vec4(0.0);
#if SP_KEEP
        wk[c][k] = 0.0;
#endif
        if (k > lo) sp_get(p0 + r - 17 + k, line[c], len, wa[c][k], wb[c][k] SP_KEEP_ARG(wk[c][k]));
      }
    for (int p = p0; p < end; p++) {
      float count = float(min(p + r + 1, len) - max(p - r, 0));
      for (int c = 0; c < SP_COLS; c++) {
        SL_SHIFT_OF(wa[c])
        SL_SHIFT_OF(wb[c])
#if SP_KEEP
        SL_SHIFT_OF(wk[c])
#endif
        sp_get(p + r, line[c], len, wa[c][16], wb[c][16] SP_KEEP_ARG(wk[c][16]));
        vec4 sa = vec4(0.0);
        vec4 sb = vec4(0.0);
        SL_SUM_OF(wa[c], sa)
        SL_SUM_OF(wb[c], sb)
#if SP_CENTRE
        vec4 ca, cb;
        SL_CENTRE_OF(wa[c], ca)
        SL_CENTRE_OF(wb[c], cb)
#if SP_KEEP
        float ck;
        SL_CENTRE_OF(wk[c], ck)
#endif
        if (keep[c]) sp_store(p, line[c], sa / count, sb / count, ca, cb SP_KEEP_ARG(ck));
#else
        if (keep[c]) sp_store(p, line[c], sa / count, sb / count);
#endif
      }
    }
    return;
  }
  // Exact running sums (lib_slidewin): the means at a place are the same wherever the line, or its piece, begins.
  ivec4 ha[SP_COLS], la[SP_COLS], hb[SP_COLS], lb[SP_COLS];
  for (int c = 0; c < SP_COLS; c++) {
    ha[c] = ivec4(0);
    la[c] = ivec4(0);
    hb[c] = ivec4(0);
    lb[c] = ivec4(0);
    for (int t = max(p0 - r, 0); t < min(p0 + r + 1, len); t++) {
      vec4 a, b;
#if SP_KEEP
      float k;
#endif
      sp_load(t, line[c], a, b SP_KEEP_ARG(k));
      sx_add(ha[c], la[c], a);
      sx_add(hb[c], lb[c], b);
    }
  }
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    for (int c = 0; c < SP_COLS; c++) {
      vec4 sa = sx_sum(ha[c], la[c]) / count, sb = sx_sum(hb[c], lb[c]) / count;
#if SP_CENTRE
      vec4 ca, cb;
#if SP_KEEP
      float ck;
#endif
      sp_load(p, line[c], ca, cb SP_KEEP_ARG(ck));
      if (keep[c]) sp_store(p, line[c], sa, sb, ca, cb SP_KEEP_ARG(ck));
#else
      if (keep[c]) sp_store(p, line[c], sa, sb);
#endif
      // Both values are loaded at places on the line and the sums take them only where they count (zero adds
      // nothing), which a processor-run device does without masking the loads lane by lane.
      vec4 ea, eb, xa, xb;
#if SP_KEEP
      float ek, xk;
#endif
      sp_load(min(p + r + 1, len - 1), line[c], ea, eb SP_KEEP_ARG(ek));
      sp_load(max(p - r, 0), line[c], xa, xb SP_KEEP_ARG(xk));
      bool enters = p + r + 1 < len, leaves = p >= r;
      sx_add(ha[c], la[c], enters ? ea : vec4(0.0));
      sx_add(hb[c], lb[c], enters ? eb : vec4(0.0));
      sx_take(ha[c], la[c], leaves ? xa : vec4(0.0));
      sx_take(hb[c], lb[c], leaves ? xb : vec4(0.0));
    }
  }
}
