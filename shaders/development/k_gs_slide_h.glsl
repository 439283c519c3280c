// parts: lib_slide4
layout(set = 0, binding = 0) uniform texture2D gi;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return w; }
vec4 s4_load(int t, int line) {
  float i = texelFetch(gi, ivec2(t, line), 0).x;
  return vec4(i, i, i * i, i * i);
}
void s4_store(int p, int line, vec4 m) { imageStore(dst, ivec2(p, line), vec4(m.x, m.z, 0.0, 0.0)); }
