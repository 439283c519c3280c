// Box mean over a (2r + 1) square that shrinks at the image's edges, one pass, r <= 8. The kernel supplies
// b2_load and b2_store; its parameter block prm declares width, height and radius.
const int B2_T = 16;
const int B2_S = 32;
shared vec4 b2_tile[1024];
shared vec4 b2_rows[512];
layout(local_size_x = 16, local_size_y = 16) in;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int n = B2_T + 2 * r;
  ivec2 org = ivec2(gl_WorkGroupID.xy) * B2_T - ivec2(r);
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = org + ivec2(tx, ty);
    vec4 v = vec4(0.0);
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) v = b2_load(p.x, p.y);
    b2_tile[ty * B2_S + tx] = v;
  }
  barrier();
  for (int k = lid; k < n * B2_T; k += 256) {
    int ty = k / B2_T;
    int tx = k - ty * B2_T;
    vec4 s = vec4(0.0);
    for (int j = 0; j <= 2 * r; j++) s += b2_tile[ty * B2_S + tx + j];
    b2_rows[ty * B2_T + tx] = s;
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    vec4 s = vec4(0.0);
    for (int j = 0; j <= 2 * r; j++) s += b2_rows[(lp.y + j) * B2_T + lp.x];
    float count = float((min(p.x + r + 1, w) - max(p.x - r, 0)) * (min(p.y + r + 1, h) - max(p.y - r, 0)));
    b2_store(p.x, p.y, s / count);
  }
}
