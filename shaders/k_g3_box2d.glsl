layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D pa;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The box means of both packed planes (pa: i, i*i, p0, p1; src: p2, i*p0, i*p1, i*p2) over a (2r + 1) square
// that shrinks at the image's edges, r <= 8, and the three chroma models made from them, in one pass: the
// planes go through the same workgroup tile one after the other, the first plane's mean held by each invocation.
const int G3_T = 16;
const int G3_S = 32;
shared vec4 g3_tile[1024];
shared vec4 g3_rows[512];

vec4 g3_load(int which, ivec2 p) {
  if (which == 0) return texelFetch(pa, min(p, textureSize(pa, 0) - 1), 0);
  return texelFetch(src, min(p, textureSize(src, 0) - 1), 0);
}

// The sum over the square around this invocation's pixel of one plane; every invocation of the group calls it.
vec4 g3_sum(int which, int w, int h, int r) {
  int n = G3_T + 2 * r;
  ivec2 org = ivec2(gl_WorkGroupID.xy) * G3_T - ivec2(r);
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = org + ivec2(tx, ty);
    vec4 v = vec4(0.0);
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) v = g3_load(which, p);
    g3_tile[ty * G3_S + tx] = v;
  }
  barrier();
  for (int k = lid; k < n * G3_T; k += 256) {
    int ty = k / G3_T;
    int tx = k - ty * G3_T;
    vec4 s = vec4(0.0);
    for (int j = 0; j <= 2 * r; j++) s += g3_tile[ty * G3_S + tx + j];
    g3_rows[ty * G3_T + tx] = s;
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  vec4 s = vec4(0.0);
  for (int j = 0; j <= 2 * r; j++) s += g3_rows[(lp.y + j) * G3_T + lp.x];
  return s;
}

void main() {
  int w = int(prm[0]);
  int h = int(prm[1]);
  int r = clamp(int(prm[2]), 0, 8);
  vec4 su = g3_sum(0, w, h, r);
  // The tile and rows are written again only after every invocation has read the first plane's rows.
  barrier();
  vec4 sv = g3_sum(1, w, h, r);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    float count = float((min(p.x + r + 1, w) - max(p.x - r, 0)) * (min(p.y + r + 1, h) - max(p.y - r, 0)));
    Models3 g = guided3_models(su / count, sv / count, prm[3]);
    imageStore(oa, p, g.a);
    imageStore(ob, p, g.b);
  }
}
