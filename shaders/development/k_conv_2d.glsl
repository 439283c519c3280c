layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Separable convolution with the 2r + 1 weights kw (r <= 12), edge pixels repeated, one pass: the tile and its
// margin go into workgroup memory, rows are weighted first, then the row results down the columns.
const int CV_T = 16;
const int CV_S = 40;
shared float cv_tile[1600];
shared float cv_rows[640];
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = min(int(prm.radius), 12);
  int n = CV_T + 2 * r;
  ivec2 org = ivec2(gl_WorkGroupID.xy) * CV_T - ivec2(r);
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = clamp(org + ivec2(tx, ty), ivec2(0), ivec2(w - 1, h - 1));
    cv_tile[ty * CV_S + tx] = texelFetch(src, p, 0).x;
  }
  barrier();
  for (int k = lid; k < n * CV_T; k += 256) {
    int ty = k / CV_T;
    int tx = k - ty * CV_T;
    float s = 0.0;
    for (int j = 0; j <= 2 * r; j++) s += kw[j] * cv_tile[ty * CV_S + tx + j];
    cv_rows[ty * CV_T + tx] = s;
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x < w && p.y < h) {
    float s = 0.0;
    for (int j = 0; j <= 2 * r; j++) s += kw[j] * cv_rows[(lp.y + j) * CV_T + lp.x];
    imageStore(dst, p, vec4(s));
  }
}
