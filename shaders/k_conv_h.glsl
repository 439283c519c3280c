layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 3, std430) readonly buffer Weights { float kw[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The row half of the separable convolution with the 2r + 1 weights kw (r <= 12), edge pixels repeated: the
// same sums as conv_2d's row step, with no workgroup memory and nothing to wait for.
void main() {
  int w = int(prm[0]);
  int h = int(prm[1]);
  int r = min(int(prm[2]), 12);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= w || p.y >= h) return;
  float s = 0.0;
  for (int j = 0; j <= 2 * r; j++) s += kw[j] * texelFetch(src, ivec2(clamp(p.x - r + j, 0, w - 1), p.y), 0).x;
  imageStore(dst, p, vec4(s));
}
