// parts: lib_slidewin lib_slide4
// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
// Four columns per invocation: each step down reads rows in longer runs.
#define SL_COLS 4
#define ALONG(w, h) h
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#endif
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
// The source is read as a storage image: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler.
int s4_len(int w, int h) { return ALONG(w, h); }
vec4 s4_load(int t, int line) { return imageLoad(src, AT(t, line)); }
void s4_store(int p, int line, vec4 m) { imageStore(dst, AT(p, line), m); }
