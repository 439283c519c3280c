// parts: lib_convline
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
int cl_len(int w, int h);
float cl_load(int t, int line);
void cl_store(int p, int line, float s);
//--- code
// The column half of the separable convolution: the row results weighted down the column, edge rows repeated.
int cl_len(int w, int h) { return h; }
float cl_load(int t, int line) { return texelFetch(src, ivec2(line, t), 0).x; }
void cl_store(int p, int line, float s) { imageStore(dst, ivec2(line, p), vec4(s)); }
