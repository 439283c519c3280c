// The film of an adjustment layer, per pixel, from the film table `flm`: the light the development showed
// turned back into scene light, exposed onto the film's layers, developed into densities and printed with grain.
const int FL_MEM = 128;  // the memory colours, 3 floats per 10 degrees of hue
const int FL_DENS = 236;
int fl_n() { return int(flm[38]); }
int fl_no() { return int(flm[39]); }
int fl_nt() { return int(flm[40]); }
int fl_nu() { return int(flm[46]); }
int fl_outputs() { return FL_DENS + 3 * fl_n(); }
int fl_tone() { return fl_outputs() + 3 * fl_no(); }
int fl_slopes() { return fl_tone() + fl_nt(); }
int fl_inverse() { return fl_slopes() + fl_nt(); }

// Linear between the n entries from base spread over lo..hi; a NaN position reads the first entry.
float fl_table(int base, int n, float lo, float hi, float v) {
  float u = (v - lo) / (hi - lo);
  if (isnan(u)) u = 0.0;
  float f = clamp(u, 0.0, 1.0) * float(n - 1);
  int i = min(int(floor(f)), n - 2);
  return flm[base + i] + (flm[base + i + 1] - flm[base + i]) * (f - float(i));
}
float fl_linear(float v) { return v < 0.0 ? -srgb_decode(-v) : srgb_decode(v); }
vec3 fl_linear3(vec3 c) { return vec3(fl_linear(c.x), fl_linear(c.y), fl_linear(c.z)); }
vec3 fl_mat(int o, vec3 c) {
  return vec3(flm[o] * c.x + flm[o + 1] * c.y + flm[o + 2] * c.z, flm[o + 3] * c.x + flm[o + 4] * c.y + flm[o + 5] * c.z,
              flm[o + 6] * c.x + flm[o + 7] * c.y + flm[o + 8] * c.z);
}
float fl_log10(float v) {
  int e;
  float m = frexp(v, e) * 2.0;
  e -= 1;
  float t = m - 1.0;
  float l2 = float(e) +
             t * (1.442517 + t * (-0.7178984 + t * (0.4568942 + t * (-0.2773651 + t * (0.1219141 - t * 0.0260663)))));
  return l2 * 0.30102999566;
}
float fl_wrap360(float h) {
  float w = mod(h, 360.0);
  return w < 0.0 ? w + 360.0 : w;
}

// The colour rendering of the development undone (chroma knee, memory colours, chroma gain).
vec3 fl_uncolor(vec3 t) {
  vec3 lms = fl_mat(71, max(t, vec3(0.0)));
  vec3 lab = mat9(OKLAB_M2, vec3(cbrt(lms.x), cbrt(lms.y), cbrt(lms.z)));
  float L = lab.x;
  float c2 = sqrt(lab.y * lab.y + lab.z * lab.z);
  if (!(c2 > 1e-7)) return t;
  float h2 = fl_wrap360(degrees(atan(lab.z, lab.y)));
  float k0 = flm[100], range = flm[101] - k0;
  float c1 = c2;
  if (c2 > k0) {
    float y = c2 - k0, ys = flm[104] * range;
    if (y <= ys) {
      c1 = k0 + y / (1.0 - y / range);
    } else {
      float xs = ys / (1.0 - flm[104]);
      float slope = 1.0 / ((1.0 - flm[104]) * (1.0 - flm[104]));
      float room = flm[105] - k0 - xs;
      c1 = k0 + xs + room * (1.0 - exp(-(y - ys) * slope / room));
    }
  }
  float l = L, c = c2, h = h2;
  for (int it = 0; it < 5; ++it) {
    float w = sstep(0.0, 0.04, c);
    float p = h / 10.0;
    int i0 = int(floor(p)) % 36;
    int i1 = (i0 + 1) % 36;
    float f = p - floor(p);
    vec3 e0 = vec3(flm[FL_MEM + 3 * i0], flm[FL_MEM + 3 * i0 + 1], flm[FL_MEM + 3 * i0 + 2]);
    vec3 e1 = vec3(flm[FL_MEM + 3 * i1], flm[FL_MEM + 3 * i1 + 1], flm[FL_MEM + 3 * i1 + 2]);
    vec3 e = e0 + (e1 - e0) * f;  // hue shift, chroma factor, lightness factor
    l = (L + flm[102] * c2 * c2) / (1.0 + (e.z - 1.0) * w);
    c = c1 / (fl_table(89, 11, 0.0, 1.0, l) * (1.0 + (e.y - 1.0) * w));
    h = fl_wrap360(h2 - e.x * sstep(0.0, 0.04, c));
  }
  float hr = radians(h);
  vec3 back = mat9(OKLAB_M2_INV, vec3(l, c * cos(hr), c * sin(hr)));
  return fl_mat(80, back * back * back);
}

// What the development showed, in its working space: linear, the way to white undone, the rendering undone.
vec3 fl_shown(vec3 p) {
  vec3 t = fl_mat(53, fl_linear3(p));
  float y = dot(LUMA, t);
  float f = sstep(WHITE_FROM, 1.0, y);
  float k = max(1.0 - f * f, flm[52]);
  t = y + (t - y) / k;
  return fl_uncolor(t);
}
float fl_level(vec3 t) { return log2(max(norm_of(t), exp2(flm[50]))); }

