layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// One segment of seg values of one column of a plane by a sliding sum; the window shrinks at the column's ends.
void main() {
  int w = min(int(prm[0]), textureSize(src, 0).x);
  int h = min(int(prm[1]), textureSize(src, 0).y);
  int r = int(prm[2]);
  int seg = max(int(prm[3]), 1);
  int x = int(gl_GlobalInvocationID.x);
  int y0 = int(gl_GlobalInvocationID.y) * seg;
  if (x >= w || y0 >= h) return;
  float s = 0.0;
  for (int t = max(y0 - r, 0); t < min(y0 + r + 1, h); t++) s += texelFetch(src, ivec2(x, t), 0).x;
  int end = min(y0 + seg, h);
  for (int y = y0; y < end; y++) {
    float count = float(min(y + r + 1, h) - max(y - r, 0));
    imageStore(dst, ivec2(x, y), vec4(s / count));
    if (y + r + 1 < h) s += texelFetch(src, ivec2(x, y + r + 1), 0).x;
    if (y >= r) s -= texelFetch(src, ivec2(x, y - r), 0).x;
  }
}
