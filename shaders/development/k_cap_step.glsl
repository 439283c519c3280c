// parts: lib_capline
// The estimate, the observation and the new estimate four pixels a texel: texel (x, y) holds pixels 4x to 4x + 3
// of row y, so one load brings four of them.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D est;
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D obs;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float width; float height; float reach; float part_x0; float part_y0; float frame_width; float frame_height;
  float residual_dev; float residual_reach;
} prm;
layout(set = 0, binding = 4, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
// Off when the corners' blur is the centre's.
layout(constant_id = 0) const bool PAIR = true;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
#extension GL_EXT_control_flow_attributes : require
// One whole Richardson-Lucy step (cap_rows, cap_ratio_cols, cap_rows, cap_update_cols) in one pass over memory:
// each invocation walks down a strip of CS_W columns and keeps every row sum, blur and ratio it needs in its
// own registers, so that per pixel it loads the observation about once, the estimate about twice (for its row
// sums, and again for its step 2r rows on) and stores the new estimate once; on a processor-run device every load
// or store costs far more than the arithmetic. The sums are
// those of the line kernels, term by term in their order, and a blur reads its input's edge values repeated as
// they do: the ratio's values past the frame's edges are the edge pixels' ratio, not ratios worked out there.
// Arrays are indexed by loop constants only (the loops are unrolled), so they live in registers; the reach is
// compiled in (CP_REACH) and the slots it does not use fall away.
const int CS_W = 16;                      // columns of a strip
const int CS_MOST = 4;                    // the largest reach
const int CS_SEG = 128;                   // rows one invocation walks
const int CS_T = 2 * CS_MOST + 1;         // taps of the widest blur; window slots down a column
const int CS_E = CS_W + 4 * CS_MOST;      // the estimate's columns a row (x0 - 2 * CS_MOST on)
const int CS_B = CS_W + 2 * CS_MOST;      // the blurred estimate's and the ratio's columns (x0 - CS_MOST on)
const int CS_R = CP_REACH < 0 ? 2 : (CP_REACH > CS_MOST ? CS_MOST : CP_REACH);

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  // An invocation past the frame walks the last strip again and stores nothing rather than returning: after an
  // early return a processor-run device masks every step that follows.
  int x0 = int(gl_GlobalInvocationID.x) * CS_W;
  int y0 = int(gl_GlobalInvocationID.y) * CS_SEG;
  bool live = x0 < w && y0 < h;
  x0 = min(x0, (w - 1) / CS_W * CS_W);
  y0 = min(y0, (h - 1) / CS_SEG * CS_SEG);
  int y1 = min(y0 + CS_SEG, h);
  // Along a row tap j weighs the value j - CS_MOST places away; down a column window slot j (the newest last)
  // holds the row j - (CS_T - 1) + CS_R places from the pixel, which the line kernels' slot j + 16 weighs.
  float hc[CS_T], he[CS_T], vc[CS_T], ve[CS_T];
  [[unroll]] for (int j = 0; j < CS_T; j++) {
    hc[j] = 0.0;
    he[j] = 0.0;
    if (j >= CS_MOST - CS_R && j <= CS_MOST + CS_R) {
      hc[j] = kw.centre[24 - CS_R - CS_MOST + j];
      if (PAIR) he[j] = kw.edge[24 - CS_R - CS_MOST + j];
    }
    vc[j] = kw.centre[16 + j];
    ve[j] = PAIR ? kw.edge[16 + j] : 0.0;
  }
  // The estimate's row sums (centre, corners) and the ratio's, the last CS_T rows of each.
  float rs[CS_T][CS_B], rse[CS_T][CS_B], rr[CS_T][CS_W], rre[CS_T][CS_W];
  [[unroll]] for (int j = 0; j < CS_T; j++) {
    [[unroll]] for (int k = 0; k < CS_B; k++) {
      rs[j][k] = 0.0;
      rse[j][k] = 0.0;
    }
    [[unroll]] for (int i = 0; i < CS_W; i++) {
      rr[j][i] = 0.0;
      rre[j][i] = 0.0;
    }
  }
  vec2 first = vec2(prm.part_x0, prm.part_y0), frame = vec2(prm.frame_width, prm.frame_height);
  // Read here, outside the row loop: within it a processor-run device reads a buffer lane by lane.
  float residual_dev = prm.residual_dev, residual_reach = prm.residual_reach;
  // The ratio column of the frame's last column, and whether the strip starts at the frame's first.
  int last = w - 1 - x0 + CS_MOST;
  int laste = last + CS_MOST;
  bool left = x0 == 0;
  int qw = (w + 3) / 4;
  int q0 = x0 / 4;
  int steps = (y1 - y0) + 4 * CS_R;
  for (int s = 0; s < steps; s++) {
    // Row ya of the estimate gives its row sums; row yb = ya - r its blur and ratio, and the ratio's row sums;
    // row yc = yb - r the ratio's blur and the new estimate.
    int ya = y0 - 2 * CS_R + s;
    int yb = ya - CS_R;
    int yc = yb - CS_R;
    int yl = clamp(ya, 0, h - 1);
    float ev[CS_E];
    [[unroll]] for (int t = 0; t < CS_E / 4; t++) {
      vec4 v = vec4(0.0);
      if (4 * t + 3 >= 2 * (CS_MOST - CS_R) && 4 * t < CS_E - 2 * (CS_MOST - CS_R))
        v = imageLoad(est, ivec2(clamp(q0 - CS_MOST / 2 + t, 0, qw - 1), yl));
      ev[4 * t] = v.x;
      ev[4 * t + 1] = v.y;
      ev[4 * t + 2] = v.z;
      ev[4 * t + 3] = v.w;
    }
    // Columns before the frame's first take its value, columns past its last the last one's.
    float eedge = ev[CS_E - 1];
    [[unroll]] for (int m = 2 * CS_MOST; m < CS_E; m++)
      if (m < CS_E - 2 * (CS_MOST - CS_R)) eedge = m == laste ? ev[m] : eedge;
    [[unroll]] for (int m = 0; m < CS_E; m++) {
      if (m >= 2 * (CS_MOST - CS_R) && m < CS_E - 2 * (CS_MOST - CS_R)) {
        if (m < 2 * CS_MOST) ev[m] = left ? ev[2 * CS_MOST] : ev[m];
        if (m > 2 * CS_MOST) ev[m] = m > laste ? eedge : ev[m];
      }
    }
    float ov[CS_B];
    [[unroll]] for (int t = 0; t < CS_B / 4; t++) {
      vec4 v = imageLoad(obs, ivec2(clamp(q0 - CS_MOST / 4 + t, 0, qw - 1), clamp(yb, 0, h - 1)));
      ov[4 * t] = v.x;
      ov[4 * t + 1] = v.y;
      ov[4 * t + 2] = v.z;
      ov[4 * t + 3] = v.w;
    }
    [[unroll]] for (int j = 0; j < CS_T - 1; j++) {
      if (j >= CS_T - 1 - 2 * CS_R) {
        [[unroll]] for (int k = 0; k < CS_B; k++) {
          rs[j][k] = rs[j + 1][k];
          if (PAIR) rse[j][k] = rse[j + 1][k];
        }
        [[unroll]] for (int i = 0; i < CS_W; i++) {
          rr[j][i] = rr[j + 1][i];
          if (PAIR) rre[j][i] = rre[j + 1][i];
        }
      }
    }
    // The estimate's row sums, then down the columns its blur.
    float bv[CS_B];
    [[unroll]] for (int k = 0; k < CS_B; k++) {
      bv[k] = 1.0;
      if (k >= CS_MOST - CS_R && k < CS_B - (CS_MOST - CS_R)) {
        float c = 0.0;
        [[unroll]] for (int j = 0; j < CS_T; j++)
          if (j >= CS_MOST - CS_R && j <= CS_MOST + CS_R) c += hc[j] * ev[k + j];
        rs[CS_T - 1][k] = c;
        if (PAIR) {
          float e = 0.0;
          [[unroll]] for (int j = 0; j < CS_T; j++)
            if (j >= CS_MOST - CS_R && j <= CS_MOST + CS_R) e += he[j] * ev[k + j];
          rse[CS_T - 1][k] = e;
        }
        float b = 0.0;
        [[unroll]] for (int j = 0; j < CS_T; j++)
          if (j >= CS_T - 1 - 2 * CS_R) b += vc[j] * rs[j][k];
        float e = b;
        if (PAIR) {
          e = 0.0;
          [[unroll]] for (int j = 0; j < CS_T; j++)
            if (j >= CS_T - 1 - 2 * CS_R) e += ve[j] * rse[j][k];
        }
        bv[k] = b + (e - b) * cp_corner_share(ivec2(x0 - CS_MOST + k, yb), first, frame);
      }
    }
    // Past the frame's edges the ratio is its edge pixels': their blur and observation are taken there, before the
    // ratio is worked out, so that every ratio comes from the same arithmetic.
    float bedge = bv[CS_B - 1], oedge = ov[CS_B - 1];
    [[unroll]] for (int k = CS_MOST; k < CS_B; k++) {
      if (k < CS_B - (CS_MOST - CS_R)) {
        bedge = k == last ? bv[k] : bedge;
        oedge = k == last ? ov[k] : oedge;
      }
    }
    float rv[CS_B];
    [[unroll]] for (int k = 0; k < CS_B; k++) {
      rv[k] = 1.0;
      if (k >= CS_MOST - CS_R && k < CS_B - (CS_MOST - CS_R)) {
        float bl = bv[k], o = ov[k];
        if (k < CS_MOST) {
          bl = left ? bv[CS_MOST] : bl;
          o = left ? ov[CS_MOST] : o;
        }
        if (k > CS_MOST) {
          bl = k > last ? bedge : bl;
          o = k > last ? oedge : o;
        }
        float ratio = o / max(bl, 1e-6);
        float dev = residual_dev * sqrt(max(o / 0.18, 0.05));
        float z = (o - bl) / max(residual_reach * dev, 1e-9);
        float u = min(z * z, 1.0);
        rv[k] = 1.0 + (ratio - 1.0) * u;
      }
    }
    // The ratio's row sums; rows above the frame take its first row's, rows below its last row's.
    [[unroll]] for (int i = 0; i < CS_W; i++) {
      float c = 0.0;
      [[unroll]] for (int j = 0; j < CS_T; j++)
        if (j >= CS_MOST - CS_R && j <= CS_MOST + CS_R) c += hc[j] * rv[i + j];
      rr[CS_T - 1][i] = yb > h - 1 ? rr[CS_T - 2][i] : c;
      if (PAIR) {
        float e = 0.0;
        [[unroll]] for (int j = 0; j < CS_T; j++)
          if (j >= CS_MOST - CS_R && j <= CS_MOST + CS_R) e += he[j] * rv[i + j];
        rre[CS_T - 1][i] = yb > h - 1 ? rre[CS_T - 2][i] : e;
      }
      [[unroll]] for (int j = 0; j < CS_T - 1; j++) {
        if (j >= CS_T - 1 - 2 * CS_R) {
          rr[j][i] = yb == 0 ? rr[CS_T - 1][i] : rr[j][i];
          if (PAIR) rre[j][i] = yb == 0 ? rre[CS_T - 1][i] : rre[j][i];
        }
      }
    }
    // The ratio's blur down the columns and the step of the estimate.
    if (s >= 4 * CS_R) {
      float nv[CS_W];
      [[unroll]] for (int i = 0; i < CS_W; i++) {
        float b = 0.0;
        [[unroll]] for (int j = 0; j < CS_T; j++)
          if (j >= CS_T - 1 - 2 * CS_R) b += vc[j] * rr[j][i];
        float e = b;
        if (PAIR) {
          e = 0.0;
          [[unroll]] for (int j = 0; j < CS_T; j++)
            if (j >= CS_T - 1 - 2 * CS_R) e += ve[j] * rre[j][i];
        }
        nv[i] = b + (e - b) * cp_corner_share(ivec2(x0 + i, yc), first, frame);
      }
      [[unroll]] for (int t = 0; t < CS_W / 4; t++) {
        int qx = q0 + t;
        // The strip's own texels of the estimate's row yc, loaded again rather than carried down 2r rows: a
        // processor-run device pays for every value a loop carries to its next step.
        vec4 v = imageLoad(est, ivec2(min(qx, qw - 1), yc));
        vec4 k = vec4(nv[4 * t], nv[4 * t + 1], nv[4 * t + 2], nv[4 * t + 3]);
        if (live && qx < qw) imageStore(dst, ivec2(qx, yc), v * clamp(k, 0.5, 2.0));
      }
    }
  }
}
