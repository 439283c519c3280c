layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, segment; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// Moving average of one segment of a column: edge pixels repeat, the divisor is always 2r + 1.
float at(int x, int t, int h) { return texelFetch(src, ivec2(x, clamp(t, 0, h - 1)), 0).x; }
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int x = int(gl_GlobalInvocationID.x);
  int y0 = int(gl_GlobalInvocationID.y) * seg;
  if (x >= w || y0 >= h) return;
  float s = 0.0;
  for (int t = y0 - r; t <= y0 + r; t++) s += at(x, t, h);
  float inv = 1.0 / float(2 * r + 1);
  int end = min(y0 + seg, h);
  for (int y = y0; y < end; y++) {
    imageStore(dst, ivec2(x, y), vec4(s * inv));
    s += at(x, y + r + 1, h) - at(x, y - r, h);
  }
}
