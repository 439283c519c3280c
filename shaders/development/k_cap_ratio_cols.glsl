// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D centre_rows;
layout(set = 0, binding = 1) uniform texture2D edge_rows;
layout(set = 0, binding = 2) uniform texture2D obs;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float width; float height; float reach; float part_x0; float part_y0; float frame_width; float frame_height;
  float residual_dev; float residual_reach;
} prm;
layout(set = 0, binding = 5, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
// Off when the corners' blur is the centre's: edge_rows is then not read.
layout(constant_id = 0) const bool PAIR = true;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// The estimate's blur finished down the columns (cap_rows gave its rows) and, as each pixel's blur is summed,
// the Richardson-Lucy ratio of the observation to it, as cap_ratio computes it. One column per invocation.
#define CP_PUT(k, t) \
  vc[k] = texelFetch(centre_rows, ivec2(line, t), 0).x; \
  if (PAIR) ve[k] = texelFetch(edge_rows, ivec2(line, t), 0).x;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = min(int(prm.reach), 12);
  int len = h;
  int line = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * CP_SEG;
  if (line >= w || p0 >= len) return;
  int end = min(p0 + CP_SEG, len);
  int lo = 24 - 2 * r;
  float wc[CP_SLOTS];
  float we[CP_SLOTS];
  CP_WEIGHTS(wc, kw.centre)
  if (PAIR) {
    CP_WEIGHTS(we, kw.edge)
  }
  float vc[CP_SLOTS];
  float ve[CP_SLOTS];
  CP_INIT
  vec2 first = vec2(prm.part_x0, prm.part_y0), frame = vec2(prm.frame_width, prm.frame_height);
  for (int p = p0; p < end; p++) {
    CP_SHIFT(vc)
    int t = min(p + r, len - 1);
    vc[24] = texelFetch(centre_rows, ivec2(line, t), 0).x;
    float c = 0.0;
    CP_SUM(c, wc, vc)
    float e = c;
    if (PAIR) {
      CP_SHIFT(ve)
      ve[24] = texelFetch(edge_rows, ivec2(line, t), 0).x;
      e = 0.0;
      CP_SUM(e, we, ve)
    }
    ivec2 q = ivec2(line, p);
    float o = texelFetch(obs, q, 0).x;
    float b = c + (e - c) * cp_corner_share(q, first, frame);
    float ratio = o / max(b, 1e-6);
    float dev = prm.residual_dev * sqrt(max(o / 0.18, 0.05));
    float z = (o - b) / max(prm.residual_reach * dev, 1e-9);
    float u = min(z * z, 1.0);
    imageStore(dst, q, vec4(1.0 + (ratio - 1.0) * u));
  }
}
