// Box sums over a (2r + 1) square, r <= 8, that shrinks at the image's edges, through a workgroup tile of the
// group's 16 x 16 pixels and their margin. The kernel supplies t4_load (a texel of one of its planes, inside the
// image) and t4_value (what is summed of a stored tile entry, for one of its planes). Every invocation of the
// group calls t4_fill and t4_sum; a kernel that fills or sums again puts a barrier in between.
const int T4_T = 16;
const int T4_S = 32;
shared vec4 t4_tile[1024];
shared vec4 t4_rows[512];

void t4_fill(int which, int w, int h, int r) {
  int n = T4_T + 2 * r;
  ivec2 org = ivec2(gl_WorkGroupID.xy) * T4_T - ivec2(r);
  for (int k = int(gl_LocalInvocationIndex); k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = org + ivec2(tx, ty);
    vec4 v = vec4(0.0);
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) v = t4_load(which, p);
    t4_tile[ty * T4_S + tx] = v;
  }
  barrier();
}

// The sum around this invocation's pixel of t4_value(which, ...) over the tile.
vec4 t4_sum(int which, int r) {
  int n = T4_T + 2 * r;
  for (int k = int(gl_LocalInvocationIndex); k < n * T4_T; k += 256) {
    int ty = k / T4_T;
    int tx = k - ty * T4_T;
    vec4 s = vec4(0.0);
    for (int j = 0; j <= 2 * r; j++) s += t4_value(which, t4_tile[ty * T4_S + tx + j]);
    t4_rows[ty * T4_T + tx] = s;
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  vec4 s = vec4(0.0);
  for (int j = 0; j <= 2 * r; j++) s += t4_rows[(lp.y + j) * T4_T + lp.x];
  return s;
}

// The number of image pixels in the square around p.
float t4_count(ivec2 p, int w, int h, int r) {
  return float((min(p.x + r + 1, w) - max(p.x - r, 0)) * (min(p.y + r + 1, h) - max(p.y - r, 0)));
}
