layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width; float height; float radius; float sign; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The row kernel: the largest of sign times the value over the row window of radius r (cut at the row's ends);
// with VERTICAL 1 the column one: the largest value over the column window (the row pass has applied the sign).
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  int w = min(int(prm.width), textureSize(src, 0).x), h = min(int(prm.height), textureSize(src, 0).y);
  int r = int(prm.radius);
  if (q.x >= w || q.y >= h) return;
  float m = -3.0e38;
#if VERTICAL
  for (int y = max(q.y - r, 0); y <= min(q.y + r, h - 1); ++y) {
    float v = texelFetch(src, ivec2(q.x, y), 0).x;
#else
  for (int x = max(q.x - r, 0); x <= min(q.x + r, w - 1); ++x) {
    float v = prm.sign * texelFetch(src, ivec2(x, q.y), 0).x;
#endif
    if (v > m) m = v;
  }
  imageStore(dst, q, vec4(m));
}
