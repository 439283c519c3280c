layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The column half of the separable convolution: the row results weighted down the column, edge rows repeated.
void main() {
  int w = int(prm[0]);
  int h = int(prm[1]);
  int r = min(int(prm[2]), 12);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= w || p.y >= h) return;
  float s = 0.0;
  for (int j = 0; j <= 2 * r; j++) s += kw[j] * texelFetch(src, ivec2(p.x, clamp(p.y - r + j, 0, h - 1)), 0).x;
  imageStore(dst, p, vec4(s));
}
