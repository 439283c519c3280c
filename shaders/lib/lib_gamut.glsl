// Gamut fit of a linear colour into its space, through Oklab. The kernel's prm at o holds the target's
// luminance weights, the reach (unused here), the scale, and its RGB-to-LMS matrix and inverse.
vec3 mat(int o, vec3 c) {
  return vec3(prm[o] * c.x + prm[o + 1] * c.y + prm[o + 2] * c.z,
              prm[o + 3] * c.x + prm[o + 4] * c.y + prm[o + 5] * c.z,
              prm[o + 6] * c.x + prm[o + 7] * c.y + prm[o + 8] * c.z);
}
vec3 oklab(int o, vec3 c) {
  vec3 l = mat(o, c);
  return mat9(OKLAB_M2, vec3(cbrt(l.x), cbrt(l.y), cbrt(l.z)));
}
vec3 oklab_rgb(int o, vec3 lab) {
  vec3 r = mat9(OKLAB_M2_INV, lab);
  return mat(o + 9, r * r * r);
}
bool inside(int o, vec3 lab, float k) {
  vec3 c = oklab_rgb(o + 5, vec3(lab.x, lab.y * k, lab.z * k));
  return all(greaterThanEqual(c, vec3(-1e-6))) && all(lessThanEqual(c, vec3(1.0 + 1e-6)));
}
float compress(int o, float d) {
  float t = GAMUT_THRESHOLD;
  if (d <= t) return d;
  float s = prm[o + 4];
  float x = (d - t) / s;
  float p = GAMUT_POWER;
  return t + s * x / powp(1.0 + powp(x, p), 1.0 / p);
}
vec3 gamut_fit(int o, vec3 c) {
  float y = prm[o] * c.r + prm[o + 1] * c.g + prm[o + 2] * c.b;
  if (!(y > 0.0) || y > 3.0e38) return vec3(0.0);
  if (max3(c) <= 1.0 && (y - min3(c)) / y <= GAMUT_SAFE) return max(c, vec3(0.0));
  vec3 lab = oklab(o + 5, c);
  float chroma = sqrt(lab.y * lab.y + lab.z * lab.z);
  if (!(lab.x > 0.0)) return vec3(0.0);
  lab.x = min(lab.x, 0.9999);
  float d = 0.0;
  if (chroma >= 1e-7) {
    float lo = 0.0;
    float hi = 1.0;
    bool done = false;
    if (inside(o, lab, 1.0)) {
      hi = 1.0 / min(GAMUT_THRESHOLD, 0.5);
      if (inside(o, lab, hi)) {
        d = 1.0 / hi;
        done = true;
      }
      lo = 1.0;
    }
    if (!done) {
      for (int i = 0; i < 12; i++) {
        float mid = (lo + hi) / 2.0;
        if (inside(o, lab, mid))
          lo = mid;
        else
          hi = mid;
      }
      d = 1.0 / max(lo, 1e-6);
    }
  }
  if (d > GAMUT_THRESHOLD) {
    float k = compress(o, d) / d;
    return clamp(oklab_rgb(o + 5, vec3(lab.x, lab.y * k, lab.z * k)), 0.0, 1.0);
  }
  return clamp(c, 0.0, 1.0);
}
