layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D y;
layout(set = 0, binding = 2) uniform texture2D blur;
layout(set = 0, binding = 3) uniform texture2D guide;
layout(set = 0, binding = 4) uniform texture2D ta;
layout(set = 0, binding = 5) uniform texture2D noise;
layout(set = 0, binding = 6, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 7, std430) readonly buffer Prm { float prm[]; };
vec4 b2_load(int x, int y);
void b2_store(int x, int y, vec4 m);
//--- code
// The join with the third chroma model averaged as it is read (small radii).
vec4 b2_load(int x, int yy) { return texelFetch(src, min(ivec2(x, yy), textureSize(src, 0) - 1), 0); }
void b2_store(int x, int yy, vec4 m) {
  ivec2 q = min(ivec2(x, yy), textureSize(y, 0) - 1);
  float i = texelFetch(guide, min(q, textureSize(guide, 0) - 1), 0).x;
  vec4 u = texelFetch(ta, min(q, textureSize(ta, 0) - 1), 0);
  vec3 ch = vec3(u.x * i + u.y, u.z * i + u.w, m.x * i + m.y);
  imageStore(dst, ivec2(x, yy), nr_color(q, ch.x, ch.y, ch.z, prm[3], prm[4], prm[5], prm[6] > 0.5));
}
