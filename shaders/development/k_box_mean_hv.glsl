// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
#define ALONG(w, h) h
#define ACROSS(w, h) w
#define LINE_ID gl_GlobalInvocationID.x
#define SEGMENT_ID gl_GlobalInvocationID.y
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#define ACROSS(w, h) h
#define LINE_ID gl_GlobalInvocationID.y
#define SEGMENT_ID gl_GlobalInvocationID.x
#endif
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius, segment; } prm;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// One segment of seg values of one line of a plane by a sliding sum; the window shrinks at the line's ends.
void main() {
  int w = min(int(prm.width), textureSize(src, 0).x);
  int h = min(int(prm.height), textureSize(src, 0).y);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int len = ALONG(w, h);
  int line = int(LINE_ID);
  int p0 = int(SEGMENT_ID) * seg;
  if (line >= ACROSS(w, h) || p0 >= len) return;
  float s = 0.0;
  for (int t = max(p0 - r, 0); t < min(p0 + r + 1, len); t++) s += texelFetch(src, AT(t, line), 0).x;
  int end = min(p0 + seg, len);
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    imageStore(dst, AT(p, line), vec4(s / count));
    if (p + r + 1 < len) s += texelFetch(src, AT(p + r + 1, line), 0).x;
    if (p >= r) s -= texelFetch(src, AT(p - r, line), 0).x;
  }
}
