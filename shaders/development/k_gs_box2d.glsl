// parts: lib_box2d lib_guided
layout(set = 0, binding = 0) uniform texture2D gi;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
vec4 b2_load(int x, int y);
void b2_store(int x, int y, vec4 m);
//--- code
vec4 b2_load(int x, int y) {
  float i = texelFetch(gi, ivec2(x, y), 0).x;
  return vec4(i, i, i * i, i * i);
}
void b2_store(int x, int y, vec4 m) {
  vec4 ab = guided_model(m, prm.eps);
  imageStore(dst, ivec2(x, y), vec4(ab.xy, 0.0, 0.0));
}
