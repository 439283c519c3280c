// parts: lib_slidewin lib_slide4
// Its store is light: the small windows' sums are kept open as the values come (lib_slide4).
#define SL_OPEN_SUMS 1
// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
#define ALONG(w, h) h
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#endif
layout(set = 0, binding = 0, rg32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
// The source is read as a storage image: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler.
int s4_len(int w, int h) { return ALONG(w, h); }
vec4 s4_load(int t, int line) { return vec4(imageLoad(src, AT(t, line)).xy, 0.0, 0.0); }
void s4_store(int p, int line, vec4 m) { imageStore(dst, AT(p, line), vec4(m.xy, 0.0, 0.0)); }
