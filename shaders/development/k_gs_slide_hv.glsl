// parts: lib_slidewin lib_slide4 lib_guided
// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it. The rows average the
// guide i and i * i; the columns average the rows' means and make the guided model of the guide by itself.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
#define ALONG(w, h) h
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#endif
// The source is read as a storage image: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler. The rows read the plane, the columns the rows' two means.
#if VERTICAL
layout(set = 0, binding = 0, rg32f) readonly uniform image2D src;
#else
layout(set = 0, binding = 0, r32f) readonly uniform image2D src;
#endif
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
struct GuidedSelfPrm {
  float width, height, radius, eps;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { GuidedSelfPrm v; } prm_b;
// The parameters, copied before anything else: the column pass reads eps at every place.
GuidedSelfPrm prm;
#define SL_BEGIN prm = prm_b.v;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return ALONG(w, h); }
#if VERTICAL
vec4 s4_load(int t, int line) {
  vec2 m = imageLoad(src, AT(t, line)).xy;
  return vec4(m.x, m.x, m.y, m.y);
}
void s4_store(int p, int line, vec4 m) {
  vec4 ab = guided_model(m, prm.eps);
  imageStore(dst, AT(p, line), vec4(ab.xy, 0.0, 0.0));
}
#else
vec4 s4_load(int t, int line) {
  float i = imageLoad(src, AT(t, line)).x;
  return vec4(i, i, i * i, i * i);
}
void s4_store(int p, int line, vec4 m) { imageStore(dst, AT(p, line), vec4(m.x, m.z, 0.0, 0.0)); }
#endif
