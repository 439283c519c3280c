// Gamut fit of a linear colour into its space, through Oklab. A matrix is nine floats by rows; a space's Oklab
// goes through its RGB-to-LMS matrix and comes back through its LMS-to-RGB one. The fit takes the target's
// luminance weights, the knee's scale and the target's two matrices (a kernel passes its block's fit_luma,
// fit_scale, fit_to_lms and fit_from_lms).
vec3 oklab(float to_lms[9], vec3 c) {
  vec3 l = mat9(to_lms, c);
  return mat9(OKLAB_M2, vec3(cbrt(l.x), cbrt(l.y), cbrt(l.z)));
}
vec3 oklab_rgb(float from_lms[9], vec3 lab) {
  vec3 r = mat9(OKLAB_M2_INV, lab);
  return mat9(from_lms, r * r * r);
}
bool inside(float from_lms[9], vec3 lab, float k) {
  vec3 c = oklab_rgb(from_lms, vec3(lab.x, lab.y * k, lab.z * k));
  return all(greaterThanEqual(c, vec3(-1e-6))) && all(lessThanEqual(c, vec3(1.0 + 1e-6)));
}
float compress(float scale, float d) {
  float t = GAMUT_THRESHOLD;
  if (d <= t) return d;
  float s = scale;
  float x = (d - t) / s;
  float p = GAMUT_POWER;
  return t + s * x / powp(1.0 + powp(x, p), 1.0 / p);
}
vec3 gamut_fit(float luma[3], float scale, float to_lms[9], float from_lms[9], vec3 c) {
  float y = luma[0] * c.r + luma[1] * c.g + luma[2] * c.b;
  if (!(y > 0.0) || y > 3.0e38) return vec3(0.0);
  if (max3(c) <= 1.0 && (y - min3(c)) / y <= GAMUT_SAFE) return max(c, vec3(0.0));
  vec3 lab = oklab(to_lms, c);
  float chroma = sqrt(lab.y * lab.y + lab.z * lab.z);
  if (!(lab.x > 0.0)) return vec3(0.0);
  lab.x = min(lab.x, 0.9999);
  float d = 0.0;
  if (chroma >= 1e-7) {
    float lo = 0.0;
    float hi = 1.0;
    bool done = false;
    if (inside(from_lms, lab, 1.0)) {
      hi = 1.0 / min(GAMUT_THRESHOLD, 0.5);
      if (inside(from_lms, lab, hi)) {
        d = 1.0 / hi;
        done = true;
      }
      lo = 1.0;
    }
    // The search's length is a value of the lane, not a constant: a software device then leaves the loop at
    // once when no colour of its vector needs the search, where an unrolled search runs for every colour.
    // A colour stops once its ratio is at or below the threshold: lo only grows, so the ratio only falls, and
    // every ratio there gives the same clamped colour, whatever the remaining steps would find.
    int steps = done ? 0 : 12;
    for (int i = 0; i < steps; i++) {
      float mid = (lo + hi) / 2.0;
      if (inside(from_lms, lab, mid))
        lo = mid;
      else
        hi = mid;
      if (1.0 / max(lo, 1e-6) <= GAMUT_THRESHOLD) break;
    }
    if (!done) d = 1.0 / max(lo, 1e-6);
  }
  if (d > GAMUT_THRESHOLD) {
    float k = compress(scale, d) / d;
    return clamp(oklab_rgb(from_lms, vec3(lab.x, lab.y * k, lab.z * k)), 0.0, 1.0);
  }
  return clamp(c, 0.0, 1.0);
}