vec3 fl_gamut(vec3 lin) {
  float top = max3(lin);
  if (!(top > 0.0)) return lin;
  float start = flm[103];
  vec3 o = lin;
  for (int i = 0; i < 3; ++i) {
    float d = (top - lin[i]) / top;
    if (d > start) {
      float u = (d - start) / (1.0 - start);
      o[i] = top * (1.0 - (start + (1.0 - start) * u / sqrt(1.0 + u * u)));
    }
  }
  return o;
}

// The scene light (linear sRGB, gray at 0.18) of a shown colour whose area sits at the level `area`.
vec3 fl_scene(vec3 t, float area) {
  float n = norm_of(t);
  if (!(n > 0.0)) return vec3(0.0);
  float y = log2(max(n, exp2(flm[50])));
  float b = fl_table(fl_inverse(), fl_nu(), flm[50], 0.0, area);
  float s;
  if (fl_table(fl_slopes(), fl_nt(), flm[48], flm[49], b) >= flm[51]) {
    s = fl_table(fl_inverse(), fl_nu(), flm[50], 0.0, y + max(y, 0.0) / flm[106]);
  } else {
    s = b + (y - log2(max(fl_table(fl_tone(), fl_nt(), flm[48], flm[49], b), 1e-9))) / flm[51];
  }
  float k = exp2(clamp(s, flm[48], flm[49])) / n;
  return fl_gamut(fl_mat(62, t * k) * flm[47]);
}

vec3 fl_densities(vec3 e) {
  vec3 rel = vec3(fl_log10(max(e.x, 1e-7) / 0.18), fl_log10(max(e.y, 1e-7) / 0.18), fl_log10(max(e.z, 1e-7) / 0.18));
  vec3 d;
  int n = fl_n();
  for (int l = 0; l < 3; ++l) {
    float lh = flm[20] + dot(vec3(flm[11 + 3 * l], flm[12 + 3 * l], flm[13 + 3 * l]), rel) + flm[21 + l];
    d[l] = fl_table(FL_DENS + l * n, n, flm[41], flm[42], lh);
  }
  return d;
}

// Roughly normal noise tied to the whole-image position.
float fl_gauss(int x, int y, int c) {
  uint h = (uint(x) * 0x8DA6B343u) ^ (uint(y) * 0xD8163841u) ^ (uint(c) * 0xCB1AB31Fu);
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  uint s = (h & 255u) + ((h >> 8) & 255u) + ((h >> 16) & 255u) + (h >> 24);
  return (float(s) - 510.0) / 147.8;
}
float fl_noise(int x, int y, int c) {
  float cell = flm[37];
  if (cell <= 1.0) return fl_gauss(x, y, c);
  float fx = float(x) / cell, fy = float(y) / cell;
  int ix = int(floor(fx)), iy = int(floor(fy));
  float tx = fx - floor(fx), ty = fy - floor(fy);
  float sx = tx * tx * (3.0 - 2.0 * tx), sy = ty * ty * (3.0 - 2.0 * ty);
  float w00 = (1.0 - sx) * (1.0 - sy), w10 = sx * (1.0 - sy), w01 = (1.0 - sx) * sy, w11 = sx * sy;
  float v = w00 * fl_gauss(ix, iy, c) + w10 * fl_gauss(ix + 1, iy, c) + w01 * fl_gauss(ix, iy + 1, c) +
            w11 * fl_gauss(ix + 1, iy + 1, c);
  return v / sqrt(w00 * w00 + w10 * w10 + w01 * w01 + w11 * w11);
}

// Grain and output of one pixel: encoded sRGB, mixed with the toned colour by the strength.
vec3 fl_finish(vec3 d, int x, int y, vec3 toned) {
  bool grain = flm[33] > 0.0 || flm[34] > 0.0 || flm[35] > 0.0;
  bool bw = flm[1] == 2.0;
  float common_n = grain ? fl_noise(x, y, 7) : 0.0;
  float ws = sqrt(flm[36]), wi = sqrt(max(1.0 - flm[36], 0.0));
  vec3 o;
  int no = fl_no();
  for (int l = 0; l < (bw ? 1 : 3); ++l) {
    float dl = bw ? d.x : d[l];
    float dmin = flm[24 + l];
    if (grain) {
      float above = max(dl - dmin, 0.05);
      float n = wi > 0.0 ? ws * common_n + wi * fl_noise(x, y, l) : common_n;
      dl += flm[33 + l] * sqrt(above) * n;
    }
    int base = fl_outputs() + l * no;
    if (flm[1] == 1.0)
      o[l] = fl_table(base, no, 0.0, flm[45], dl - dmin);
    else
      o[l] = fl_table(base, no, flm[43], flm[44], (dl - dmin) / flm[27 + l] - flm[30 + l]);
  }
  if (bw) o = vec3(o.x);
  return toned + (o - toned) * flm[0];
}
