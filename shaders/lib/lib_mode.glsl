// A document's mode and RGB space from its block of 20 floats, a named member of the kernel's parameters:
// [0] the mode, [1] the curve's power (0: sRGB's curve), [2..10] RGB to XYZ and [11..19] XYZ to RGB, by rows.
// The SP_ constants are generated in front of this text.
struct Sp {
  int mode;
  float g;
  mat3 to_xyz;
  mat3 from_xyz;
};
Sp sp_read(float b[20]) {
  mat3 t = mat3(b[2], b[5], b[8], b[3], b[6], b[9], b[4], b[7], b[10]);
  mat3 f = mat3(b[11], b[14], b[17], b[12], b[15], b[18], b[13], b[16], b[19]);
  return Sp(int(b[0]), b[1], t, f);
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
