layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
// The observation and the estimate four pixels a texel: texel (x, y) holds pixels 4x to 4x + 3 of row y.
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D obs;
layout(set = 0, binding = 2, rgba32f) readonly uniform image2D est;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float width; float height; float reach; float noise; float amount; float range_margin; float contrast_reach;
} prm;
layout(set = 0, binding = 5, std430) readonly buffer Weights { float centre[25]; float edge[25]; } kw;
layout(local_size_x = 64, local_size_y = 1) in;
//--- code
#extension GL_EXT_control_flow_attributes : require
// cap_rows (with SQUARES) and cap_finish_cols in one pass, as cap_step does the steps: each invocation walks down
// a strip of CF_W columns keeping the row sums of the observation and of its squares and the rows of its 3 x 3
// range in registers, so that per pixel it loads the observation about once for each, the estimate and the
// source once and stores the result once. The same sums and arithmetic as those two kernels; the Gaussian's reach
// is CF_REACH (sigma 1.5).
const int CF_W = 16;                 // columns of a strip
const int CF_REACH = 5;
const int CF_SEG = 128;              // rows one invocation walks
const int CF_T = 2 * CF_REACH + 1;   // taps; window slots down a column (the newest last)
const int CF_E = CF_W + 16;          // the observation's columns a row for the sums (x0 - 8 on)
const int CF_G = CF_W + 8;           // its columns a row for the range (x0 - 4 on)

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  // Read here, outside any loop or branch: within one a processor-run device reads a buffer lane by lane.
  float range_margin = prm.range_margin, noise = prm.noise, contrast_reach = prm.contrast_reach;
  float amount = prm.amount;
  // An invocation past the frame walks the last strip again and stores nothing rather than returning: after an
  // early return a processor-run device masks every step that follows.
  int x0 = int(gl_GlobalInvocationID.x) * CF_W;
  int y0 = int(gl_GlobalInvocationID.y) * CF_SEG;
  bool live = x0 < w && y0 < h;
  x0 = min(x0, (w - 1) / CF_W * CF_W);
  y0 = min(y0, (h - 1) / CF_SEG * CF_SEG);
  int y1 = min(y0 + CF_SEG, h);
  int qw = (w + 3) / 4;
  int q0 = x0 / 4;
  bool left = x0 == 0;
  int laste = w - 1 - x0 + 8;  // the sums' column of the frame's last column
  // Tap j weighs the value j - CF_REACH places away, along a row and down a column alike (slot j of a column's
  // window holds the row j - CF_REACH places from the pixel).
  float wt[CF_T];
  [[unroll]] for (int j = 0; j < CF_T; j++) wt[j] = kw.centre[24 - 2 * CF_REACH + j];
  float vm[CF_T][CF_W], vs[CF_T][CF_W];
  [[unroll]] for (int j = 0; j < CF_T; j++) {
    [[unroll]] for (int i = 0; i < CF_W; i++) {
      vm[j][i] = 0.0;
      vs[j][i] = 0.0;
    }
  }
  // The least and greatest observation of x - 1..x + 1 in the rows above and at the pixel's; the observation in
  // the pixel's row.
  float alo[CF_W], ahi[CF_W], hlo[CF_W], hhi[CF_W], here[CF_W];
  [[unroll]] for (int i = 0; i < CF_W; i++) {
    alo[i] = 3.0e38;
    ahi[i] = -3.0e38;
    hlo[i] = 3.0e38;
    hhi[i] = -3.0e38;
    here[i] = 0.0;
  }
  int steps = (y1 - y0) + 2 * CF_REACH;
  for (int s = 0; s < steps; s++) {
    // Row ya gives the row sums, row yr = ya - 4 the range's row below the output row yc = ya - CF_REACH.
    int ya = y0 - CF_REACH + s;
    int yr = ya - CF_REACH + 1;
    int yc = ya - CF_REACH;
    float ov[CF_E];
    [[unroll]] for (int t = 0; t < CF_E / 4; t++) {
      vec4 v = imageLoad(obs, ivec2(clamp(q0 - 2 + t, 0, qw - 1), clamp(ya, 0, h - 1)));
      ov[4 * t] = v.x;
      ov[4 * t + 1] = v.y;
      ov[4 * t + 2] = v.z;
      ov[4 * t + 3] = v.w;
    }
    // Columns before the frame's first take its value, columns past its last the last one's.
    float oedge = ov[CF_E - 1];
    [[unroll]] for (int m = 8; m < CF_E; m++) oedge = m == laste ? ov[m] : oedge;
    [[unroll]] for (int m = 0; m < CF_E; m++) {
      if (m < 8) ov[m] = left ? ov[8] : ov[m];
      if (m > 8) ov[m] = m > laste ? oedge : ov[m];
    }
    [[unroll]] for (int j = 0; j < CF_T - 1; j++) {
      [[unroll]] for (int i = 0; i < CF_W; i++) {
        vm[j][i] = vm[j + 1][i];
        vs[j][i] = vs[j + 1][i];
      }
    }
    [[unroll]] for (int i = 0; i < CF_W; i++) {
      float a = 0.0;
      [[unroll]] for (int j = 0; j < CF_T; j++) a += wt[j] * ov[i + 8 - CF_REACH + j];
      vm[CF_T - 1][i] = a;
      float a2 = 0.0;
      [[unroll]] for (int j = 0; j < CF_T; j++)
        a2 += wt[j] * (ov[i + 8 - CF_REACH + j] * ov[i + 8 - CF_REACH + j]);
      vs[CF_T - 1][i] = a2;
    }
    // The range's row below; outside the frame a row or a column is left out.
    float glo[CF_G], ghi[CF_G], gv[CF_G];
    bool row_in = yr >= 0 && yr < h;
    [[unroll]] for (int t = 0; t < CF_G / 4; t++) {
      vec4 v = imageLoad(obs, ivec2(clamp(q0 - 1 + t, 0, qw - 1), clamp(yr, 0, h - 1)));
      gv[4 * t] = v.x;
      gv[4 * t + 1] = v.y;
      gv[4 * t + 2] = v.z;
      gv[4 * t + 3] = v.w;
    }
    [[unroll]] for (int m = 0; m < CF_G; m++) {
      int col = x0 - 4 + m;
      bool in_frame = row_in && col >= 0 && col < w;
      glo[m] = in_frame ? gv[m] : 3.0e38;
      ghi[m] = in_frame ? gv[m] : -3.0e38;
    }
    float blo[CF_W], bhi[CF_W];
    [[unroll]] for (int i = 0; i < CF_W; i++) {
      blo[i] = min(min(min(3.0e38, glo[i + 3]), glo[i + 4]), glo[i + 5]);
      bhi[i] = max(max(max(-3.0e38, ghi[i + 3]), ghi[i + 4]), ghi[i + 5]);
    }
    if (s >= 2 * CF_REACH) {
      vec4 ev[CF_W / 4];
      [[unroll]] for (int t = 0; t < CF_W / 4; t++) ev[t] = imageLoad(est, ivec2(min(q0 + t, qw - 1), yc));
      [[unroll]] for (int i = 0; i < CF_W; i++) {
        float a = 0.0;
        [[unroll]] for (int j = 0; j < CF_T; j++) a += wt[j] * vm[j][i];
        float a2 = 0.0;
        [[unroll]] for (int j = 0; j < CF_T; j++) a2 += wt[j] * vs[j][i];
        float lo3 = min(min(alo[i], hlo[i]), blo[i]), hi3 = max(max(ahi[i], hhi[i]), bhi[i]);
        ivec2 q = ivec2(min(x0 + i, w - 1), yc);
        float m = range_margin * (hi3 - lo3);
        float sharp = clamp(ev[i / 4][i % 4], lo3 - m, hi3 + m);
        vec4 sp = imageLoad(src, q);
        float y = dot(vec3(0.25, 0.5, 0.25), sp.xyz);
        float base = here[i];
        float outv = max(sharp + (y - base), 0.0);
        float sd = sqrt(max(a2 - a * a, 0.0));
        float nd = noise * sqrt(max(y, 1e-4) / 0.18);
        float tf = clamp((sd / (contrast_reach * nd) - 0.5) * 2.0, 0.0, 1.0);
        float y2 = max(y + amount * tf * (outv - y), 0.0);
        vec3 c = y > 1e-6 ? sp.xyz * (y2 / y) : sp.xyz;
        if (live && x0 + i < w) imageStore(dst, q, vec4(c, sp.w));
      }
    }
    [[unroll]] for (int i = 0; i < CF_W; i++) {
      alo[i] = hlo[i];
      ahi[i] = hhi[i];
      hlo[i] = blo[i];
      hhi[i] = bhi[i];
      here[i] = gv[i + 4];
    }
  }
}
