// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D mean_rows;
layout(set = 0, binding = 1) uniform texture2D square_rows;
layout(set = 0, binding = 2) uniform texture2D src;
layout(set = 0, binding = 3) uniform texture2D obs;
layout(set = 0, binding = 4) uniform texture2D est;
layout(set = 0, binding = 5, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 6, std430) readonly buffer Prm {
  float width; float height; float reach; float noise; float amount; float range_margin; float contrast_reach;
} prm;
layout(set = 0, binding = 7, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// cap_finish down the columns: the observation's local mean and mean square finished from their rows (cap_rows
// with SQUARES) as each pixel is summed, and its 3 x 3 range from the row triples the walk keeps, so each pixel
// fetches the observation three times instead of nine. The same arithmetic as cap_finish.
#define CP_PUT(k, t) \
  vm[k] = texelFetch(mean_rows, ivec2(line, t), 0).x; \
  vs[k] = texelFetch(square_rows, ivec2(line, t), 0).x;

// The least and the most of the observation at x - 1..x + 1 of row y, the row's ends left out; none for a row
// outside the plane.
vec2 row_range(int x, int y, int w, int h) {
  float lo = 3.0e38, hi = -3.0e38;
  if (y < 0 || y >= h) return vec2(lo, hi);
  for (int dx = -1; dx <= 1; ++dx) {
    int px = x + dx;
    if (px < 0 || px >= w) continue;
    float v = texelFetch(obs, ivec2(px, y), 0).x;
    lo = min(lo, v);
    hi = max(hi, v);
  }
  return vec2(lo, hi);
}

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = cp_reach(prm.reach);
  int len = h;
  int line = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * CP_SEG;
  if (line >= w || p0 >= len) return;
  int end = min(p0 + CP_SEG, len);
  int lo = 24 - 2 * r;
  float wc[CP_SLOTS];
  CP_WEIGHTS(wc, kw.centre)
  float vm[CP_SLOTS];
  float vs[CP_SLOTS];
  CP_INIT
  vec2 above = row_range(line, p0 - 1, w, h), here = row_range(line, p0, w, h);
  for (int p = p0; p < end; p++) {
    CP_SHIFT(vm)
    CP_SHIFT(vs)
    int t = min(p + r, len - 1);
    vm[24] = texelFetch(mean_rows, ivec2(line, t), 0).x;
    vs[24] = texelFetch(square_rows, ivec2(line, t), 0).x;
    float a = 0.0;
    CP_SUM(a, wc, vm)
    float a2 = 0.0;
    CP_SUM(a2, wc, vs)
    vec2 below = row_range(line, p + 1, w, h);
    float lo3 = min(min(above.x, here.x), below.x), hi3 = max(max(above.y, here.y), below.y);
    above = here;
    here = below;

    ivec2 q = ivec2(line, p);
    float m = prm.range_margin * (hi3 - lo3);
    float sharp = clamp(texelFetch(est, q, 0).x, lo3 - m, hi3 + m);
    vec4 s = texelFetch(src, min(q, textureSize(src, 0) - 1), 0);
    float y = dot(vec3(0.25, 0.5, 0.25), s.xyz);
    float base = texelFetch(obs, q, 0).x;
    float outv = max(sharp + (y - base), 0.0);
    float sd = sqrt(max(a2 - a * a, 0.0));
    float nd = prm.noise * sqrt(max(y, 1e-4) / 0.18);
    float tf = clamp((sd / (prm.contrast_reach * nd) - 0.5) * 2.0, 0.0, 1.0);
    float y2 = max(y + prm.amount * tf * (outv - y), 0.0);
    vec3 c = y > 1e-6 ? s.xyz * (y2 / y) : s.xyz;
    imageStore(dst, q, vec4(c, s.w));
  }
}
