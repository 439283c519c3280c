// parts: lib_scan4 lib_guided
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D ma;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
// The column means of the row-averaged second packed plane by cumulative sums, and the chroma models with them.
int s4_len(int w, int h) { return h; }
vec4 s4_load(int t, int line) { return texelFetch(src, min(ivec2(line, t), textureSize(src, 0) - 1), 0); }
void s4_store(int p, int line, vec4 m) {
  Models3 g = guided3_models(texelFetch(ma, min(ivec2(line, p), textureSize(ma, 0) - 1), 0), m, prm.eps);
  imageStore(oa, ivec2(line, p), g.a);
  imageStore(ob, ivec2(line, p), g.b);
}
