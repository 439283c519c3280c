layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, segment; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// Moving average of one segment of a row: edge pixels repeat, the divisor is always 2r + 1.
float at(int t, int y, int w) { return texelFetch(src, ivec2(clamp(t, 0, w - 1), y), 0).x; }
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int y = int(gl_GlobalInvocationID.y);
  int x0 = int(gl_GlobalInvocationID.x) * seg;
  if (y >= h || x0 >= w) return;
  float s = 0.0;
  for (int t = x0 - r; t <= x0 + r; t++) s += at(t, y, w);
  float inv = 1.0 / float(2 * r + 1);
  int end = min(x0 + seg, w);
  for (int x = x0; x < end; x++) {
    imageStore(dst, ivec2(x, y), vec4(s * inv));
    s += at(x + r + 1, y, w) - at(x - r, y, w);
  }
}
