// The row kernel, or with VERTICAL 1 the column one.
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float radius; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  int r = int(prm.radius);
  ivec2 d = textureSize(src, 0);
  float s = 0.0;
#if VERTICAL
  for (int j = -r; j <= r; ++j) s += texelFetch(src, ivec2(q.x, clamp(q.y + j, 0, d.y - 1)), 0).x;
#else
  for (int j = -r; j <= r; ++j) s += texelFetch(src, ivec2(clamp(q.x + j, 0, d.x - 1), q.y), 0).x;
#endif
  imageStore(dst, q, vec4(s / float(2 * r + 1)));
}
