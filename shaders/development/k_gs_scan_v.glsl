// parts: lib_scan4 lib_guided
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return h; }
vec4 s4_load(int t, int line) {
  vec2 m = texelFetch(src, ivec2(line, t), 0).xy;
  return vec4(m.x, m.x, m.y, m.y);
}
void s4_store(int p, int line, vec4 m) {
  vec4 ab = guided_model(m, prm.eps);
  imageStore(dst, ivec2(line, p), vec4(ab.xy, 0.0, 0.0));
}
