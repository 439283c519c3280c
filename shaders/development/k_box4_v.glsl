layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, segment; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// One segment of seg pixels of one column by a sliding sum; the window shrinks at the column's ends.
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int x = int(gl_GlobalInvocationID.x);
  int y0 = int(gl_GlobalInvocationID.y) * seg;
  if (x >= w || y0 >= h) return;
  vec4 s = vec4(0.0);
  for (int t = max(y0 - r, 0); t < min(y0 + r + 1, h); t++) s += texelFetch(src, ivec2(x, t), 0);
  int end = min(y0 + seg, h);
  for (int y = y0; y < end; y++) {
    float count = float(min(y + r + 1, h) - max(y - r, 0));
    imageStore(dst, ivec2(x, y), s / count);
    if (y + r + 1 < h) s += texelFetch(src, ivec2(x, y + r + 1), 0);
    if (y >= r) s -= texelFetch(src, ivec2(x, y - r), 0);
  }
}
