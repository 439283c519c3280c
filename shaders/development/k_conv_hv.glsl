// parts: lib_convline
// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
#define ALONG(w, h) h
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#endif
layout(set = 0, binding = 0, r32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
int cl_len(int w, int h);
float cl_load(int t, int line);
void cl_store(int p, int line, float s);
//--- code
// One half of the separable convolution with the 2r + 1 weights kw (r <= 12), edge pixels repeated: the same
// sums as conv_2d's row step, with no workgroup memory and nothing to wait for; the column half weights the row
// results down the column. The source is read as a storage image: a processor-run device loads a texel of one
// far more cheaply than it fetches one through its sampler.
int cl_len(int w, int h) { return ALONG(w, h); }
float cl_load(int t, int line) { return imageLoad(src, AT(t, line)).x; }
void cl_store(int p, int line, float s) { imageStore(dst, AT(p, line), vec4(s)); }
