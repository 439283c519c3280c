layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, segment; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// One segment of seg pixels of one row by a sliding sum; the window shrinks at the row's ends.
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int y = int(gl_GlobalInvocationID.y);
  int x0 = int(gl_GlobalInvocationID.x) * seg;
  if (y >= h || x0 >= w) return;
  vec4 s = vec4(0.0);
  for (int t = max(x0 - r, 0); t < min(x0 + r + 1, w); t++) s += texelFetch(src, ivec2(t, y), 0);
  int end = min(x0 + seg, w);
  for (int x = x0; x < end; x++) {
    float count = float(min(x + r + 1, w) - max(x - r, 0));
    imageStore(dst, ivec2(x, y), s / count);
    if (x + r + 1 < w) s += texelFetch(src, ivec2(x + r + 1, y), 0);
    if (x >= r) s -= texelFetch(src, ivec2(x - r, y), 0);
  }
}
