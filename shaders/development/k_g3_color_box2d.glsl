// parts: lib_tile4 lib_guided
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float width, height, radius, eps; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
vec4 t4_load(int which, ivec2 p);
vec4 t4_value(int which, vec4 stored);
//--- code
// Perceptual luminance and chroma differences of the colour, and in the same pass the three chroma models of
// the guided filter from their box means, r <= 8: the packed planes (i, i*i, p0, p1) and (p2, i*p0, i*p1, i*p2)
// are made from the tile (y, cb, cr, cg) as they are summed and never stored. Writes the luminance, the first two
// models (oa) and the third (ob).
vec4 t4_load(int which, ivec2 p) {
  vec3 c = texelFetch(src, min(p, textureSize(src, 0) - 1), 0).xyz;
  float y = to_perceptual(dot(LUMA, c));
  return vec4(y, to_perceptual(c.z) - y, to_perceptual(c.x) - y, to_perceptual(c.y) - y);
}
vec4 t4_value(int which, vec4 t) {
  if (which == 0) return vec4(t.x, t.x * t.x, t.y, t.z);
  return vec4(t.w, t.x * t.y, t.x * t.z, t.x * t.w);
}

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = clamp(int(prm.radius), 0, 8);
  t4_fill(0, w, h, r);
  vec4 su = t4_sum(0, r);
  // The rows are written again only after every invocation has read the first plane's.
  barrier();
  vec4 sv = t4_sum(1, r);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    ivec2 lp = ivec2(gl_LocalInvocationID.xy);
    imageStore(oy, p, vec4(t4_tile[(lp.y + r) * T4_S + lp.x + r].x));
    float count = t4_count(p, w, h, r);
    Models3 g = guided3_models(su / count, sv / count, prm.eps);
    imageStore(oa, p, g.a);
    imageStore(ob, p, g.b);
  }
}
