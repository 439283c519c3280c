// Layer blend modes on straight (not premultiplied) colours 0..1; the mode numbers are the layers' own.
float bl_burn(float b, float s) {
  if (b >= 1.0) return 1.0;
  if (s <= 0.0) return 0.0;
  return 1.0 - min((1.0 - b) / s, 1.0);
}
float bl_dodge(float b, float s) {
  if (b <= 0.0) return 0.0;
  if (s >= 1.0) return 1.0;
  return min(b / (1.0 - s), 1.0);
}
float bl_channel(int m, float b, float s) {
  switch (m) {
    case 1: return min(b, s);
    case 2: return b * s;
    case 3: return bl_burn(b, s);
    case 4: return max(b + s - 1.0, 0.0);
    case 6: return max(b, s);
    case 7: return b + s - b * s;
    case 8: return bl_dodge(b, s);
    case 9: return min(b + s, 1.0);
    case 11:
      if (b <= 0.5) return 2.0 * b * s;
      return s + (2.0 * b - 1.0) - (2.0 * b - 1.0) * s;
    case 12:
      if (s <= 0.5) return (1.0 - 2.0 * s) * b * b + 2.0 * b * s;
      return (2.0 * s - 1.0) * sqrt(b) + 2.0 * b * (1.0 - s);
    case 13:
      if (s <= 0.5) return 2.0 * b * s;
      return b + (2.0 * s - 1.0) - (2.0 * s - 1.0) * b;
    case 14:
      if (s <= 0.5) return bl_burn(b, 2.0 * s);
      return bl_dodge(b, 2.0 * s - 1.0);
    case 15: return clamp(b + 2.0 * s - 1.0, 0.0, 1.0);
    case 16:
      if (s <= 0.5) return min(b, 2.0 * s);
      return max(b, 2.0 * s - 1.0);
    case 17: return b + s >= 1.0 ? 1.0 : 0.0;
    case 18: return abs(b - s);
    case 19: return b + s - 2.0 * b * s;
    case 20: return max(b - s, 0.0);
    case 21:
      if (s <= 0.0) return b <= 0.0 ? 0.0 : 1.0;
      return min(b / s, 1.0);
    default: return s;
  }
}
float bl_lum(vec3 c) { return 0.3 * c.x + 0.59 * c.y + 0.11 * c.z; }
float bl_sat(vec3 c) { return max3(c) - min3(c); }
vec3 bl_set_sat(vec3 c, float s) {
  float mx = max3(c);
  float mn = min3(c);
  if (mx <= mn) return vec3(0.0);
  vec3 o;
  for (int k = 0; k < 3; ++k) {
    if (c[k] == mx)
      o[k] = s;
    else if (c[k] == mn)
      o[k] = 0.0;
    else
      o[k] = (c[k] - mn) * s / (mx - mn);
  }
  return o;
}
vec3 bl_set_lum(vec3 c, float l) {
  float d = l - bl_lum(c);
  vec3 y = c + vec3(d);
  float L = bl_lum(y);
  float n = min3(y);
  float m = max3(y);
  if (n < 0.0 && L - n > 1e-6) y = L + (y - L) * L / (L - n);
  if (m > 1.0 && m - L > 1e-6) y = L + (y - L) * (1.0 - L) / (m - L);
  return clamp(y, 0.0, 1.0);
}
// B(backdrop, source) of mode m.
vec3 bl_mixed(int m, vec3 bd, vec3 src) {
  switch (m) {
    case 0: return src;
    case 5: return bl_lum(src) < bl_lum(bd) ? src : bd;
    case 10: return bl_lum(src) > bl_lum(bd) ? src : bd;
    case 22: return bl_set_lum(bl_set_sat(src, bl_sat(bd)), bl_lum(bd));
    case 23: return bl_set_lum(bl_set_sat(bd, bl_sat(src)), bl_lum(bd));
    case 24: return bl_set_lum(src, bl_lum(bd));
    case 25: return bl_set_lum(bd, bl_lum(src));
    default: return vec3(bl_channel(m, bd.x, src.x), bl_channel(m, bd.y, src.y), bl_channel(m, bd.z, src.z));
  }
}
vec4 bl_composite(vec4 bd, vec4 src, int m, float amount) {
  float as = src.w * amount;
  if (!(as > 0.0)) return bd;
  float ab = bd.w;
  if (ab <= 0.0) return vec4(src.xyz, as);
  if (as >= 1.0 && m == 0) return vec4(src.xyz, 1.0);
  vec3 mixed = bl_mixed(m, bd.xyz, src.xyz);
  float ao = as + ab * (1.0 - as);
  vec3 cs = (1.0 - ab) * src.xyz + ab * mixed;
  return vec4(clamp((as * cs + ab * bd.xyz * (1.0 - as)) / ao, 0.0, 1.0), ao);
}
// A group passing through, mixed into its backdrop by t.
vec4 bl_mix_premultiplied(vec4 a, vec4 b, float t) {
  float alpha = a.w + (b.w - a.w) * t;
  if (alpha <= 0.0) return vec4(0.0);
  vec3 c = clamp((a.xyz * a.w * (1.0 - t) + b.xyz * b.w * t) / alpha, 0.0, 1.0);
  return vec4(c, min(alpha, 1.0));
}
