// The row kernel, or with VERTICAL 1 the column one: t runs along the line, line across it.
#if VERTICAL
#define AT(t, line) ivec2(line, t)
#define ALONG(w, h) h
#else
#define AT(t, line) ivec2(t, line)
#define ALONG(w, h) w
#endif
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float width, height, radius; } prm;
layout(local_size_x = 256, local_size_y = 1) in;
//--- code
// Moving average over 2r + 1 values with the edge values repeated, by cumulative sums over a tile of 256
// outputs and its 2r neighbours (r <= 384, at most 1024 values).
shared float se_buf[1024];
shared float se_part[256];
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = int(prm.radius);
  int len = ALONG(w, h);
  int line = int(gl_WorkGroupID.y);
  int p0 = int(gl_WorkGroupID.x) * 256;
  int i = int(gl_LocalInvocationID.x);
  int n = min(256 + 2 * r, 1024);
  int a = p0 - r;
  for (int k = i; k < n; k += 256) {
    int t = a + k;
    se_buf[k] = texelFetch(src, AT(clamp(t, 0, len - 1), line), 0).x;
  }
  barrier();
  int per = (n + 255) / 256;
  int b = i * per;
  int e = min(b + per, n);
  float run = 0.0;
  for (int k = b; k < e; k++) {
    run += se_buf[k];
    se_buf[k] = run;
  }
  se_part[i] = run;
  barrier();
  for (int off = 1; off < 256; off *= 2) {
    float add = i >= off ? se_part[i - off] : 0.0;
    barrier();
    se_part[i] += add;
    barrier();
  }
  float before = se_part[i] - run;
  for (int k = b; k < e; k++) se_buf[k] += before;
  barrier();
  int p = p0 + i;
  if (p < len) {
    float s = se_buf[i + 2 * r];
    if (i > 0) s -= se_buf[i - 1];
    imageStore(dst, AT(p, line), vec4(s / float(2 * r + 1)));
  }
}
