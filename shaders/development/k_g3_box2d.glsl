// parts: lib_tile4 lib_guided
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D pa;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
vec4 t4_load(int which, ivec2 p);
vec4 t4_value(int which, vec4 stored);
//--- code
// The box means of both packed planes (pa: i, i*i, p0, p1; src: p2, i*p0, i*p1, i*p2), r <= 8, and the three
// chroma models made from them, in one pass: the planes go through the tile one after the other.
vec4 t4_load(int which, ivec2 p) {
  if (which == 0) return texelFetch(pa, min(p, textureSize(pa, 0) - 1), 0);
  return texelFetch(src, min(p, textureSize(src, 0) - 1), 0);
}
vec4 t4_value(int which, vec4 stored) { return stored; }

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = clamp(int(prm.radius), 0, 8);
  t4_fill(0, w, h, r);
  vec4 su = t4_sum(0, r);
  // The tile and rows are written again only after every invocation has read the first plane's rows.
  barrier();
  t4_fill(1, w, h, r);
  vec4 sv = t4_sum(1, r);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    float count = t4_count(p, w, h, r);
    Models3 g = guided3_models(su / count, sv / count, prm.eps);
    imageStore(oa, p, g.a);
    imageStore(ob, p, g.b);
  }
}
