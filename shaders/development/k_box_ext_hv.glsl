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
// Moving average of one segment of a line: edge pixels repeat, the divisor is always 2r + 1.
float at(int t, int line, int len) { return texelFetch(src, AT(clamp(t, 0, len - 1), line), 0).x; }
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int seg = max(int(prm.segment), 1);
  int len = ALONG(w, h);
  int line = int(LINE_ID);
  int p0 = int(SEGMENT_ID) * seg;
  if (line >= ACROSS(w, h) || p0 >= len) return;
  float s = 0.0;
  for (int t = p0 - r; t <= p0 + r; t++) s += at(t, line, len);
  float inv = 1.0 / float(2 * r + 1);
  int end = min(p0 + seg, len);
  for (int p = p0; p < end; p++) {
    imageStore(dst, AT(p, line), vec4(s * inv));
    s += at(p + r + 1, line, len) - at(p - r, line, len);
  }
}
