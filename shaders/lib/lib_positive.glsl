// A scanned film colour (sRGB encoded) to the positive it shows, with the scan table `scn`.
float sc_log10(float v) {
  int e;
  float m = frexp(v, e) * 2.0;
  e -= 1;
  float t = m - 1.0;
  float l2 = float(e) +
             t * (1.442517 + t * (-0.7178984 + t * (0.4568942 + t * (-0.2773651 + t * (0.1219141 - t * 0.0260663)))));
  return l2 * 0.30102999566;
}
// Linear read of the table of n entries at base over lo..hi, clamped at both ends.
float sc_table(int base, int n, float lo, float hi, float v) {
  float f = clamp((v - lo) / (hi - lo), 0.0, 1.0) * float(n - 1);
  int i = min(int(f), n - 2);
  return scn[base + i] + (scn[base + i + 1] - scn[base + i]) * (f - float(i));
}
vec3 sc_apply(vec3 c) {
  int ni = int(scn[23]);
  int no = int(scn[24]);
  int nd = int(scn[25]);
  int dec = 32 + 3 * ni + no;
  vec3 d;
  for (int k = 0; k < 3; ++k) {
    float t;
    if (scn[1] != 0.0) {
      t = max(c[k], 0.0);
    } else {
      float s = clamp(c[k], 0.0, 1.0) * float(nd - 1);
      int i = min(int(s), nd - 2);
      t = scn[dec + i] + (scn[dec + i + 1] - scn[dec + i]) * (s - float(i));
    }
    if (!(t > 1e-5)) t = 1e-5;
    d[k] = -sc_log10(t) - scn[2 + k];
  }
  vec3 x;
  if (scn[0] != 0.0) {
    x = vec3(sc_table(32, ni, scn[26], scn[27], (d.x + d.y + d.z) / 3.0));
  } else {
    for (int k = 0; k < 3; ++k) x[k] = sc_table(32 + k * ni, ni, scn[26], scn[27], d[k]);
  }
  vec3 rel;
  for (int k = 0; k < 3; ++k) rel[k] = (scn[5 + k] * x[k] + scn[8 + k] - scn[11]) * scn[12] + scn[13];
  int pr = 32 + 3 * ni;
  if (scn[0] != 0.0) return vec3(sc_table(pr, no, scn[28], scn[29], rel.x));
  float m = (rel.x + rel.y + rel.z) / 3.0;
  vec3 r;
  for (int k = 0; k < 3; ++k) r[k] = m + (rel[k] - m) * scn[14] + scn[15 + k] + scn[18 + k];
  float green = max(r.y - (r.x + r.z) / 2.0, 0.0);
  r.z += scn[21] * green;
  r.x -= 0.3 * scn[21] * green;
  r.z += scn[22] * max(-1.0 - m, 0.0);
  return vec3(sc_table(pr, no, scn[28], scn[29], r.x), sc_table(pr, no, scn[28], scn[29], r.y),
              sc_table(pr, no, scn[28], scn[29], r.z));
}
// The conversion done in sRGB whatever the document's space.
vec3 sc_in_space(vec3 c, bool in_srgb, Sp doc, Sp srgb) {
  if (in_srgb) return sc_apply(c);
  vec3 s = sp_convert(c, doc, srgb);
  return sp_convert(sc_apply(s), srgb, doc);
}
