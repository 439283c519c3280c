layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D ma;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float prm[]; };
vec4 b2_load(int x, int y);
void b2_store(int x, int y, vec4 m);
//--- code
// The box mean of the second packed plane in one pass, and the three chroma models written with it.
vec4 b2_load(int x, int y) { return texelFetch(src, min(ivec2(x, y), textureSize(src, 0) - 1), 0); }
void b2_store(int x, int y, vec4 m) {
  Models3 g = guided3_models(texelFetch(ma, min(ivec2(x, y), textureSize(ma, 0) - 1), 0), m, prm[3]);
  imageStore(oa, ivec2(x, y), g.a);
  imageStore(ob, ivec2(x, y), g.b);
}
