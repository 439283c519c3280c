// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D centre_rows;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D edge_rows;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float width; float height; float reach; } prm;
layout(set = 0, binding = 4, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
// Off when the corners' blur is the centre's: edge_rows is then not written.
layout(constant_id = 0) const bool PAIR = true;
// With PAIR: edge_rows takes the rows of the plane's squares weighted by the centre's Gaussian instead.
layout(constant_id = 1) const bool SQUARES = false;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
// The first half of capture sharpening's blur of a plane: its rows weighted by the centre's Gaussian and, with
// PAIR, by the corners' (or the rows of its squares), all from one window. One row per invocation, CP_SEG places
// of it.
#define CP_PUT(k, t) win[k] = texelFetch(src, ivec2(t, line), 0).x;
void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = cp_reach(prm.reach);
  int len = w;
  int line = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * CP_SEG;
  if (line >= h || p0 >= len) return;
  int end = min(p0 + CP_SEG, len);
  int lo = 24 - 2 * r;
  float wc[CP_SLOTS];
  float we[CP_SLOTS];
  CP_WEIGHTS(wc, kw.centre)
  if (PAIR && !SQUARES) {
    CP_WEIGHTS(we, kw.edge)
  }
  float win[CP_SLOTS];
  CP_INIT
  for (int p = p0; p < end; p++) {
    CP_SHIFT(win)
    win[24] = texelFetch(src, ivec2(min(p + r, len - 1), line), 0).x;
    float s = 0.0;
    CP_SUM(s, wc, win)
    imageStore(centre_rows, ivec2(p, line), vec4(s));
    if (PAIR) {
      float e = 0.0;
      if (SQUARES) {
        CP_SUM_SQUARES(e, wc, win)
      } else {
        CP_SUM(e, we, win)
      }
      imageStore(edge_rows, ivec2(p, line), vec4(e));
    }
  }
}
