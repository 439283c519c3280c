// A document's mode and RGB space: the block of 20 floats at prm[o] (mode, curve, RGB-to-XYZ and XYZ-to-RGB by
// rows). The SP_ constants are generated in front of this text.
struct Sp {
  int mode;
  float g;
  mat3 to_xyz;
  mat3 from_xyz;
};
Sp sp_read(int o) {
  mat3 t = mat3(prm[o + 2], prm[o + 5], prm[o + 8], prm[o + 3], prm[o + 6], prm[o + 9], prm[o + 4], prm[o + 7],
                prm[o + 10]);
  mat3 f = mat3(prm[o + 11], prm[o + 14], prm[o + 17], prm[o + 12], prm[o + 15], prm[o + 18], prm[o + 13],
                prm[o + 16], prm[o + 19]);
  return Sp(int(prm[o]), prm[o + 1], t, f);
}
float sp_decode(float v, float g) {
  float a = abs(v);
  float r = g == 0.0 ? srgb_decode(a) : pow(a, g);
  return v < 0.0 ? -r : r;
}
float sp_encode(float v, float g) {
  float a = abs(v);
  float r = g == 0.0 ? srgb_encode(a) : pow(a, 1.0 / g);
  return v < 0.0 ? -r : r;
}
vec3 sp_rgb_to_xyz(vec3 c, Sp s) {
  return s.to_xyz * vec3(sp_decode(c.x, s.g), sp_decode(c.y, s.g), sp_decode(c.z, s.g));
}
vec3 sp_xyz_to_rgb(vec3 xyz, Sp s) {
  vec3 l = s.from_xyz * xyz;
  return vec3(sp_encode(l.x, s.g), sp_encode(l.y, s.g), sp_encode(l.z, s.g));
}
float sp_lab_f(float t) { return t > SP_E ? cbrt(t) : (SP_K * t + 16.0) / 116.0; }
float sp_lab_f_inv(float f) {
  float f3 = f * f * f;
  return f3 > SP_E ? f3 : (116.0 * f - 16.0) / SP_K;
}
vec3 sp_xyz_to_lab(vec3 xyz) {
  float fx = sp_lab_f(xyz.x / SP_D50.x);
  float fy = sp_lab_f(xyz.y / SP_D50.y);
  float fz = sp_lab_f(xyz.z / SP_D50.z);
  float l = 116.0 * fy - 16.0;
  float a = 500.0 * (fx - fy);
  float b = 200.0 * (fy - fz);
  return clamp(vec3(l / 100.0, (a + 128.0) / 255.0, (b + 128.0) / 255.0), 0.0, 1.0);
}
vec3 sp_lab_to_xyz(vec3 lab) {
  float l = lab.x * 100.0;
  float a = lab.y * 255.0 - 128.0;
  float b = lab.z * 255.0 - 128.0;
  float fy = (l + 16.0) / 116.0;
  float fx = fy + a / 500.0;
  float fz = fy - b / 200.0;
  return vec3(sp_lab_f_inv(fx) * SP_D50.x, sp_lab_f_inv(fy) * SP_D50.y, sp_lab_f_inv(fz) * SP_D50.z);
}
vec3 sp_to_rgb(vec3 c, Sp s) {
  vec3 r = c;
  if (s.mode == 1) {
    float v = sp_encode(pow(clamp(c.x, 0.0, 1.0), SP_GRAY), s.g);
    r = vec3(v);
  } else if (s.mode == 2) {
    r = sp_xyz_to_rgb(sp_lab_to_xyz(c), s);
  }
  return clamp(r, 0.0, 1.0);
}
vec3 sp_from_rgb(vec3 c, Sp s) {
  if (s.mode == 1) {
    float y = clamp(sp_rgb_to_xyz(c, s).y, 0.0, 1.0);
    return vec3(pow(y, 1.0 / SP_GRAY));
  }
  if (s.mode == 2) return sp_xyz_to_lab(sp_rgb_to_xyz(c, s));
  return c;
}
vec3 sp_convert(vec3 c, Sp a, Sp b) { return clamp(sp_xyz_to_rgb(sp_rgb_to_xyz(c, a), b), 0.0, 1.0); }
