layout(set = 0, binding = 0) uniform texture2D coarse;
layout(set = 0, binding = 1) uniform texture2D plus;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float add_plane; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One level up a pyramid: the coarse level expanded by the binomial filter, plus a plane when add_plane says so.
float omega(int d) { return d == 0 ? 6.0 : (abs(d) == 1 ? 4.0 : (abs(d) == 2 ? 1.0 : 0.0)); }

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(coarse, 0) - 1;
  ivec2 h = q / 2;
  float s = 0.0;
  for (int j = h.y - 1; j <= h.y + 1; ++j)
    for (int i = h.x - 1; i <= h.x + 1; ++i)
      s += omega(q.x - 2 * i) * omega(q.y - 2 * j) * texelFetch(coarse, clamp(ivec2(i, j), ivec2(0), last), 0).x;
  s /= 64.0;
  if (prm.add_plane > 0.5) s += texelFetch(plus, min(q, textureSize(plus, 0) - 1), 0).x;
  imageStore(dst, q, vec4(s));
}
