// parts: lib_slidewin lib_slide4
// The guided self-model's row kernel taking two neighbouring rows an invocation: the four sums of a step are the
// two means of each row (the guide i and i * i) rather than each mean twice, so half the invocations do the work.
// Each row's sums keep their order: the same means to the bit as gs_slide_h.
layout(set = 0, binding = 0, r32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
struct GuidedSelfPrm {
  float width, height, radius, eps;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { GuidedSelfPrm v; } prm_b;
GuidedSelfPrm prm;
// The rows of the frame; the walker is told of half as many lines, each a pair of rows.
int rows;
void pair_begin() {
  prm = prm_b.v;
  rows = int(prm.height);
  prm.height = float((rows + 1) / 2);
}
#define SL_BEGIN pair_begin();
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return w; }
// The second row of the last pair of an odd count reads the first again and is never stored.
vec4 s4_load(int t, int pair) {
  float a = imageLoad(src, ivec2(t, 2 * pair)).x;
  float b = imageLoad(src, ivec2(t, min(2 * pair + 1, rows - 1))).x;
  return vec4(a, a * a, b, b * b);
}
void s4_store(int p, int pair, vec4 m) {
  imageStore(dst, ivec2(p, 2 * pair), vec4(m.xy, 0.0, 0.0));
  if (2 * pair + 1 < rows) imageStore(dst, ivec2(p, 2 * pair + 1), vec4(m.zw, 0.0, 0.0));
}
