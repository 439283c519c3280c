// parts: lib_convline
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
int cl_len(int w, int h);
float cl_load(int t, int line);
void cl_store(int p, int line, float s);
//--- code
// The row half of the separable convolution with the 2r + 1 weights kw (r <= 12), edge pixels repeated: the
// same sums as conv_2d's row step, with no workgroup memory and nothing to wait for.
int cl_len(int w, int h) { return w; }
float cl_load(int t, int line) { return texelFetch(src, ivec2(t, line), 0).x; }
void cl_store(int p, int line, float s) { imageStore(dst, ivec2(p, line), vec4(s)); }
