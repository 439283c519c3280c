layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Perceptual luminance and chroma differences of the colour, and in the same pass the three chroma models of
// the guided filter from their box means over a (2r + 1) square that shrinks at the image's edges, r <= 8: the
// packed planes (i, i*i, p0, p1) and (p2, i*p0, i*p1, i*p2) are made from the tile as they are summed and never
// stored. Writes the luminance, the first two models (oa) and the third (ob).
const int GC_T = 16;
const int GC_S = 32;
shared vec4 gc_tile[1024];  // y, cb, cr, cg
shared vec4 gc_rows[512];

vec4 gc_first(vec4 t) { return vec4(t.x, t.x * t.x, t.y, t.z); }
vec4 gc_second(vec4 t) { return vec4(t.w, t.x * t.y, t.x * t.z, t.x * t.w); }

// The column sums of one packed plane over the square around this invocation's pixel; every invocation calls it.
vec4 gc_sum(int which, int n, int r) {
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < n * GC_T; k += 256) {
    int ty = k / GC_T;
    int tx = k - ty * GC_T;
    vec4 s = vec4(0.0);
    for (int j = 0; j <= 2 * r; j++) {
      vec4 t = gc_tile[ty * GC_S + tx + j];
      s += which == 0 ? gc_first(t) : gc_second(t);
    }
    gc_rows[ty * GC_T + tx] = s;
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  vec4 s = vec4(0.0);
  for (int j = 0; j <= 2 * r; j++) s += gc_rows[(lp.y + j) * GC_T + lp.x];
  return s;
}

void main() {
  int w = int(prm[0]);
  int h = int(prm[1]);
  int r = clamp(int(prm[2]), 0, 8);
  int n = GC_T + 2 * r;
  ivec2 org = ivec2(gl_WorkGroupID.xy) * GC_T - ivec2(r);
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = org + ivec2(tx, ty);
    vec4 v = vec4(0.0);
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) {
      vec3 c = texelFetch(src, min(p, textureSize(src, 0) - 1), 0).xyz;
      float y = to_perceptual(dot(LUMA, c));
      v = vec4(y, to_perceptual(c.z) - y, to_perceptual(c.x) - y, to_perceptual(c.y) - y);
    }
    gc_tile[ty * GC_S + tx] = v;
  }
  barrier();
  vec4 su = gc_sum(0, n, r);
  // The rows are written again only after every invocation has read the first plane's.
  barrier();
  vec4 sv = gc_sum(1, n, r);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    ivec2 lp = ivec2(gl_LocalInvocationID.xy);
    imageStore(oy, p, vec4(gc_tile[(lp.y + r) * GC_S + lp.x + r].x));
    float count = float((min(p.x + r + 1, w) - max(p.x - r, 0)) * (min(p.y + r + 1, h) - max(p.y - r, 0)));
    Models3 g = guided3_models(su / count, sv / count, prm[3]);
    imageStore(oa, p, g.a);
    imageStore(ob, p, g.b);
  }
}
